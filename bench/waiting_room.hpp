#pragma once
// The sign-ins' waiting room under floods, for fair_people_bench: a flood
// from the networks of one IPv6 /48 beside a real user's sign-ins and keys
// not yet checked; sign-ins padded to a megabyte each; a visitor beside 600
// held sign-ins of 600 sites; a burst of wrong and right passwords; and a
// session's guesses at its own password. Each bounded in count and time,
// all on 127.0.0.1.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "core/password.hpp"
#include "raw_http.hpp"
#include "server_process.hpp"

namespace morvinta::bench::waiting_room {

using Clock = std::chrono::steady_clock;

struct Reply {
  int status = 0;
  double seconds = 0;
};

inline std::string sign_in(const std::string& username, const std::string& password) {
  return fmt::format(R"({{"username":"{}","password":"{}"}})", username, password);
}

inline std::string request(const std::string& method, const std::string& path, const std::string& headers,
                           const std::string& body, bool close = true) {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: x\r\n" + (close ? "Connection: close\r\n" : "") + headers;
  if (!body.empty()) r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

inline Reply ask(std::uint16_t port, const std::string& text, int read_seconds = 120) {
  const auto start = Clock::now();
  RawClient client(port, {}, read_seconds);
  Reply reply;
  if (client.open() && client.send(text) && client.read_reply() == Outcome::Answered) reply.status = client.status;
  reply.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return reply;
}

struct Figures {
  double longest = 0;
  double median = 0;
  int not_wanted = 0;
  std::size_t count = 0;
};

inline Figures figures(std::vector<Reply> replies, int wanted) {
  Figures f;
  f.count = replies.size();
  std::vector<double> s;
  for (const auto& r : replies) {
    f.not_wanted += r.status != wanted;
    s.push_back(r.seconds);
  }
  std::sort(s.begin(), s.end());
  if (!s.empty()) {
    f.longest = s.back();
    f.median = s[s.size() / 2];
  }
  return f;
}

// A user with a password (and, when `session` is given, that session).
inline void add_user(const std::filesystem::path& db_path, const std::string& name, const std::string& password,
                     const std::string& session = {}) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  SQLite::Statement user(db,
                         "INSERT OR REPLACE INTO users (id, username, password_hash, display_name, role, active) "
                         "VALUES (?1, ?1, ?2, 'Bench', 'Boekhouder', 1)");
  user.bind(1, name);
  user.bind(2, core::hash_password(password));
  user.exec();
  if (session.empty()) return;
  SQLite::Statement s(db, "INSERT OR REPLACE INTO sessions (id, user_id, expires_at, verified) "
                          "VALUES (?1, ?2, '2999-01-01T00:00:00Z', 1)");
  s.bind(1, session);
  s.bind(2, name);
  s.exec();
}

// Held-open wrong sign-ins, never read until the end, spread over the
// loopback addresses 127.0.<net>.1-64 (a proxy's connections).
class Held {
 public:
  Held(std::uint16_t port, int net) : port_(port), net_(net) {}
  bool hold(const std::string& forwarded_for, const std::string& body, const std::string& extra = {}) {
    clients_.push_back(std::make_unique<RawClient>(port_, fmt::format("127.0.{}.{}", net_, clients_.size() % 64 + 1), 2));
    return clients_.back()->send(request("POST", "/api/v1/auth/login",
                                         "X-Forwarded-For: " + forwarded_for + "\r\n" + extra, body, false));
  }
  std::size_t size() const { return clients_.size(); }
  void clear() { clients_.clear(); }

