// What a client can make the real server hold, and what real users get
// meanwhile, all on 127.0.0.1:
// - "spread": 1,100 wrong sign-ins held open, each from its own /48 of one
//   IPv6 /32, then 300 a second more from new /48s of it, while a real user
//   signs in rightly from another network, 30 tries one after another (from
//   one address, then from a fresh /24 each try): how many were answered
//   200, how many 503 with Retry-After, how many otherwise, and the longest
//   wait (goal: at least 20 of 30 answered 200, none waiting over 15 s, the
//   rest 503 with Retry-After).
// - "heads": 8,000 connections each holding an unfinished 60 KB head to
//   GET /api/v1/auth/mode, then 8,000 with 16 KB heads to POST
//   /api/v1/auth/login: the server's peak size (goal: under 200 MB).
// - "log": 16 writers booking through the server beside 4 readers asking for
//   the trial balance of a company of a million lines (MORVINTA_BENCH_LINES),
//   each read about a second, back to back for 60 s, the writers going on
//   10 s after: the log's largest size with the readers (goal: under 128 MB),
//   how soon after the readers stop it is under 16 MB, the readers'
//   longest and median read (goal: no read waits longer than the longest
//   read in flight), and the writers' waits: the seconds of the readers'
//   span in which no write was answered (goal: none), the longest and the
//   99th-percentile write.
// - "overlap": the spread flood while one account signs in twice a second
//   (its sign-ins overlapping) and a signed-in user asks GET /auth/me every
//   250 ms: that user's longest, median and 95th-percentile wait (goal: the
//   build before's).
// - "newcomers": a server of 1,170 descriptors whose places are all held by
//   waiting sign-ins, 60 newcomers' right sign-ins: how each was answered
//   (goal: none closed without an answer).
// - "uploads": three signed-in POST /bank/parse of 25.2 MB at once, then two
//   POST /documents/ of 35.7 MB: how each was answered (goal: none cut off).
// - "small-heads": 17,000 connections each holding an unfinished 100-byte
//   head, then 1,000-byte heads: the server's peak size (goal: under 200 MB).
// MORVINTA_BENCH_ONLY names one part; MORVINTA_BINARY runs another build's
// server. Numbers, not a gate; every loop is bounded in count and time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "booking_requests.hpp"
#include "million_lines.hpp"
#include "raw_http.hpp"
#include "server_process.hpp"
#include "waiting_room.hpp"

