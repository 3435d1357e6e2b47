// Idle connections against signed-in users: the real server is started with
// the common soft descriptor limit of 1,024, 2,000 sockets connect and send
// nothing, and a signed-in client then asks GET /api/v1/auth/me twenty times
// (a new connection each, through curl). Reported: how many were answered
// 200 and their median time, and how many of the idle sockets the server
// still holds after 2 s and after 10 s.
//
// MORVINTA_BINARY picks the server binary; MORVINTA_BENCH_IDLE the number of
// idle sockets (2,000).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/child_process.hpp"
#include "server_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvinta;

int connect_idle(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Sockets the server has not closed (no end of stream, no reset).
std::size_t still_open(const std::vector<int>& fds) {
  std::size_t open = 0;
  for (const int fd : fds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0) {
      ++open;
      continue;
    }
    char byte;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0) ++open;
  }
  return open;
}

}  // namespace

int main(int, char** argv) {
  const int idle_count = std::getenv("MORVINTA_BENCH_IDLE") ? std::atoi(std::getenv("MORVINTA_BENCH_IDLE")) : 2000;
  const fs::path dir = bench::make_temp_dir("morvinta-idle");
  const fs::path db = dir / "morvinta.db";

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t own = limit.rlim_cur;
  limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);  // inherited by the server
  {
    bench::ServerProcess server(bench::server_binary(argv[0]), dir, db);
    limit.rlim_cur = std::max<rlim_t>(own, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const auto session = bench::add_admin_session(db);
    std::printf("server: %s\n", bench::server_binary(argv[0]).c_str());

    std::vector<int> idle;
    for (int i = 0; i < idle_count; ++i) {
      const int fd = connect_idle(server.port());
      if (fd >= 0) idle.push_back(fd);
    }
    std::printf("idle sockets connected: %zu of %d\n", idle.size(), idle_count);
    std::vector<double> times;
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
      const auto result = core::run_program({"curl", "-s", "-o", "/dev/null", "--max-time", "5", "-w",
                                             "%{http_code} %{time_total}", "-H", "x-session-id: " + session,
                                             server.url("/api/v1/auth/me")},
                                            std::chrono::seconds(30));
      int status = 0;
      double seconds = 0;
      std::sscanf(result.out.c_str(), "%d %lf", &status, &seconds);
      if (status == 200) {
        ++answered;
        times.push_back(seconds);
      }
    }
    std::sort(times.begin(), times.end());
    std::printf("signed-in GET /api/v1/auth/me while they are open (5 s limit each): %d of 20 answered 200, "
                "median %.1f ms\n",
                answered, times.empty() ? 0.0 : times[times.size() / 2] * 1000);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("idle sockets the server still holds after 2 s: %zu\n", still_open(idle));
    std::this_thread::sleep_for(std::chrono::seconds(8));
    std::printf("idle sockets the server still holds after 10 s: %zu\n", still_open(idle));
    for (const int fd : idle) ::close(fd);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
