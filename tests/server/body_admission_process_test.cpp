// Callers without credentials cannot make the running server hold their
// request bodies: the head is answered before the body is read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sanitizer.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;

namespace {

// Resident memory of a process in KiB, from /proc.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A client that announces a large body, sends what the socket takes without
// waiting, and reads the status of the answer.
class Uploader {
 public:
  explicit Uploader(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{15, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Uploader() { ::close(fd_); }

  bool connected() const { return connected_; }

  void start(const std::string& path, std::size_t announced) {
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Content-Length: " + std::to_string(announced) + "\r\n\r\n";
    ::send(fd_, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(256 * 1024, 'x');
    for (int i = 0; i < 16; ++i) {
      if (::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) break;
    }
  }

  // The status code of the reply, 0 when none came.
  int status() {
    char buf[64] = {};
    const auto n = ::recv(fd_, buf, sizeof buf - 1, 0);
    if (n < 12) return 0;
    return std::atoi(buf + 9);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace

TEST(BodyAdmission, UnsignedUploadsLeaveTheServersMemoryAlone) {
  TestServer server;
  ASSERT_EQ(server.client().get("/api/v1/auth/mode").status, 200);
  const long idle = resident_kib(server.pid());
  ASSERT_GT(idle, 0);

  constexpr std::size_t kAnnounced = 60 * 1024 * 1024 - 1;
  std::vector<std::unique_ptr<Uploader>> uploads;
  for (int i = 0; i < 24; ++i) {
    uploads.push_back(std::make_unique<Uploader>(server.port()));
    ASSERT_TRUE(uploads.back()->connected());
    uploads.back()->start("/api/v1/journals/book", kAnnounced);
  }
  for (auto& u : uploads) EXPECT_EQ(u->status(), 401);
  // Every connection still open: the server holds none of their bodies.
  const long busy = resident_kib(server.pid());

  // A route open to all still holds a body to the JSON limit, before reading it.
  Uploader too_large(server.port());
  too_large.start("/api/v1/auth/login", 3 * 1024 * 1024);
  EXPECT_EQ(too_large.status(), 413);

  MORVINTA_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
  EXPECT_LT(busy - idle, 8 * 1024) << "idle " << idle << " KiB, with the uploads " << busy << " KiB";
}