namespace {

using namespace morvinta;
using namespace morvinta::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool wanted(const char* part) {
  const char* only = std::getenv("MORVINTA_BENCH_ONLY");
  return only == nullptr || std::string(only) == part;
}

// ---- spread ----

struct Try {
  int status = 0;
  bool retry_after = false;
  double seconds = 0;
  const char* ended = "";  // how it ended without an answer
};

Try sign_in_once(std::uint16_t port, const std::string& forwarded_for) {
  const auto start = Clock::now();
  RawClient client(port, {}, 60);
  Try t;
  if (!client.open()) {
    t.ended = "not connected";
  } else if (!client.send(waiting_room::request("POST", "/api/v1/auth/login",
                                               "X-Forwarded-For: " + forwarded_for + "\r\n",
                                               waiting_room::sign_in("bench-user", "user-password")))) {
    t.ended = "cut off while sending";
  } else if (const auto outcome = client.read_reply(); outcome != Outcome::Answered) {
    t.ended = outcome_name(outcome);
  } else {
    t.status = client.status;
    t.retry_after = client.retry_after;
  }
  t.seconds = since(start);
  return t;
}

void spread_flood(const ServerProcess& server, bool fresh_network_each_try) {
  server.reset_peak_rss();
  // The flood's connections, never read; beyond kHeldMost the oldest are
  // closed (long answered by then: shed, or checked and refused), so that
  // neither end runs out of descriptors however long the user's tries take.
  constexpr std::size_t kHeldMost = 6000;
  std::deque<std::unique_ptr<RawClient>> held;
  std::mutex held_mutex;
  int n = 0;
  int not_sent = 0;
  const auto next = [&] {
    std::lock_guard lock(held_mutex);
    ++n;
    if (held.size() >= kHeldMost) held.pop_front();
    held.push_back(std::make_unique<RawClient>(server.port(), fmt::format("127.0.30.{}", n % 64 + 1), 2));
    if (!held.back()->send(waiting_room::request(
            "POST", "/api/v1/auth/login", fmt::format("X-Forwarded-For: 2001:db8:{:x}::1\r\n", n),
            waiting_room::sign_in(fmt::format("guess{}", n), "wrong"), false))) {
      ++not_sent;
    }
  };
  const auto start = Clock::now();
  for (int i = 0; i < 1100; ++i) next();
  std::atomic<bool> stop = false;
  std::thread flood([&] {
    const auto first = Clock::now();
    // 300 a second while the user tries, for two minutes at most.
    for (int i = 0; !stop && i < 300 * 120; ++i) {
      next();
      std::this_thread::sleep_until(first + std::chrono::microseconds(3333) * (i + 1));
    }
  });
  std::vector<Try> tries;
  for (int i = 0; i < 30 && since(start) < 110; ++i) {
    const auto from = fresh_network_each_try ? fmt::format("198.{}.{}.7", 18 + i / 200, i % 200 + 1) : "198.51.100.4";
    tries.push_back(sign_in_once(server.port(), from));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  stop = true;
  flood.join();
  int ok = 0, busy = 0, other = 0;
  double longest = 0;
  for (const auto& t : tries) {
    longest = std::max(longest, t.seconds);
    if (t.status == 200) {
      ++ok;
    } else if (t.status == 503 && t.retry_after) {
      ++busy;
    } else {
      ++other;
    }
  }
  std::printf("%-52s %2d of %zu answered 200, %2d 503 with Retry-After, %2d other; longest %6.2f s; "
              "flood %d held (%d not sent); peak %lld MB; %.0f s\n",
              fresh_network_each_try ? "spread flood, user from a fresh /24 each try" : "spread flood, user from one address",
              ok, tries.size(), busy, other, longest, n, not_sent,
              static_cast<long long>(server.peak_rss_kib() / 1024), since(start));
  std::fflush(stdout);
  held.clear();
  std::this_thread::sleep_for(std::chrono::seconds(3));
}

// ---- heads ----

void unfinished_heads(const ServerProcess& server, const std::string& what, const std::string& head, int count) {
  server.reset_peak_rss();
  const auto start = Clock::now();
  std::vector<std::unique_ptr<RawClient>> clients(static_cast<std::size_t>(count));
  std::atomic<int> refused = 0;
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&, t] {
      for (int i = t; i < count; i += 8) {
        auto& c = clients[static_cast<std::size_t>(i)];
        c = std::make_unique<RawClient>(server.port(), fmt::format("127.0.{}.{}", 40 + i / 250, i % 250 + 1), 2);
        if (!c->send(head)) ++refused;
      }
    });
  }
  for (auto& t : senders) t.join();
  const double sent = since(start);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The server still answers beside them.
  RawClient probe(server.port(), {}, 30);
  const auto probe_start = Clock::now();
  int probe_status = 0;
  if (probe.send(waiting_room::request("GET", "/api/v1/auth/mode", "", "")) && probe.read_reply() == Outcome::Answered) {
    probe_status = probe.status;
  }
  std::printf("%-52s peak %4lld MB; %d not taken whole; sent in %.1f s; GET /auth/mode beside them %d in %.2f s\n",
              what.c_str(), static_cast<long long>(server.peak_rss_kib() / 1024), refused.load(), sent, probe_status,
              since(probe_start));
  std::fflush(stdout);
  clients.clear();
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

// ---- overlap ----

