// Idle connections against signed-in users: the real server is started with
// the common soft descriptor limit of 1,024, 2,000 sockets connect and send
// nothing, and a signed-in client then asks GET /api/v1/auth/me twenty times
// (a new connection each, through curl). Reported: how many were answered
// 200 and their median time, and how many of the idle sockets the server
// still holds after 2 s and after 10 s.
//
// Then slow clients, twice, each against a server started with 4,096
// descriptors (soft and hard limit, so that it cannot raise them): 3,800
// connections from 40 loopback addresses trickle a login body one byte per
// 5 s after a whole head, or a head one byte per 5 s; each one the server
// closes is opened again at once. Meanwhile a signed-in client asks
// GET /api/v1/auth/me every half second (curl, 5 s limit each) for
// MORVINTA_BENCH_SECONDS (45). Reported: how many were answered 200 and their
// median time, and how many trickling connections the server closed.
//
// MORVINTA_BINARY picks the server binary; MORVINTA_BENCH_IDLE the number of
// idle sockets (2,000), MORVINTA_BENCH_SLOW that of trickling ones (3,800).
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
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/child_process.hpp"
#include "raw_http.hpp"
#include "server_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvinta;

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

// One signed-in GET /api/v1/auth/me through curl: status and seconds.
std::pair<int, double> signed_in_request(const bench::ServerProcess& server, const std::string& session) {
  const auto result = core::run_program({"curl", "-s", "-o", "/dev/null", "--max-time", "5", "-w",
                                         "%{http_code} %{time_total}", "-H", "x-session-id: " + session,
                                         server.url("/api/v1/auth/me")},
                                        std::chrono::seconds(30));
  int status = 0;
  double seconds = 0;
  std::sscanf(result.out.c_str(), "%d %lf", &status, &seconds);
  return {status, seconds};
}

// The trickling connections of one kind: each sends its start, then one
// byte every 5 s; one the server has closed is opened again.
struct Tricklers {
  const std::uint16_t port;
  const bool bodies;
  std::vector<std::unique_ptr<bench::RawClient>> sockets;
  std::size_t closed_by_server = 0;

  void open(std::size_t i) {
    sockets[i] = std::make_unique<bench::RawClient>(port, "127.0.0." + std::to_string(2 + i % 40));
    sockets[i]->send(bodies ? "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                              "Content-Length: 60\r\n\r\n{"
                            : "GET /api/v1/auth/me HTTP/1.1\r\nHost: x\r\n");
  }
  // One round over a fiftieth of them (every 100 ms: each socket every 5 s).
  void round(std::size_t step) {
    for (std::size_t i = step % 50; i < sockets.size(); i += 50) {
      if (sockets[i]->open() && sockets[i]->end(std::chrono::milliseconds(0)) == bench::Outcome::NoAnswer &&
          sockets[i]->send(bodies ? " " : "X")) {
        continue;
      }
      ++closed_by_server;
      open(i);
    }
  }
};

void slow_client_figures(const fs::path& binary, bool bodies, int seconds, int count) {
  const fs::path dir = bench::make_temp_dir("morvinta-slow");
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  rlimit lowered{4096, 4096};
  if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
    std::printf("cannot lower the descriptor limit to 4,096; slow clients skipped\n");
    return;
  }
  std::optional<bench::ServerProcess> started;
  try {
    started.emplace(binary, dir, dir / "morvinta.db");
  } catch (...) {
    ::setrlimit(RLIMIT_NOFILE, &own);
    throw;
  }
  // Back to this process's own limit where it may raise it again (root with
  // CAP_SYS_RESOURCE); elsewhere 4,096 still holds its sockets.
  ::setrlimit(RLIMIT_NOFILE, &own);
  bench::ServerProcess& server = *started;
  const auto session = bench::add_admin_session(dir / "morvinta.db");

  Tricklers tricklers{server.port(), bodies, {}};
  tricklers.sockets.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < tricklers.sockets.size(); ++i) tricklers.open(i);
  tricklers.closed_by_server = 0;

  std::vector<double> times;
  int asked = 0;
  int answered = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::size_t step = 0;
  auto next_request = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    tricklers.round(step++);
    if (std::chrono::steady_clock::now() >= next_request) {
      // curl runs in a thread of its own so that the trickle goes on.
      auto asking = std::async(std::launch::async, [&] { return signed_in_request(server, session); });
      while (asking.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) tricklers.round(step++);
      const auto [status, took] = asking.get();
      ++asked;
      if (status == 200) {
        ++answered;
        times.push_back(took);
      }
      next_request = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::sort(times.begin(), times.end());
  std::printf("%d connections trickling %s, %d s: signed-in GET /api/v1/auth/me answered 200: %d of %d, "
              "median %.1f ms; trickling connections closed by the server: %zu\n",
              count, bodies ? "a login body" : "a head", seconds, answered, asked,
              times.empty() ? 0.0 : times[times.size() / 2] * 1000, tricklers.closed_by_server);
  tricklers.sockets.clear();
  started.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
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
      const int fd = bench::connect_loopback(server.port());
      if (fd >= 0) idle.push_back(fd);
    }
    std::printf("idle sockets connected: %zu of %d\n", idle.size(), idle_count);
    std::vector<double> times;
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
      const auto [status, seconds] = signed_in_request(server, session);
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

  const int seconds = std::getenv("MORVINTA_BENCH_SECONDS") ? std::atoi(std::getenv("MORVINTA_BENCH_SECONDS")) : 45;
  const int slow = std::getenv("MORVINTA_BENCH_SLOW") ? std::atoi(std::getenv("MORVINTA_BENCH_SLOW")) : 3800;
  std::printf("\nslow clients, server at 4,096 descriptors\n");
  slow_client_figures(bench::server_binary(argv[0]), true, seconds, slow);
  slow_client_figures(bench::server_binary(argv[0]), false, seconds, slow);
  return 0;
}
