// Newcomers to a real server whose every place is held: a descriptor limit
// of 1,170 (1,024 places), 1,100 wrong sign-ins held open, then more
// arriving at 200 or 400 a second, all from 8 loopback addresses (the local
// proxy) and never read, each from a network of its own behind the proxy
// (or, with MORVINTA_BENCH_FLOOD=addresses, from 8 addresses), while every 250 ms a newcomer from a fresh /24 signs in rightly
// and then, on a connection of its own, asks GET /api/v1/auth/me with a
// session. Figures, for the sign-ins and the GETs apart: how each was
// answered (200, 503 or 429 with Retry-After, closed without an answer),
// the median and longest wait and how many waited over 2 s (goal: every
// one answered within 2 s); and the server's listen queue (its accept
// backlog, read from /proc/net/tcp): median and largest. A right sign-in
// waits its turn at the password gate among the flood's, each of its own
// network; the GET needs no check, so its wait is the server's taking it
// in. MORVINTA_BENCH_DETAIL lists the waits over 2 s and the queue by the
// second. MORVINTA_BINARY runs another build's server;
// MORVINTA_BENCH_SECONDS sets each flood's length (default 30). Numbers,
// not a gate; every loop is bounded in count and time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "raw_http.hpp"
#include "server_process.hpp"
#include "waiting_room.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using namespace morvinta::bench;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The accept backlog of the socket listening on `port` (the rx_queue of its
// line in /proc/net/tcp); -1 when it is not found.
long listen_queue(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  const std::string local = fmt::format(":{:04X}", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote, state, queues;
    fields >> slot >> local_address >> remote >> state >> queues;
    if (state != "0A" || local_address.size() < 5 || local_address.substr(local_address.size() - 5) != local) continue;
    const auto colon = queues.find(':');
    return colon == std::string::npos ? -1 : std::stol(queues.substr(colon + 1), nullptr, 16);
  }
  return -1;
}

struct Asked {
  double at = 0;  // seconds from the flood's start
  int status = 0;
  bool retry_after = false;
  double seconds = 0;
};