// The spread flood (1,100 wrong sign-ins held open from as many /48s of one
// /32, then 300 a second more), while one account signs in twice a second,
// each sign-in on its own connection so that they overlap, and a signed-in
// user asks GET /api/v1/auth/me every 250 ms: that user's waits.
void overlapping_sign_ins(const ServerProcess& server, const std::string& session, int seconds) {
  server.reset_peak_rss();
  std::vector<std::unique_ptr<RawClient>> held;
  std::mutex held_mutex;
  int n = 0;
  const auto next = [&] {
    std::lock_guard lock(held_mutex);
    ++n;
    if (held.size() >= 6000) held.erase(held.begin());
    held.push_back(std::make_unique<RawClient>(server.port(), fmt::format("127.0.30.{}", n % 64 + 1), 2));
    held.back()->send(waiting_room::request("POST", "/api/v1/auth/login",
                                            fmt::format("X-Forwarded-For: 2001:db8:{:x}::1\r\n", n),
                                            waiting_room::sign_in(fmt::format("guess{}", n), "wrong"), false));
  };
  for (int i = 0; i < 1100; ++i) next();
  std::atomic<bool> stop = false;
  const auto start = Clock::now();
  std::thread flood([&] {
    for (int i = 0; !stop && i < 300 * (seconds + 20); ++i) {
      next();
      std::this_thread::sleep_until(start + std::chrono::microseconds(3333) * (i + 1));
    }
  });
  std::vector<std::thread> sign_ins;
  std::atomic<int> signed_in = 0, sign_in_other = 0;
  std::thread account([&] {
    for (int i = 0; !stop; ++i) {
      sign_ins.emplace_back([&] {
        const auto t = sign_in_once(server.port(), "198.51.100.9");
        (t.status == 200 ? signed_in : sign_in_other)++;
      });
      std::this_thread::sleep_until(start + std::chrono::milliseconds(500) * (i + 1));
    }
  });
  std::vector<double> waits;
  // The longest wait for the connection alone, and how long the longest
  // wait in all waited for it: a listener that does not take a connection
  // in time costs the client a retransmitted SYN (a second).
  double longest_connect = 0, longest = 0, longest_its_connect = 0;
  std::vector<std::string> slow_at;  // when each wait over 0.3 s began, into the flood, and how long
  int not_ok = 0;
  while (since(start) < seconds) {
    const auto asked = Clock::now();
    RawClient me(server.port(), {}, 60);
    const double connected = since(asked);
    longest_connect = std::max(longest_connect, connected);
    if (me.send(waiting_room::request("GET", "/api/v1/auth/me", "X-Session-Id: " + session + "\r\n", "")) &&
        me.read_reply() == Outcome::Answered && me.status == 200) {
      waits.push_back(since(asked));
    } else {
      ++not_ok;
      waits.push_back(since(asked));
    }
    if (waits.back() > longest) {
      longest = waits.back();
      longest_its_connect = connected;
    }
    if (waits.back() > 0.3) slow_at.push_back(fmt::format("{:.1f}s:{:.2f}", since(start) - waits.back(), waits.back()));
    std::this_thread::sleep_until(asked + std::chrono::milliseconds(250));
  }
  stop = true;
  account.join();
  flood.join();
  for (auto& t : sign_ins) t.join();
  std::sort(waits.begin(), waits.end());
  std::printf("%-52s /auth/me %zu asked (%d not 200): longest %6.2f s, median %5.3f s, 95th %5.3f s; account's "
              "sign-ins %d 200, %d other; flood %d; peak %lld MB\n",
              "spread flood beside overlapping sign-ins", waits.size(), not_ok, waits.empty() ? 0 : waits.back(),
              waits.empty() ? 0 : waits[waits.size() / 2], waits.empty() ? 0 : waits[waits.size() * 95 / 100],
              signed_in.load(), sign_in_other.load(), n, static_cast<long long>(server.peak_rss_kib() / 1024));
  std::string slow;
  for (const auto& at : slow_at) slow += " " + at;
  std::printf("%-52s longest connect %5.3f s; the longest wait's connect %5.3f s; over 0.3 s at:%s\n", "",
              longest_connect, longest_its_connect, slow.empty() ? " none" : slow.c_str());
  std::fflush(stdout);
  held.clear();
  std::this_thread::sleep_for(std::chrono::seconds(3));
}

// ---- newcomers ----

