// Clients that send their requests a byte at a time cannot lock signed-in
// users out of the real server, even when they outnumber its connection
// places: heads and bodies have deadlines, one address holds only its share,
// and a newcomer takes the place of the slowest unfinished request.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/raw_connection.hpp"
#include "support/single_user.hpp"

using namespace morvinta::harness;
using namespace std::chrono_literals;

namespace {

// Sockets from ten loopback addresses that never finish their request: half
// trickle a head, half a login body. One closed by the server is opened
// again, as an attacker would.
class Tricklers {
 public:
  Tricklers(std::uint16_t port, std::size_t count) : port_(port), sockets_(count) {
    thread_ = std::thread([this] { run(); });
  }
  ~Tricklers() {
    stop_ = true;
    thread_.join();
  }
  std::size_t reopened() const { return reopened_; }

 private:
  void open(std::size_t i) {
    try {
      sockets_[i] = std::make_unique<RawConnection>(port_, false, "127.0.0." + std::to_string(2 + i % 10));
      sockets_[i]->send(i % 2 == 0 ? std::string("GET /api/v1/auth/me HTTP/1.1\r\nHost: x\r\n")
                                   : std::string("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n"
                                                 "Content-Type: application/json\r\nContent-Length: 60\r\n\r\n{"));
    } catch (const std::exception&) {
      sockets_[i].reset();
    }
  }
  void run() {
    for (std::size_t i = 0; i < sockets_.size() && !stop_; ++i) open(i);
    while (!stop_) {
      for (std::size_t i = 0; i < sockets_.size() && !stop_; ++i) {
        if (sockets_[i] && sockets_[i]->try_send(i % 2 == 0 ? "X" : " ")) continue;
        ++reopened_;
        open(i);
      }
      std::this_thread::sleep_for(200ms);
    }
  }

  const std::uint16_t port_;
  std::vector<std::unique_ptr<RawConnection>> sockets_;
  std::atomic<bool> stop_ = false;
  std::atomic<std::size_t> reopened_ = 0;
  std::thread thread_;
};

// The real server with `limit` descriptors as its hard limit, so that it
// cannot raise them. A helper process lowers its own limit and starts the
// server, since this process could not raise its limit again afterwards.
class LimitedServer {
 public:
  LimitedServer(const TestServerOptions& options, rlim_t limit) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
    helper_ = ::fork();
    if (helper_ < 0) throw std::runtime_error("fork");
    if (helper_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      std::uint16_t port = 0;
      const rlimit lowered{limit, limit};
      if (::setrlimit(RLIMIT_NOFILE, &lowered) == 0) {
        try {
          TestServer server(options);
          port = server.port();
          [[maybe_unused]] auto sent = ::write(up[1], &port, sizeof port);
          char byte;
          [[maybe_unused]] auto got = ::read(down[0], &byte, 1);  // until the test lets go
        } catch (...) {
        }
      }
      if (port == 0) [[maybe_unused]] auto sent = ::write(up[1], &port, sizeof port);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    release_ = down[1];
    const auto got = ::read(up[0], &port_, sizeof port_);
    ::close(up[0]);
    if (got != sizeof port_ || port_ == 0) throw std::runtime_error("the server did not start");
  }
  ~LimitedServer() {
    ::close(release_);
    int status = 0;
    ::waitpid(helper_, &status, 0);
  }
  std::uint16_t port() const { return port_; }
  HttpClient client() const { return HttpClient("127.0.0.1", port_); }

 private:
  pid_t helper_ = -1;
  int release_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace

TEST(SlowClients, TricklingHeadsAndBodiesLeaveSignedInUsersServed) {
  // 256 descriptors: about 190 connection places, of which some 25 reserved.
  LimitedServer server(single_user_options(), 256);
  const auto client = server.client();
  const HeaderList session{{"x-session-id", single_user_session(client)}};

  Tricklers tricklers(server.port(), 300);
  std::this_thread::sleep_for(1s);  // every place outside the reserve taken
  for (int i = 0; i < 10; ++i) {
    HttpResult me;
    try {
      me = client.get("/api/v1/auth/me", session);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "request " << i << ": " << e.what();
      continue;
    }
    EXPECT_EQ(me.status, 200) << me.body;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(tricklers.reopened(), 0u) << "the server made room by closing trickling connections";
}
