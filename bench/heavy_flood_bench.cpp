// One caller floods the real server with heavy requests while another
// signed-in user asks for GET /api/v1/auth/me: the staging list of a company
// with 25,000 staged bank lines (some 8.7 MB) asked 80 and 500 times at once
// by one user, by clients that read their replies and by clients that do
// not; then 200 clients that close their sockets 3 s after asking. Figures:
// the other user's longest and median wait during each flood (goal: under
// 1 s), how long the flood took, and the server's CPU time it cost (for
// the clients that close, also the part spent after they left).
// Then 10 and 80 staging lists at once whose clients shut their sending
// side after asking (as nc -N does): how many were answered 200, answered
// with a server error (goal: none) or closed without an answer.
// Numbers, not a gate. MORVINTA_BINARY runs another build's server (the one
// before a change, say).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "core/child_process.hpp"
#include "raw_http.hpp"
#include "server_process.hpp"
#include "staged_lines.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStagedLines = 25'000;

// A second user with a live session; its id.
std::string add_other_session(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  db.exec(
      "INSERT OR IGNORE INTO users (id, username, password_hash, display_name, role, active) "
      "VALUES ('bench-other', 'bench-other', 'not-a-hash', 'Other', 'Boekhouder', 1);"
      "INSERT OR REPLACE INTO sessions (id, user_id, expires_at, verified) "
      "VALUES ('bench-other-session', 'bench-other', '2999-01-01T00:00:00Z', 1);");
  return "bench-other-session";
}

int connect_to(std::uint16_t port) {
  const int fd = bench::connect_loopback(port);
  if (fd < 0) throw std::runtime_error("cannot connect");
  return fd;
}