// A server of 1,170 descriptors whose places are all held by wrong sign-ins
// waiting at the gate (1,100 at once, then 150 a second more, from a /24
// each behind the local proxy), while 60 newcomers sign in rightly, one
// every 250 ms, each from a fresh /24: how each was answered.
void newcomers_beside_held_places(const fs::path& binary) {
  const fs::path dir = make_temp_dir("morvinta-newcomers");
  const fs::path db = dir / "morvinta.db";
  auto server = std::make_unique<ServerProcess>(binary, dir, db, std::vector<std::string>{}, 1170);
  waiting_room::add_user(db, "bench-user", "user-password");
  std::vector<std::unique_ptr<RawClient>> held;
  int n = 0;
  const auto next = [&] {
    ++n;
    if (held.size() >= 4000) held.erase(held.begin());
    held.push_back(std::make_unique<RawClient>(server->port(), fmt::format("127.0.51.{}", n % 64 + 1), 2));
    held.back()->send(waiting_room::request("POST", "/api/v1/auth/login",
                                            fmt::format("X-Forwarded-For: 10.{}.{}.1\r\n", 100 + n / 250, n % 250),
                                            waiting_room::sign_in(fmt::format("guess{}", n), "wrong"), false));
  };
  for (int i = 0; i < 1100; ++i) next();
  std::atomic<bool> stop = false;
  const auto start = Clock::now();
  std::thread flood([&] {
    for (int i = 0; !stop && i < 150 * 60; ++i) {
      next();
      std::this_thread::sleep_until(start + std::chrono::microseconds(6667) * (i + 1));
    }
  });
  std::vector<std::thread> tries;
  std::mutex mutex;
  int ok = 0, busy = 0, limited = 0, other = 0, closed = 0;
  std::map<std::string, int> endings;
  double longest = 0;
  for (int i = 0; i < 60; ++i) {
    tries.emplace_back([&, i] {
      const auto t = sign_in_once(server->port(), fmt::format("198.18.{}.7", i + 1));
      std::lock_guard lock(mutex);
      longest = std::max(longest, t.seconds);
      if (t.status == 200) {
        ++ok;
      } else if (t.status == 503 && t.retry_after) {
        ++busy;
      } else if (t.status == 429 && t.retry_after) {
        ++limited;
      } else if (t.status == 0) {
        ++closed;
        endings[t.ended]++;
      } else {
        ++other;
      }
    });
    std::this_thread::sleep_until(start + std::chrono::milliseconds(250) * (i + 1));
  }
  for (auto& t : tries) t.join();
  stop = true;
  flood.join();
  std::printf("%-52s 60 newcomers' right sign-ins: %d 200, %d 503 with Retry-After, %d 429 with Retry-After, "
              "%d closed without an answer, %d other; longest %.2f s; flood %d\n",
              "every place held by waiting sign-ins (1,170 fds)", ok, busy, limited, closed, other, longest, n);
  for (const auto& [how, count] : endings) std::printf("    %d: %s\n", count, how.c_str());
  std::fflush(stdout);
  held.clear();
  server.reset();
  remove_unless_kept(dir, db);
}

// ---- uploads ----

std::string multipart_upload(std::size_t bytes, const std::string& filename) {
  std::string body = "--bench-boundary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
                     "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::string line = "2025-06-12;NL00BANK0123456789;Bench payment;12.50\n";
  while (body.size() < bytes) body += line;
  body += "\r\n--bench-boundary--\r\n";
  return body;
}

// `count` signed-in uploads of `bytes` to `path` at once: how each was
// answered, and how long the slowest took.
void uploads_at_once(const ServerProcess& server, const std::string& session, const std::string& path, int count,
                     std::size_t bytes) {
  server.reset_peak_rss();
  const std::string body = multipart_upload(bytes, "statement.csv");
  const std::string head = "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Session-Id: " + session +
                           "\r\nContent-Type: multipart/form-data; boundary=bench-boundary\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  std::vector<std::thread> uploads;
  std::mutex mutex;
  std::vector<std::string> outcomes;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    uploads.emplace_back([&] {
      RawClient client(server.port(), {}, 120);
      std::string outcome;
      if (!client.send(head) || !client.send(body)) {
        outcome = "cut off while sending";
      } else if (client.read_reply() != Outcome::Answered) {
        outcome = "closed without an answer";
      } else {
        outcome = std::to_string(client.status);
      }
      std::lock_guard lock(mutex);
      outcomes.push_back(outcome);
    });
  }
  for (auto& t : uploads) t.join();
  std::sort(outcomes.begin(), outcomes.end());
  std::string text;
  for (const auto& o : outcomes) text += (text.empty() ? "" : ", ") + o;
  std::printf("%-52s %s; %.1f s; peak %lld MB\n",
              fmt::format("{} x {} of {:.1f} MB at once", count, path, static_cast<double>(body.size()) / 1e6).c_str(),
              text.c_str(), since(start), static_cast<long long>(server.peak_rss_kib() / 1024));
  std::fflush(stdout);
}

// ---- log ----

// What the writers saw: when each write was answered (seconds since the
// start), how long each took, those answered other than 2xx and those cut
// off unanswered.
struct Writes {
  std::mutex mutex;
  std::vector<double> answered_at;
  std::vector<double> seconds;
  std::vector<std::pair<double, double>> longest;  // (took, sent at), the longest few
  int not_2xx = 0;
  int cut_off = 0;
};

