// What requests not yet whole hold is bounded in all, whatever the number of
// connection places, each connection counted with its own cost beside its
// buffers: a flood of connections each holding a large unfinished head, or
// a small one, leaves the real server small, and a request is still served.
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/raw_connection.hpp"
#include "support/sanitizer.hpp"
#include "support/test_server.hpp"

namespace morvinta {
namespace {

using harness::RawConnection;

long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long peak = -1;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
  }
  return peak;
}

// This process's descriptor limit raised to `wanted`; false when its hard
// limit is below `needed`.
bool raise_descriptors(rlim_t needed, rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < needed) return false;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(limit.rlim_max, wanted);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  return true;
}

// `count` connections from 16 to 32 loopback addresses, each sending the
// head `head_of` gives it that never ends, while the server's places are
// many more: the server still answers a whole request, and its peak size.
long peak_beside_unfinished_heads(unsigned long descriptors, int count, int addresses,
                                  const std::function<const std::string&(int)>& head_of) {
  harness::TestServerOptions options;
  options.descriptor_limit = descriptors;
  harness::TestServer server(std::move(options));
  EXPECT_EQ(server.client().get("/api/v1/auth/mode").status, 200);
  std::vector<std::unique_ptr<RawConnection>> flood;
  flood.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    flood.push_back(
        std::make_unique<RawConnection>(server.port(), false, "127.0.20." + std::to_string(1 + i % addresses)));
    flood.back()->try_send(head_of(i));
  }
  EXPECT_EQ(server.client().get("/api/v1/auth/mode").status, 200);
  return peak_kib(server.pid());
}

TEST(UnfinishedHeads, AFloodOfLargeUnfinishedHeadsLeavesTheServerSmall) {
  MORVINTA_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
  if (!raise_descriptors(8192, 8192)) GTEST_SKIP() << "hard descriptor limit below the test's needs";
  // Each sends a head of some 60 KB that never ends, within the 64 KiB a
  // head to this route may hold: unbounded, some 200 MB or more of heads.
  const std::string head = "GET /api/v1/auth/mode HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(60 * 1024, 'p');
  const long peak = peak_beside_unfinished_heads(16384, 3000, 16, [&](int) -> const std::string& { return head; });
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 200 * 1024) << "peak " << peak << " KiB";
}

TEST(UnfinishedHeads, AFloodOfSmallUnfinishedHeadsCountsEachConnectionWholeAndLeavesTheServerSmall) {
  MORVINTA_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
  // Places for every one of them: only counting each connection's own cost
  // (some 13 KB) keeps the server small, its buffers being small.
  if (!raise_descriptors(19500, 20000)) GTEST_SKIP() << "hard descriptor limit below the test's needs";
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const auto head = [](std::size_t size) {
    std::string text = "GET /api/v1/auth/mode HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    text.resize(size, 'p');
    return text;
  };
  // Heads of 100 and of 1,000 bytes.
  const std::string small = head(100);
  const std::string larger = head(1000);
  const long peak = peak_beside_unfinished_heads(std::min<rlim_t>(limit.rlim_max, 20000), 17000, 32,
                                                 [&](int i) -> const std::string& { return i % 2 == 0 ? small : larger; });
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 200 * 1024) << "peak " << peak << " KiB";
}

}  // namespace
}  // namespace morvinta
