// Connections that never send a byte cannot lock signed-in users out of the
// real server: it raises its descriptor limit, closes idle connections to
// make room, and drops those that stay silent. A reverse proxy's kept-alive
// connections, all from one address and idle between requests, are served
// whole at every descriptor limit the server does not call too low.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/http_app.hpp"
#include "support/raw_connection.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using PlainJson = nlohmann::json;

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
  const auto login = client.post_json("/api/v1/auth/auto-login", PlainJson::object());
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

namespace {

// A reverse proxy's connection pool on 127.0.0.1: `connections` kept-alive
// connections, each asking for `path` once a round, idle together between
// rounds. How many requests went unanswered (a connection cut, an error).
std::size_t proxy_rounds(std::uint16_t port, std::size_t connections, int rounds, const std::string& path) {
  constexpr std::size_t kThreads = 8;
  std::vector<std::future<std::size_t>> lanes;
  for (std::size_t lane = 0; lane < kThreads; ++lane) {
    lanes.push_back(std::async(std::launch::async, [=] {
      std::vector<std::unique_ptr<RawConnection>> pool;
      for (std::size_t i = lane; i < connections; i += kThreads) pool.push_back(std::make_unique<RawConnection>(port));
      std::size_t failed = 0;
      const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
      for (int round = 0; round < rounds; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all idle at once
        for (auto& conn : pool) {
          try {
            conn->send(request);
            if (conn->read_reply().status != 200) ++failed;
          } catch (const std::exception&) {
            ++failed;
            conn = std::make_unique<RawConnection>(port);  // as a proxy would
          }
        }
      }
      return failed;
    }));
  }
  std::size_t failed = 0;
  for (auto& lane : lanes) failed += lane.get();
  return failed;
}

std::unique_ptr<TestServer> server_with_descriptors(unsigned long limit) {
  TestServerOptions options;
  options.descriptor_limit = limit;
  auto server = std::make_unique<TestServer>(options);
  write_file(server->static_dir() / "hello.txt", "hello");
  return server;
}

const std::string kProxyTooLow = "too few for a reverse proxy";

}  // namespace

TEST(IdleConnections, AReverseProxysConnectionsAreServedWholeAtEveryLimitTheServerTakesForIt) {
  // At 256 descriptors the server says at start that a proxy does not fit,
  // and from which limit on one does.
  unsigned long enough = 0;
  {
    const auto low = server_with_descriptors(256);
    const std::string log = low->log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(kProxyTooLow + R"([^\n]*at least (\d+))"))) << log;
    enough = std::stoul(m[1].str());
    EXPECT_GT(enough, 256u);
    EXPECT_LE(enough, 1024u);
  }
  for (const unsigned long limit : {enough, 1024ul}) {
    const auto server = server_with_descriptors(limit);
    EXPECT_EQ(server->log().find(kProxyTooLow), std::string::npos) << limit;
    EXPECT_EQ(proxy_rounds(server->port(), 200, 5, "/hello.txt"), 0u) << "requests cut at a limit of " << limit;
  }
}

TEST(IdleConnections, AProxysPooledConnectionsIdleLongerThanFiveSecondsAreStillServed) {
  // The default: longer than proxies keep their pooled connections idle.
  const auto server = server_with_descriptors(1024);
  std::vector<std::unique_ptr<RawConnection>> pool;
  for (int i = 0; i < 32; ++i) pool.push_back(std::make_unique<RawConnection>(server->port()));
  for (int round = 0; round < 2; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    std::size_t failed = 0;
    for (auto& conn : pool) {
      try {
        conn->send("GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n");
        if (conn->read_reply().status != 200) ++failed;
      } catch (const std::exception&) {
        ++failed;
      }
    }
    EXPECT_EQ(failed, 0u) << "requests cut after an idle gap, round " << round;
  }
}

TEST(IdleConnections, TheIdleTimeOfAKeptAliveConnectionIsASetting) {
  TestServerOptions options;
  options.env = {{"MORVINTA_IDLE_TIMEOUT_SECONDS", "1"}};
  TestServer server(options);
  write_file(server.static_dir() / "hello.txt", "hello");
  RawConnection conn(server.port());
  conn.send("GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(conn.read_reply().status, 200);
  EXPECT_EQ(conn.end(std::chrono::seconds(5)), RawConnection::End::Orderly) << "kept idle past the setting";

  // Anything but a whole number of seconds from 1 to 86400 keeps the default.
  for (const char* text : {"", "0", "-5", "1.5", "86401", "60s", " 60"}) {
    EXPECT_FALSE(morvinta::server::parse_idle_timeout(text)) << '"' << text << '"';
  }
  EXPECT_EQ(morvinta::server::parse_idle_timeout("120"), std::chrono::seconds(120));
  EXPECT_EQ(morvinta::server::parse_idle_timeout("86400"), std::chrono::seconds(86400));
}