// One writer on a connection of its own, booking until `until` seconds
// after `start`; a connection the server closes is opened again.
void book_until(std::uint16_t port, const std::string& session, Clock::time_point start, double until,
                Writes& writes) {
  const std::string text = waiting_room::request(
      "POST", "/api/v1/journals/book?force=true", "x-session-id: " + session + "\r\n",
      booking_body("2025-06-12", "12.50").dump(), false);
  std::unique_ptr<RawClient> client;
  while (since(start) < until) {
    if (!client) client = std::make_unique<RawClient>(port, std::string{}, 120);
    const auto sent = Clock::now();
    const bool answered = client->open() && client->send(text) && client->read_reply() == Outcome::Answered;
    const double took = since(sent);
    std::unique_lock lock(writes.mutex);
    if (!answered) {
      ++writes.cut_off;
      lock.unlock();
      client.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    writes.answered_at.push_back(since(start));
    writes.seconds.push_back(took);
    writes.longest.emplace_back(took, since(start) - took);
    if (writes.longest.size() > 16) {
      std::sort(writes.longest.begin(), writes.longest.end(), std::greater<>());
      writes.longest.resize(8);
    }
    if (client->status < 200 || client->status > 299) ++writes.not_2xx;
    if (client->connection_close) client.reset();
  }
}

std::uintmax_t file_bytes(const fs::path& path) {
  std::error_code ec;
  const auto bytes = fs::file_size(path, ec);
  return ec ? 0 : bytes;
}

void log_beside_long_reads(const fs::path& binary, const fs::path& dir, const fs::path& db) {
  make_million_lines_database(binary, dir, db, lines_to_fill());
  // The file just filled or copied is on disk before the writers start, so
  // that their first commits do not sync its hundreds of megabytes.
  ::sync();
  { ServerProcess warm(binary, dir, db); }
  ServerProcess server(binary, dir, db);
  const auto session = add_admin_session(db);
  const fs::path wal = db.string() + "-wal";
  const char* read_path = std::getenv("MORVINTA_BENCH_READ");
  const std::string read_url =
      server.url(read_path != nullptr ? std::string(read_path)
                                      : "/api/v1/reports/trial-balance?fiscal_year=" +
                                            std::to_string(kFirstYear + kYears - 1));
  const auto [alone, alone_status] = timed_request(read_url, session);
  std::printf("the read alone: %.2f s (%d)\n", alone, alone_status);
  std::fflush(stdout);

  std::atomic<bool> sampling_stop = false;
  std::atomic<double> readers_stopped_at = -1;
  std::mutex mutex;
  std::vector<double> reads;
  int failed = 0;
  std::vector<std::thread> readers;
  const auto start = Clock::now();
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200 * r));
      while (since(start) < 60) {
        const auto [seconds, status] = timed_request(read_url, session);
        std::lock_guard lock(mutex);
        if (status == 200) {
          reads.push_back(seconds);
        } else {
          ++failed;
        }
      }
    });
  }
  std::uintmax_t peak_with_readers = 0;
  double small_again_at = -1;
  std::thread sampler([&] {
    while (!sampling_stop) {
      const auto bytes = file_bytes(wal);
      const double at = since(start);
      const double stopped = readers_stopped_at.load();
      if (stopped < 0) {
        peak_with_readers = std::max(peak_with_readers, bytes);
      } else if (small_again_at < 0 && bytes < 16ull * 1024 * 1024) {
        small_again_at = at - stopped;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::thread stopper([&] {
    for (auto& t : readers) t.join();
    readers_stopped_at = since(start);
  });
  Writes writes;
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < 16; ++w) {
      writers.emplace_back([&] { book_until(server.port(), session, start, 70, writes); });
    }
  }
  stopper.join();
  sampling_stop = true;
  sampler.join();
  std::sort(reads.begin(), reads.end());
  // The whole seconds of the readers' span in which no write was answered.
  const int span = static_cast<int>(readers_stopped_at.load());
  std::vector<int> per_second(static_cast<std::size_t>(std::max(span, 0)), 0);
  for (const double at : writes.answered_at) {
    if (at >= 0 && at < span) ++per_second[static_cast<std::size_t>(at)];
  }
  const auto silent = std::count(per_second.begin(), per_second.end(), 0);
  std::string silent_at;
  for (std::size_t i = 0; i < per_second.size(); ++i) {
    if (per_second[i] == 0) silent_at += fmt::format("{}{}", silent_at.empty() ? " (at " : ", ", i);
  }
  if (!silent_at.empty()) silent_at += " s)";
  std::sort(writes.seconds.begin(), writes.seconds.end());
  const double longest_write = writes.seconds.empty() ? 0 : writes.seconds.back();
  const double p99_write = writes.seconds.empty() ? 0 : writes.seconds[writes.seconds.size() * 99 / 100];
  const std::string small_text = small_again_at < 0 ? "never" : fmt::format("after {:.1f} s", small_again_at);
  std::printf("log beside 4 long readers, 16 writers: log peak %lld MB with the readers; after they stopped (%.0f s) "
              "under 16 MB %s; end %lld MB; reads %zu (failed %d): longest %.2f s, median %.2f s; bookings %zu "
              "(%d not 2xx, %d cut off), %.0f/s; seconds without a write answered %lld of %d%s; longest write %.2f s, "
              "99th percentile %.2f s\n",
              static_cast<long long>(peak_with_readers / (1024 * 1024)), readers_stopped_at.load(), small_text.c_str(),
              static_cast<long long>(file_bytes(wal) / (1024 * 1024)), reads.size(), failed,
              reads.empty() ? 0 : reads.back(), reads.empty() ? 0 : reads[reads.size() / 2], writes.seconds.size(),
              writes.not_2xx, writes.cut_off, static_cast<double>(writes.seconds.size()) / 70.0,
              static_cast<long long>(silent), span, silent_at.c_str(), longest_write, p99_write);
  std::sort(writes.longest.begin(), writes.longest.end(), std::greater<>());
  std::string longest_text;
  for (std::size_t i = 0; i < std::min<std::size_t>(5, writes.longest.size()); ++i) {
    longest_text += fmt::format("{}{:.2f} s sent at {:.2f} s", i == 0 ? "" : ", ", writes.longest[i].first,
                                writes.longest[i].second);
  }
  std::printf("the longest writes: %s\n", longest_text.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int, char** argv) {
  raise_descriptor_limit();
  const auto binary = server_binary(argv[0]);
  if (wanted("spread") || wanted("heads")) {
    const fs::path dir = make_temp_dir("morvinta-spread-flood");
    const fs::path db = dir / "morvinta.db";
    ServerProcess server(binary, dir, db);
    if (wanted("spread")) {
      waiting_room::add_user(db, "bench-user", "user-password");
      spread_flood(server, false);
      spread_flood(server, true);
    }
    if (wanted("heads")) {
      unfinished_heads(server, "8,000 unfinished 60 KB heads, GET /auth/mode",
                       "GET /api/v1/auth/mode HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(60 * 1024, 'p'), 8000);
      unfinished_heads(server, "8,000 unfinished 16 KB heads, POST /auth/login",
                       "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nX-Pad: " +
                           std::string(15 * 1024, 'p'),
                       8000);
    }
    remove_unless_kept(dir, db);
  }
  if (wanted("overlap") || wanted("small-heads") || wanted("uploads")) {
    const fs::path dir = make_temp_dir("morvinta-bounds");
    const fs::path db = dir / "morvinta.db";
    ServerProcess server(binary, dir, db);
    if (wanted("overlap")) {
      waiting_room::add_user(db, "bench-user", "user-password");
      waiting_room::add_user(db, "bench-reader", "reader-password", "reader-session");
      overlapping_sign_ins(server, "reader-session", 40);
    }
    if (wanted("small-heads")) {
      for (const std::size_t size : {100, 1000}) {
        std::string head = "GET /api/v1/auth/mode HTTP/1.1\r\nHost: x\r\nX-Pad: ";
        head.resize(size, 'p');
        unfinished_heads(server, fmt::format("17,000 unfinished {}-byte heads, GET /auth/mode", size), head, 17000);
      }
    }
    if (wanted("uploads")) {
      const auto session = add_admin_session(db);
      uploads_at_once(server, session, "/api/v1/bank/parse", 3, 25'200'000);
      uploads_at_once(server, session, "/api/v1/documents/", 2, 35'700'000);
    }
    remove_unless_kept(dir, db);
  }
  if (wanted("newcomers")) newcomers_beside_held_places(binary);
  if (wanted("log")) {
    const fs::path dir = make_temp_dir("morvinta-log-reads");
    const fs::path db = dir / "morvinta.db";
    log_beside_long_reads(binary, dir, db);
    remove_unless_kept(dir, db);
  }
  return 0;
}
