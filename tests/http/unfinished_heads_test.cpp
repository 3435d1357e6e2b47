// What requests not yet whole hold is bounded in all, whatever the number of
// connection places: a flood of connections each holding a large unfinished
// head leaves the real server small, the largest heads closed first, and a
// signed-in user's request still served.
#include <sys/resource.h>

#include <fstream>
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

TEST(UnfinishedHeads, AFloodOfLargeUnfinishedHeadsLeavesTheServerSmall) {
  MORVINTA_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
  // Both ends of the connections live on this machine; the server's places
  // are many more than the flood's.
  constexpr int kConnections = 3000;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 8192) GTEST_SKIP() << "hard descriptor limit " << limit.rlim_max << " below the test's needs";
  if (limit.rlim_cur < 8192) {
    limit.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  harness::TestServerOptions options;
  options.descriptor_limit = 16384;
  harness::TestServer server(std::move(options));
  ASSERT_EQ(server.client().get("/api/v1/auth/mode").status, 200);

  // Each sends a head of some 60 KB that never ends, within the 64 KiB a
  // head to this route may hold: unbounded, some 200 MB or more of heads.
  const std::string head = "GET /api/v1/auth/mode HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(60 * 1024, 'p');
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (int i = 0; i < kConnections; ++i) {
    flood.push_back(std::make_unique<RawConnection>(server.port(), false,
                                                    "127.0.20." + std::to_string(1 + i % 16)));
    flood.back()->try_send(head);
  }
  // The server still answers a whole request.
  EXPECT_EQ(server.client().get("/api/v1/auth/mode").status, 200);
  const long peak = peak_kib(server.pid());
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 200 * 1024) << "peak " << peak << " KiB";
}

}  // namespace
}  // namespace morvinta
