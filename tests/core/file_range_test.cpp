// File ranges: mapped views at any offset, pages given back without
// changing what the view reads, and the windowed checks and searches
// across their window edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_range.hpp"
#include "core/files.hpp"
#include "core/temp_file.hpp"

using namespace morvinta::core;

namespace {

// One MiB; the tests place their data around multiples of it, where one window of the mapped
// checks meets the next.
constexpr std::size_t kWindow = 1 << 20;

FileRange written(TempFile& file, const std::string& bytes) {
  write_whole_file(file.path(), bytes);
  return whole_file(file.path());
}

// Resident KiB of this process's mapping that holds `at`.
std::size_t resident_kib(const void* at) {
  // smaps opens each mapping with a "low-high" line in hex and lists its figures below, Rss among
  // them in KiB. Only a header yields both numbers to sscanf, so each header sets `inside` afresh
  // and the Rss returned belongs to the mapping holding the address; high is exclusive.
  const auto address = reinterpret_cast<unsigned long>(at);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long low = 0, high = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2) {
      inside = low <= address && address < high;
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      return std::stoul(line.substr(4));
    }
  }
  // Zero also means that no mapping was found, so an upper bound alone would prove nothing: the
  // test first asks for at least 4000.
  return 0;
}

// Reads one byte in every 4096, enough to bring each page in; the caller checks the sum, so the
// reads can't be dropped as unused.
long touch(std::string_view bytes) {
  long sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4096) sum += bytes[i];
  return sum;
}

}  // namespace

// Pages behind the reader go back at once, also in a second pass that
// starts again from the front.
TEST(FileRange, ReleasedPagesLeaveTheResidentSet) {
  TempFile file("morvinta-range");
  MappedRange map(written(file, std::string(4 * kWindow, 'r')));
  const auto view = map.view();
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_GT(touch(view), 0);
    // The view is 4096 KiB. Releasing the first window leaves 3072, and the 64 on top is slack for
    // pages that stay.
    EXPECT_GE(resident_kib(view.data()), 4000u) << pass;
    map.release_before(kWindow);
    EXPECT_LE(resident_kib(view.data()), 3 * 1024u + 64) << pass;
    map.release_before(view.size());
    EXPECT_LE(resident_kib(view.data()), 64u) << pass;
  }
}

TEST(FileRange, MappedViewsAtAnyOffsetSurviveReleasedPages) {
  TempFile file("morvinta-range");
  std::string bytes;
  // Running numbers instead of one repeated letter, so a view that starts at the wrong offset
  // compares unequal.
  for (int i = 0; bytes.size() < 3 * kWindow; ++i) bytes += std::to_string(i) + ";";
  const auto whole = written(file, bytes);
  EXPECT_EQ(whole.length, bytes.size());
  // 4095 and 4097 lie either side of a page boundary; the largest, 1000003 plus two windows, still
  // ends inside the three-window file.
  for (const std::uint64_t offset : {0ul, 1ul, 4095ul, 4097ul, 1000003ul}) {
    MappedRange map({file.path(), offset, 2 * kWindow});
    EXPECT_EQ(map.view(), std::string_view(bytes).substr(offset, 2 * kWindow));
    map.release_before(kWindow + 17);
    EXPECT_EQ(map.view(), std::string_view(bytes).substr(offset, 2 * kWindow)) << "read again after release";
  }
  MappedRange empty({file.path(), 10, 0});
  EXPECT_TRUE(empty.view().empty());
  EXPECT_EQ(read_range({file.path(), 5, 10}), bytes.substr(5, 10));
  EXPECT_THROW(MappedRange({file.path().string() + ".missing", 0, 1}), std::runtime_error);
}

TEST(FileRange, Utf8CheckAndSearchAcrossWindowEdges) {
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string bytes;
    bool valid;
  };
  std::vector<Case> cases;
  // The euro sign's three bytes fall two and one across the edge, then one and two, then wholly
  // behind it.
  for (const std::size_t at : {kWindow - 2, kWindow - 1, kWindow, kWindow + 1}) {
    cases.push_back({std::string(at, 'a') + euro + "b", true});           // a character across the edge
    cases.push_back({std::string(at, 'a') + euro.substr(0, 2) + "b", false});  // a cut one
  }
  cases.push_back({std::string(kWindow, 'a') + "\xC3", false});
  // The first stray byte ends the second window and the other three open the third.
  cases.push_back({std::string(2 * kWindow - 1, 'a') + "\x80\x80\x80\x80", false});
  for (const auto& c : cases) {
    TempFile file("morvinta-range");
    MappedRange map(written(file, c.bytes));
    EXPECT_EQ(is_valid_utf8_mapped(map), c.valid) << c.bytes.size();
  }

  const std::string needle = "xmlns=\"urn:x\"";
  // From kWindow - 5 the 13-byte needle has 5 bytes before the edge and 8 after. The last case
  // shows that the result counts from the start of the view, not of a window.
  for (const std::size_t at : {std::size_t{0}, kWindow - 5, kWindow, 2 * kWindow + 3}) {
    TempFile file("morvinta-range");
    MappedRange map(written(file, std::string(at, ' ') + needle + std::string(100, ' ')));
    EXPECT_EQ(find_in_mapped(map, needle), at);
  }
  TempFile none("morvinta-range");
  MappedRange map(written(none, std::string(kWindow + 10, ' ')));
  EXPECT_EQ(find_in_mapped(map, needle), std::string_view::npos);
}

TEST(FileRange, JoinsRangesIntoOneFile) {
  TempFile file("morvinta-range");
  const auto whole = written(file, "0123456789");
  std::shared_ptr<TempFile> joined;
  EXPECT_EQ(join_ranges({}, joined).length, 0u);
  const auto one = join_ranges({{file.path(), 2, 3}}, joined);
  EXPECT_EQ(one.path, file.path()) << "one range is used in place";
  // Still null after both the empty and the single-range call; only a real join sets it.
  EXPECT_FALSE(joined);
  const auto both = join_ranges({{file.path(), 2, 3}, {file.path(), 7, 3}, {file.path(), 0, 0}}, joined);
  ASSERT_TRUE(joined);
  EXPECT_EQ(read_range(both), "234789");
  (void)whole;
}
