// Connections that never send a byte cannot lock signed-in users out of the
// real server: it raises its descriptor limit, closes idle connections to
// make room, and drops those that stay silent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_server.hpp"

using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

int open_idle_socket(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// "Max open files" of a process: soft and hard limit as written in /proc.
std::string open_files_limit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Max open files", 0) == 0) return line;
  }
  return {};
}

// Until every socket has been closed by its peer or `timeout` passes; how
// many are closed.
std::size_t closed_by_server(std::vector<int>& fds, std::chrono::seconds timeout) {
  std::vector<bool> closed(fds.size(), false);
  std::size_t count = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (count < fds.size() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> polled;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!closed[i]) {
        polled.push_back({fds[i], POLLIN, 0});
        index.push_back(i);
      }
    }
    if (::poll(polled.data(), polled.size(), 200) <= 0) continue;
    for (std::size_t k = 0; k < polled.size(); ++k) {
      if (polled[k].revents == 0) continue;
      char byte = 0;
      if (::recv(polled[k].fd, &byte, 1, MSG_DONTWAIT) <= 0) {
        closed[index[k]] = true;
        ++count;
      }
    }
  }
  return count;
}

}  // namespace

TEST(IdleConnections, TwoThousandSilentSocketsLeaveSignedInUsersServed) {
  // The server starts with the common soft limit of 1,024 descriptors...
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t own_soft = limit.rlim_cur;
  if (limit.rlim_max < 4096) GTEST_SKIP() << "hard descriptor limit " << limit.rlim_max << " below the test's needs";
  limit.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  TestServerOptions options;
  options.env = {{"MORVINTA_SINGLE_USER", "1"}};
  std::unique_ptr<TestServer> started;
  try {
    started = std::make_unique<TestServer>(options);
  } catch (...) {
    limit.rlim_cur = own_soft;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    throw;
  }
  TestServer& server = *started;
  // ... and the test takes its own back for the attacker's sockets.
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  std::istringstream limits(open_files_limit(server.pid()).substr(std::string("Max open files").size()));
  std::string soft, hard;
  limits >> soft >> hard;
  EXPECT_EQ(soft, hard) << "the server keeps its soft descriptor limit";

  const auto client = server.client();
  const auto login = client.post_json("/api/v1/auth/auto-login", Json::object());
  ASSERT_EQ(login.status, 200) << login.body;
  const HeaderList session{{"x-session-id", login.json().value("session_id", login.json().value("token", ""))}};

  std::vector<int> idle;
  for (int i = 0; i < 2000; ++i) {
    const int fd = open_idle_socket(server.port());
    if (fd >= 0) idle.push_back(fd);
  }
  EXPECT_EQ(idle.size(), 2000u);
  for (int i = 0; i < 5; ++i) {
    const auto me = client.get("/api/v1/auth/me", session);
    EXPECT_EQ(me.status, 200) << me.body;
    const int more = open_idle_socket(server.port());  // and more idle sockets keep coming
    EXPECT_GE(more, 0);
    if (more >= 0) idle.push_back(more);
  }
  // None of them sends a byte: the server closes every one by itself.
  EXPECT_EQ(closed_by_server(idle, std::chrono::seconds(30)), idle.size());
  for (const int fd : idle) ::close(fd);
  EXPECT_EQ(client.get("/api/v1/auth/me", session).status, 200);
}
