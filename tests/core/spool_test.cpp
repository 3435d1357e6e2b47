// The spool: bytes kept in memory below its limit, in a private file past
// it, read back in any range across the two, and handed over either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/spool.hpp"

namespace morvinta::core {
namespace {

std::string read_back(const Spool& spool, std::uint64_t begin, std::uint64_t end) {
  std::string out;
  spool.read(begin, end, [&](std::string_view piece) { out.append(piece); });
  return out;
}

TEST(Spool, ReadsBackAnyRangeInMemoryOrInItsFile) {
  struct Case {
    std::size_t limit;
    int pieces;
    bool in_file;
  };
  const Case cases[] = {{1 << 20, 100, false}, {64, 100, true}, {1000, 3000, true}};
  for (const auto& c : cases) {
    Spool spool(c.limit);
    std::string expected;
    for (int i = 0; i < c.pieces; ++i) {
      const std::string piece = "regel " + std::to_string(i) + ";";
      spool.append(piece);
      expected += piece;
    }
    EXPECT_EQ(spool.size(), expected.size());
    EXPECT_EQ(spool.in_file(), c.in_file);
    EXPECT_EQ(read_back(spool, 0, spool.size()), expected);
    EXPECT_EQ(read_back(spool, 7, 123), expected.substr(7, 116));
    EXPECT_EQ(read_back(spool, expected.size() - 5, expected.size() + 10), expected.substr(expected.size() - 5));
    if (c.in_file) {
      const auto file = spool.take_file();
      std::ifstream in(file->path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_EQ(text.str(), expected);
      const auto path = file->path();
      EXPECT_TRUE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(spool.take_text(), expected);
    }
  }
}

}  // namespace
}  // namespace morvinta::core
