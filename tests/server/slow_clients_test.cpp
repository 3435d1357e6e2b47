// Clients that send their requests a byte at a time, or that do not read
// their replies, cannot lock signed-in users out of the real server, even
// when they outnumber its connection places: heads, bodies and replies have
// deadlines that follow their progress, one address holds only its share, a
// client that does not read holds no file open, and a newcomer takes the
// place of one that does not read, else of the slowest unfinished request.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/paced_reader.hpp"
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

}  // namespace

TEST(SlowClients, TricklingHeadsAndBodiesLeaveSignedInUsersServed) {
  // 256 descriptors: about 190 connection places, of which some 25 reserved.
  auto options = single_user_options();
  options.descriptor_limit = 256;
  TestServer server(options);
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

namespace {

// A static file far larger than the socket buffers of both ends take in at
// once, so that most of it waits on the client.
void write_large_static_file(const TestServer& server, std::size_t size) {
  write_file(server.static_dir() / "big.bin", std::string(size, 'b'));
}

// Descriptors of process `pid` open on `file`.
std::size_t open_on(pid_t pid, const std::filesystem::path& file) {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec) == file) ++count;
  }
  return count;
}

const std::string kGetBig = "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n";

}  // namespace

// A reader that takes nothing is dropped only once a reader at the minimum
// rate would have emptied its receive buffer (minutes on loopback): that
// case is tested in-process with short limits (tests/http/reply_pace_test).
TEST(SlowClients, ASteadySlowReaderGetsTheWholeReply) {
  TestServer server;
  constexpr std::size_t kSize = 7 * 1024 * 1024;
  write_large_static_file(server, kSize);
  // 480 KiB a second, some fifteen seconds for the whole file: longer than
  // the server lets a reply go untaken, so only a deadline that follows the
  // reader's progress serves it to the end.
  const auto served = read_paced(server.port(), kGetBig, {48 * 1024, 100ms}, 28s);
  EXPECT_EQ(served.status, 200);
  EXPECT_TRUE(served.whole()) << served.body.size() << " of " << kSize << " bytes, cut: " << served.cut;
  EXPECT_EQ(served.body, std::string(kSize, 'b'));
}

TEST(SlowClients, ClientsThatDoNotReadTheirRepliesLeaveSignedInUsersServed) {
  // 128 descriptors: 64 connection places, and every non-reading client of
  // a large file would hold two descriptors.
  auto options = single_user_options();
  options.descriptor_limit = 128;
  TestServer server(options);
  write_large_static_file(server, 8 * 1024 * 1024);
  const auto client = server.client();
  const HeaderList session{{"x-session-id", single_user_session(client)}};

  // More clients than places, each asking for the file and reading nothing.
  std::vector<std::unique_ptr<PacedReader>> unread;
  for (int i = 0; i < 80; ++i) {
    try {
      unread.push_back(std::make_unique<PacedReader>(server.port(), kGetBig));
    } catch (const std::exception&) {
      // closed on arrival: the server had no room
    }
  }
  // Each answered has its head, and the file was opened for it.
  for (auto& reader : unread) reader->read_head(10s);
  const auto big = std::filesystem::canonical(server.static_dir() / "big.bin");
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (open_on(server.pid(), big) > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(open_on(server.pid(), big), 0u) << "the file stays open for clients that do not read";

  for (int i = 0; i < 8; ++i) {
    HttpResult me;
    try {
      me = client.get("/api/v1/auth/me", session);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "request " << i << ": " << e.what();
      continue;
    }
    EXPECT_EQ(me.status, 200) << me.body;
  }
  std::size_t cut = 0;
  for (const auto& reader : unread) cut += reader->cut_off() ? 1 : 0;
  EXPECT_GE(cut, 1u) << "a client that does not read gave up its place";
}