// Seconds of CPU the process has used.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One GET /auth/me on a fresh connection: its seconds (it throws when the answer is not 200).
double me_seconds(std::uint16_t port, const std::string& session) {
  const auto start = Clock::now();
  const int fd = connect_to(port);
  const std::string request = "GET /api/v1/auth/me HTTP/1.1\r\nHost: x\r\nConnection: close\r\nx-session-id: " +
                              session + "\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  for (;;) {
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (reply.compare(0, 12, "HTTP/1.1 200") != 0) throw std::runtime_error("GET /auth/me: " + reply.substr(0, 40));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct FloodFigure {
  std::string name;
  double longest = 0;
  double longest_at = 0;  // seconds after the flood began that the longest wait began
  double median = 0;
  double flood_seconds = 0;
  double cpu = 0;
  double cpu_after_leaving = -1;  // closing clients only
};

enum class Flood { Reading, NotReading, ClosingEarly };

// `count` requests for the staging list at once, and the other user's waits
// meanwhile.
FloodFigure flood(const bench::ServerProcess& server, const std::string& session, const std::string& other, int count,
                  Flood mode) {
  const std::string request =
      "GET /api/v1/bank/staging HTTP/1.1\r\nHost: x\r\nConnection: close\r\nx-session-id: " + session + "\r\n\r\n";
  const double cpu_before = cpu_seconds(server.pid());
  const auto start = Clock::now();
  std::vector<int> sockets;
  for (int i = 0; i < count; ++i) {
    sockets.push_back(connect_to(server.port()));
    ::send(sockets.back(), request.data(), request.size(), MSG_NOSIGNAL);
  }
  std::atomic<double> flood_end = 0;
  std::atomic<double> cpu_at_close = -1;
  std::thread reader([&] {
    if (mode == Flood::ClosingEarly) {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      for (const int fd : sockets) ::close(fd);
      sockets.clear();
      cpu_at_close = cpu_seconds(server.pid());
      return;
    }
    if (mode == Flood::NotReading) return;
    // Every reply read to its end, in one loop over all sockets.
    std::vector<bool> open(sockets.size(), true);
    std::size_t left = sockets.size();
    std::vector<char> buffer(1 << 16);
    while (left > 0) {
      std::vector<pollfd> polled;
      std::vector<std::size_t> index;
      for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (open[i]) {
          polled.push_back({sockets[i], POLLIN, 0});
          index.push_back(i);
        }
      }
      if (::poll(polled.data(), polled.size(), 1000) <= 0) continue;
      for (std::size_t k = 0; k < polled.size(); ++k) {
        if (polled[k].revents == 0) continue;
        if (::recv(polled[k].fd, buffer.data(), buffer.size(), 0) <= 0) {
          open[index[k]] = false;
          --left;
        }
      }
    }
    flood_end = std::chrono::duration<double>(Clock::now() - start).count();
  });
  // The other user asks every 200 ms: while the replies come (reading), or
  // until the server has had nothing left to do for two seconds.
  std::vector<double> waits;
  double longest_wait = 0, longest_at = 0;
  double last_cpu = cpu_before;
  auto last_look = start;
  int quiet = 0;
  while (mode == Flood::Reading ? flood_end.load() == 0 : quiet < 2) {
    const double asked_at = std::chrono::duration<double>(Clock::now() - start).count();
    waits.push_back(me_seconds(server.port(), other));
    if (waits.back() > longest_wait) {
      longest_wait = waits.back();
      longest_at = asked_at;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (mode != Flood::Reading && Clock::now() - last_look >= std::chrono::seconds(1)) {
      const double cpu = cpu_seconds(server.pid());
      quiet = Clock::now() - start > std::chrono::seconds(4) && cpu - last_cpu < 0.05 ? quiet + 1 : 0;
      last_cpu = cpu;
      last_look = Clock::now();
    }
  }
  reader.join();
  for (const int fd : sockets) ::close(fd);
  FloodFigure figure;
  figure.name = fmt::format("{} x GET /bank/staging, {}", count,
                            mode == Flood::Reading      ? "read"
                            : mode == Flood::NotReading ? "not read"
                                                        : "closed after 3 s");
  figure.longest_at = longest_at;
  std::sort(waits.begin(), waits.end());
  figure.longest = waits.empty() ? 0 : waits.back();
  figure.median = waits.empty() ? 0 : waits[waits.size() / 2];
  figure.flood_seconds = mode == Flood::Reading ? flood_end.load()
                                                : std::chrono::duration<double>(Clock::now() - start).count();
  figure.cpu = cpu_seconds(server.pid()) - cpu_before;
  if (cpu_at_close.load() >= 0) figure.cpu_after_leaving = cpu_seconds(server.pid()) - cpu_at_close.load();
  return figure;
}

// `count` staging lists at once, each client shutting its sending side
// after its request: the replies' first lines counted.
void half_closed(const bench::ServerProcess& server, const std::string& session, int count) {
  const std::string request =
      "GET /api/v1/bank/staging HTTP/1.1\r\nHost: x\r\nConnection: close\r\nx-session-id: " + session + "\r\n\r\n";
  std::vector<int> sockets;
  for (int i = 0; i < count; ++i) {
    sockets.push_back(connect_to(server.port()));
    ::send(sockets.back(), request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(sockets.back(), SHUT_WR);
  }
  std::atomic<int> ok = 0, server_error = 0, other = 0, closed = 0;
  std::vector<std::thread> readers;
  for (const int fd : sockets) {
    readers.emplace_back([&, fd] {
      std::string head;
      char buffer[1 << 16];
      for (;;) {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        if (head.size() < 12) head.append(buffer, static_cast<std::size_t>(n));
      }
      if (head.size() < 12) {
        ++closed;
      } else if (head.compare(0, 12, "HTTP/1.1 200") == 0) {
        ++ok;
      } else if (head.compare(0, 10, "HTTP/1.1 5") == 0) {
        ++server_error;
      } else {
        ++other;
      }
      ::close(fd);
    });
  }
  for (auto& r : readers) r.join();
  std::printf("%-40s %d answered 200, %d server errors, %d other, %d closed unanswered\n",
              fmt::format("{} x GET /bank/staging, half-closed", count).c_str(), ok.load(), server_error.load(),
              other.load(), closed.load());
  std::fflush(stdout);
}

}  // namespace

int main(int, char** argv) {
  const fs::path dir = bench::make_temp_dir("morvinta-heavy-flood");
  const fs::path db = dir / "morvinta.db";
  std::vector<FloodFigure> figures;
  {
    bench::ServerProcess server(bench::server_binary(argv[0]), dir, db);
    const auto session = bench::add_admin_session(db);
    const auto other = add_other_session(db);
    const fs::path csv = dir / "a.csv";
    std::ofstream(csv, std::ios::binary) << bench::statement_csv(kStagedLines);
    const auto parsed = bench::upload_statement(server, session, csv);
    if (parsed != "200") throw std::runtime_error("staging the lines answered " + parsed);
    const auto list = core::run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{size_download} %{time_total}", "-H",
                                         "x-session-id: " + session, server.url("/api/v1/bank/staging")},
                                        std::chrono::seconds(600));
    std::printf("the staging list: %s (bytes, seconds alone)\n", list.out.c_str());
    std::printf("GET /auth/me alone: %.3f s\n\n", me_seconds(server.port(), other));
    std::fflush(stdout);
    for (const int count : {80, 500}) {
      for (const auto mode : {Flood::Reading, Flood::NotReading}) {
        figures.push_back(flood(server, session, other, count, mode));
        const auto& f = figures.back();
        std::printf("%-40s other user's wait: longest %6.3f s, median %6.3f s; flood %6.1f s, CPU %6.1f s\n",
                    f.name.c_str(), f.longest, f.median, f.flood_seconds, f.cpu);
        std::fflush(stdout);
      }
    }
    figures.push_back(flood(server, session, other, 200, Flood::ClosingEarly));
    const auto& f = figures.back();
    std::printf("%-40s other user's wait: longest %6.3f s (asked at %.1f s), median %6.3f s; flood %6.1f s, "
                "CPU %6.1f s (%.1f s after the clients left)\n",
                f.name.c_str(), f.longest, f.longest_at, f.median, f.flood_seconds, f.cpu, f.cpu_after_leaving);
  }
  {
    bench::ServerProcess server(bench::server_binary(argv[0]), dir, db);
    const auto session = bench::add_admin_session(db);
    std::printf("\n");
    for (int round = 0; round < 3; ++round) {
      for (const int count : {10, 80}) half_closed(server, session, count);
    }
  }
  double worst = 0;
  for (const auto& f : figures) worst = std::max(worst, f.longest);
  std::printf("\nlongest wait of the other user: %.3f s; goal under 1 s: %s\n", worst, worst < 1 ? "met" : "NOT MET");
  bench::remove_unless_kept(dir, db);
  return 0;
}