Asked ask(std::uint16_t port, const std::string& text) {
  const auto start = Clock::now();
  RawClient client(port, {}, 60);
  Asked a;
  if (client.open() && client.send(text) && client.read_reply() == Outcome::Answered) {
    a.status = client.status;
    a.retry_after = client.retry_after;
  }
  a.seconds = since(start);
  return a;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void newcomers_beside_the_flood(const fs::path& binary, int per_second, int seconds, bool from_addresses) {
  const fs::path dir = make_temp_dir("morvinta-held-places");
  const fs::path db = dir / "morvinta.db";
  auto server = std::make_unique<ServerProcess>(binary, dir, db, std::vector<std::string>{}, 1170);
  waiting_room::add_user(db, "bench-user", "user-password", "bench-user-session");
  const auto port = server->port();
  // The flood's connections, never read; beyond kHeldMost the oldest are
  // closed (long answered by then), so that neither end runs out of
  // descriptors.
  constexpr std::size_t kHeldMost = 6000;
  std::deque<std::unique_ptr<RawClient>> held;
  int n = 0;
  const auto next = [&] {
    ++n;
    if (held.size() >= kHeldMost) held.pop_front();
    held.push_back(std::make_unique<RawClient>(port, fmt::format("127.0.61.{}", n % 8 + 1), 2));
    const auto network = from_addresses ? fmt::format("203.0.{}.7", 113 + n % 8)
                                        : fmt::format("10.{}.{}.1", 100 + n / 250 % 150, n % 250);
    held.back()->send(waiting_room::request("POST", "/api/v1/auth/login", "X-Forwarded-For: " + network + "\r\n",
                                            waiting_room::sign_in(fmt::format("guess{}", n), "wrong"), false));
  };
  for (int i = 0; i < 1100; ++i) next();
  std::atomic<bool> stop = false;
  const auto start = Clock::now();
  std::thread flood([&] {
    const auto every = std::chrono::microseconds(1'000'000 / per_second);
    for (int i = 0; !stop && i < per_second * (seconds + 30); ++i) {
      next();
      std::this_thread::sleep_until(start + every * (i + 1));
    }
  });
  std::vector<long> queue;
  std::thread watcher([&] {
    while (!stop) {
      queue.push_back(listen_queue(port));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  std::mutex mutex;
  std::vector<Asked> asked;
  std::vector<std::thread> newcomers;
  for (int i = 0; since(start) < seconds && i < seconds * 4; ++i) {
    newcomers.emplace_back([&, i] {
      const auto from = fmt::format("X-Forwarded-For: 198.{}.{}.7\r\n", 18 + i / 250, i % 250 + 1);
      const auto in = ask(port, waiting_room::request("POST", "/api/v1/auth/login", from,
                                                      waiting_room::sign_in("bench-user", "user-password")));
      const auto me = ask(port, waiting_room::request("GET", "/api/v1/auth/me",
                                                      from + "x-session-id: bench-user-session\r\n", ""));
      std::lock_guard lock(mutex);
      asked.push_back(in);
      asked.push_back(me);
      asked.back().at = asked[asked.size() - 2].at = since(start) - in.seconds - me.seconds;
    });
    std::this_thread::sleep_until(start + std::chrono::milliseconds(250) * (i + 1));
  }
  for (auto& t : newcomers) t.join();
  stop = true;
  flood.join();
  watcher.join();
  std::vector<double> queued(queue.begin(), queue.end());
  std::printf("flood %3d/s from %s, %2d s: listen queue median %4.0f, largest %4.0f; flood sent %d\n", per_second,
              from_addresses ? "8 addresses" : "a network each", seconds, median(queued),
              queued.empty() ? 0.0 : *std::max_element(queued.begin(), queued.end()), n);
  for (const int kind : {0, 1}) {
    int ok = 0, busy = 0, limited = 0, closed = 0, other = 0, over = 0;
    std::vector<double> waits;
    for (std::size_t i = kind; i < asked.size(); i += 2) {
      const auto& a = asked[i];
      waits.push_back(a.seconds);
      over += a.seconds > 2.0;
      if (a.status == 200) {
        ++ok;
      } else if ((a.status == 503 || a.status == 429) && a.retry_after) {
        (a.status == 503 ? busy : limited) += 1;
      } else {
        (a.status == 0 ? closed : other) += 1;
      }
    }
    std::printf("    %-22s %3zu: %3d 200, %3d 503+RA, %3d 429+RA, %3d closed, %d other; wait median %5.2f s, "
                "longest %5.2f s, %3d over 2 s\n",
                kind == 0 ? "right sign-ins" : "GET /auth/me", waits.size(), ok, busy, limited, closed, other,
                median(waits), waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()), over);
  }
  if (std::getenv("MORVINTA_BENCH_DETAIL") != nullptr) {
    for (const auto& a : asked) {
      if (a.seconds > 2.0) std::printf("    newcomer at %5.1f s: %d after %5.2f s\n", a.at, a.status, a.seconds);
    }
    for (std::size_t i = 0; i < queue.size(); i += 4) std::printf("    queue at %3zu s: %ld\n", i / 4, queue[i]);
  }
  std::fflush(stdout);
  held.clear();
  server.reset();
  remove_unless_kept(dir, db);
}

}  // namespace

int main(int, char** argv) {
  raise_descriptor_limit();
  const auto binary = server_binary(argv[0]);
  const char* seconds_text = std::getenv("MORVINTA_BENCH_SECONDS");
  const int seconds = seconds_text != nullptr ? std::max(5, std::atoi(seconds_text)) : 30;
  const char* flood = std::getenv("MORVINTA_BENCH_FLOOD");
  const bool from_addresses = flood != nullptr && std::string(flood) == "addresses";
  for (const int per_second : {200, 400}) newcomers_beside_the_flood(binary, per_second, seconds, from_addresses);
  return 0;
}