 private:
  std::uint16_t port_;
  int net_;
  std::vector<std::unique_ptr<RawClient>> clients_;
};

// 1,100 wrong sign-ins held open from 1,100 /64s of one /48, then 300 a
// second more from it for `seconds`: a real user's correct sign-in from
// elsewhere every 500 ms, a key not yet checked every second, and the other
// user's /auth/me every 200 ms meanwhile; the server's peak memory.
inline void flood_from_one_slash48(const ServerProcess& server, const std::vector<std::string>& keys,
                                   const std::string& other_session, int seconds) {
  server.reset_peak_rss();
  std::atomic<bool> stop = false;
  std::vector<Reply> signins, key_checks, mes;
  std::thread probes([&] {
    for (int i = 0; !stop; ++i) {
      signins.push_back(ask(server.port(), request("POST", "/api/v1/auth/login",
                                                   fmt::format("X-Forwarded-For: 198.18.{}.{}\r\n", i / 200, i % 200 + 1),
                                                   sign_in("bench-other", "other-password"))));
      if (i % 2 == 0 && static_cast<std::size_t>(i / 2) < keys.size()) {
        key_checks.push_back(ask(server.port(), request("GET", "/api/v1/companies",
                                                        fmt::format("X-Forwarded-For: 198.19.7.{}\r\nAuthorization: "
                                                                    "Bearer {}\r\n", i / 2 + 1, keys[i / 2]),
                                                        "")));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  std::thread me([&] {
    while (!stop) {
      mes.push_back(ask(server.port(), request("GET", "/api/v1/auth/me", "x-session-id: " + other_session + "\r\n", "")));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  Held held(server.port(), 7);
  int not_sent = 0;
  int n = 0;
  const auto next = [&] {
    ++n;
    if (!held.hold(fmt::format("2001:db8:48:{:x}::1", n), sign_in(fmt::format("guess{}", n), "wrong-password"))) ++not_sent;
  };
  const auto start = Clock::now();
  for (int i = 0; i < 1100; ++i) next();
  const auto first = Clock::now();
  for (int i = 0; i < 300 * seconds; ++i) {
    next();
    std::this_thread::sleep_until(first + std::chrono::microseconds(3333) * (i + 1));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  probes.join();
  me.join();
  const auto s = figures(signins, 200);
  const auto k = figures(key_checks, 200);
  const auto m = figures(mes, 200);
  std::printf("%-44s real sign-in: longest %6.3f s, median %6.3f s (%zu, %d not 200); key not yet checked: longest "
              "%6.3f s (%zu, %d not 200); other /auth/me: longest %6.3f s (%d not 200); peak %lld MB; %d held, %d not "
              "sent; %.0f s\n",
              "1,100 + 300/s sign-ins from one /48", s.longest, s.median, s.count, s.not_wanted, k.longest, k.count,
              k.not_wanted, m.longest, m.not_wanted, static_cast<long long>(server.peak_rss_kib() / 1024), n, not_sent,
              std::chrono::duration<double>(Clock::now() - start).count());
  std::fflush(stdout);
  held.clear();
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

// 1,024 sign-ins held open, each padded to `padding` bytes, from as many
// /64s: how many were refused at once (413), and the server's peak memory.
inline void padded_sign_ins(const ServerProcess& server, std::size_t padding) {
  server.reset_peak_rss();
  std::atomic<int> refused = 0;
  std::vector<std::unique_ptr<RawClient>> clients(1024);
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&, t] {
      for (int i = t; i < 1024; i += 8) {
        clients[i] = std::make_unique<RawClient>(server.port(), fmt::format("127.0.8.{}", i % 64 + 1), 2);
        const std::string body =
            R"({"username":"padded)" + std::to_string(i) + R"(","password":")" + std::string(padding, 'x') + R"("})";
        clients[i]->send(request("POST", "/api/v1/auth/login",
                                 fmt::format("X-Forwarded-For: 2001:db8:{:x}:1::1\r\n", 0x100 + i), body, false));
      }
    });
  }
  for (auto& t : senders) t.join();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto peak = server.peak_rss_kib() / 1024;
  // Answered (a refusal) or closed by now, rather than held.
  for (auto& c : clients) {
    if (c && c->end(std::chrono::milliseconds(0)) != Outcome::NoAnswer) ++refused;
  }
  std::printf("%-44s %d refused at once; peak %lld MB\n",
              fmt::format("1,024 held sign-ins padded to {:.1f} MB", padding / 1048576.0).c_str(), refused.load(),
              static_cast<long long>(peak));
  std::fflush(stdout);
  clients.clear();
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

// 600 wrong sign-ins held open, each from a /48 of its own, then a visitor's
// correct sign-in from elsewhere, three times one after the other.
inline void visitor_beside_600_sites(const ServerProcess& server) {
  Held held(server.port(), 9);
  for (int i = 0; i < 600; ++i) {
    held.hold(fmt::format("2001:db8:{:x}::1", 0x2000 + i), sign_in(fmt::format("site{}", i), "wrong-password"));
  }
  std::vector<Reply> visits;
  for (int i = 0; i < 3; ++i) {
    visits.push_back(ask(server.port(), request("POST", "/api/v1/auth/login",
                                                fmt::format("X-Forwarded-For: 198.18.250.{}\r\n", i + 1),
                                                sign_in("bench-other", "other-password"))));
  }
  std::printf("%-44s visitor's sign-ins: %6.3f s, %6.3f s, %6.3f s (%d, %d, %d)\n", "600 held sign-ins of 600 sites",
              visits[0].seconds, visits[1].seconds, visits[2].seconds, visits[0].status, visits[1].status,
              visits[2].status);
  std::fflush(stdout);
  held.clear();
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

// Ten wrong and two right sign-ins of one user at once from one address,
// five rounds (a user each): how many wrong passwords were checked, and
// how many right ones signed in.
inline void mixed_bursts(const ServerProcess& server, const std::filesystem::path& db) {
  std::string line;
  for (int round = 0; round < 5; ++round) {
    const std::string name = fmt::format("burst{}", round);
    add_user(db, name, "right-password");
    std::vector<std::future<Reply>> tries;
    for (int i = 0; i < 12; ++i) {
      const bool right = i == 4 || i == 9;
      tries.push_back(std::async(std::launch::async, [&, right] {
        return ask(server.port(), request("POST", "/api/v1/auth/login",
                                          fmt::format("X-Forwarded-For: 192.0.2.{}\r\n", 100 + round),
                                          sign_in(name, right ? "right-password" : "wrong-password")));
      }));
    }
    int wrong_checked = 0;
    int right_in = 0;
    for (int i = 0; i < 12; ++i) {
      const auto r = tries[i].get();
      if (i == 4 || i == 9) {
        right_in += r.status == 200;
      } else {
        wrong_checked += r.status == 401;
      }
    }
    line += fmt::format(" {} wrong checked, {} of 2 right in;", wrong_checked, right_in);
  }
  std::printf("%-44s%s\n", "10 wrong + 2 right sign-ins at once", line.c_str());
  std::fflush(stdout);
}

// 200 guesses at once of a session's own password.
inline void session_guesses(const ServerProcess& server, const std::filesystem::path& db) {
  add_user(db, "bench-guessed", "right-password", "bench-guessed-session");
  std::vector<std::future<Reply>> tries;
  for (int i = 0; i < 200; ++i) {
    tries.push_back(std::async(std::launch::async, [&, i] {
      return ask(server.port(),
                 request("PUT", "/api/v1/auth/change-own-password", "x-session-id: bench-guessed-session\r\n",
                         fmt::format(R"({{"current_password":"guess{}","new_password":"new-password"}})", i)));
    }));
  }
  int checked = 0;
  int limited = 0;
  for (auto& t : tries) {
    const auto r = t.get();
    checked += r.status == 401;
    limited += r.status == 429;
  }
  std::printf("%-44s %d checked (401), %d refused (429)\n", "200 own-password guesses on one session", checked,
              limited);
  std::fflush(stdout);
}

}  // namespace morvinta::bench::waiting_room
