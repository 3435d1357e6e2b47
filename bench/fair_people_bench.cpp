// Shares by the person on the real server, beside a build from before
// (MORVINTA_BINARY). Figures, each with its goal:
//  - floods of one user: 128 GET /api/v1/bank/staging (10,000 staged lines)
//    at once over 1, 2 and 16 sessions and over 16 API keys, while another
//    user asks GET /api/v1/auth/me every 200 ms: that user's longest and
//    median wait (goal: under 1 s), and the server's peak memory;
//  - visitors behind the local proxy (requests from 127.0.0.1 with
//    X-Forwarded-For): 4 POST /auth/forgot-password to a mail server that
//    never greets, meanwhile visitors' POST /auth/login and GET /auth/mode
//    (goal: each under 1 s);
//  - a password-guessing flood whose X-Forwarded-For begins with a made-up
//    address (32 clients, 10 s): how many got 429, and a real user's sign-in
//    from elsewhere meanwhile (goal: under 1 s);
//  - an API-key-guessing flood (a real key's first 8 characters and a
//    random tail; 32 clients, 10 s), from one address and from a new
//    address each request: the server's peak memory (goal: under 200 MB);
//  - 128 staging lists over 64 sessions the server has never seen, the other
//    user's waits meanwhile (goal: under 1 s);
//  - anonymous floods behind the proxy, 128 at once from 1,000 visitors
//    (each its own last X-Forwarded-For entry): wrong sign-ins, password
//    resets with made-up codes and reset requests: the other user's
//    /auth/me and a new visitor's correct sign-in meanwhile (goal: each
//    under 1 s), the server's peak memory (goal: under 200 MB);
//  - one session alone: its bookings behind its own 4 uploads of 100,000
//    lines (goal: each under 1 s), and its bookings over four clients of 4
//    connections each against four sessions' over the same four clients, a
//    session each (goal: at least 0.95 x).
//  - wrong sign-ins on connections that never read their answers: 600 at
//    once (each from a /64 of its own), then 80 a second for 30 s from one
//    /64: the other user's /auth/me and a visitor's correct sign-in
//    meanwhile (goal: under 1 s) and the server's peak memory (goal: under
//    200 MB);
//  - 12 correct sign-ins of one user at once, three times (goal: all
//    signed in);
//  - 128 first sign-ons through OpenID Connect at once, each a new user
//    (a stand-in provider on 127.0.0.1): how many were signed in, and the
//    server's peak memory (goal: under 200 MB);
//  - the sign-ins' waiting room (waiting_room.hpp): 1,100 wrong sign-ins
//    held from 1,100 /64s of one /48, then 300 a second more, beside a real
//    user's correct sign-ins and keys not yet checked (goal: all 200, each
//    under 1 s); 1,024 held sign-ins padded to 1 MB (goal: under 200 MB); a
//    visitor beside 600 held sign-ins of 600 sites (its wait); 10 wrong and
//    2 right sign-ins at once (goal: at most 5 wrong checked); 200 guesses
//    of a session's own password at once (goal: at most 5 checked).
// Numbers, not a gate. MORVINTA_BENCH_SECONDS sets the floods' length;
// MORVINTA_BENCH_ONLY=floods runs only the fresh-session and anonymous floods,
// MORVINTA_BENCH_ONLY=sign-ins the held-open sign-ins, the correct ones and the
// sign-ons, sign-ons only the last, waiting-room only the waiting room's.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "booking_requests.hpp"
#include "fake_sign_on_provider.hpp"
#include "core/child_process.hpp"
#include "core/password.hpp"
#include "raw_http.hpp"
#include "server_process.hpp"
#include "staged_lines.hpp"
#include "waiting_room.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStagedLines = 10'000;
constexpr int kFlood = 128;
constexpr const char* kKeyTail = "-bench-key-abcdefghijklmnopqrstuvwxyz0123456789";

int seconds_setting() {
  const char* given = std::getenv("MORVINTA_BENCH_SECONDS");
  return given != nullptr ? std::max(1, std::atoi(given)) : 10;
}

struct Answer {
  int status = 0;
  double seconds = 0;
};

// One request on a connection of its own (it says "Connection: close").
Answer ask(std::uint16_t port, const std::string& method, const std::string& path, const std::string& headers,
           const std::string& body = {}) {
  const auto start = Clock::now();
  bench::RawClient client(port, {}, 120);
  if (!client.open()) return {};
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers;
  if (!body.empty()) request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  Answer answer;
  if (client.send(request) && client.read_reply() == bench::Outcome::Answered) answer.status = client.status;
  answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return answer;
}

std::string session_header(const std::string& session) { return "x-session-id: " + session + "\r\n"; }

struct Waits {
  double longest = 0;
  double median = 0;
  int failed = 0;
};

Waits summary(std::vector<Answer> answers, int wanted) {
  Waits w;
  std::vector<double> s;
  for (const auto& a : answers) {
    if (a.status != wanted) ++w.failed;
    s.push_back(a.seconds);
  }
  std::sort(s.begin(), s.end());
  if (!s.empty()) {
    w.longest = s.back();
    w.median = s[s.size() / 2];
  }
  return w;
}

// The people of the benchmark: the administrator's extra sessions and API
// keys, a second user with a session and a password, and users with e-mail
// addresses for the password resets.
struct People {
  std::vector<std::string> sessions;  // of bench-admin
  std::vector<std::string> keys;      // of bench-admin
  std::string other_session = "bench-other-session";
};

People add_people(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  People people;
  db.exec(
      "INSERT OR IGNORE INTO users (id, username, password_hash, display_name, role, active) "
      "VALUES ('bench-other', 'bench-other', '" + core::hash_password("other-password") + "', 'Other', 'Boekhouder', 1);"
      "INSERT OR REPLACE INTO sessions (id, user_id, expires_at, verified) "
      "VALUES ('bench-other-session', 'bench-other', '2999-01-01T00:00:00Z', 1);");
  for (int i = 0; i < 16; ++i) {
    const std::string id = "bench-admin-session-" + std::to_string(i);
    db.exec("INSERT OR REPLACE INTO sessions (id, user_id, expires_at, verified) VALUES ('" + id +
            "', 'bench-admin', '2999-01-01T00:00:00Z', 1)");
    people.sessions.push_back(id);
    const std::string key = fmt::format("mvk{:05}", i) + kKeyTail;
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO api_keys (id, name, key_hash, user_id, company_id, active, key_prefix) "
                             "VALUES (?1, 'bench', ?2, 'bench-admin', 'default', 1, ?3)");
    insert.bind(1, "bench-key-" + std::to_string(i));
    insert.bind(2, core::hash_password(key));
    insert.bind(3, key.substr(0, 8));
    insert.exec();
    people.keys.push_back(key);
  }
  for (int i = 0; i < 4; ++i) {
    db.exec(fmt::format("INSERT OR IGNORE INTO users (id, username, password_hash, display_name, role, active, email) "
                        "VALUES ('bench-reset-{0}', 'bench-reset-{0}', 'not-a-hash', 'Reset', 'Boekhouder', 1, "
                        "'reset{0}@example.test')",
                        i));
  }
  return people;
}

// A flood of one user's staging lists over `credentials`, and the other
// user's waits meanwhile.
void flood(const bench::ServerProcess& server, const std::string& name, const std::vector<std::string>& credentials,
           const std::string& other) {
  server.reset_peak_rss();
  std::vector<std::thread> flooders;
  std::atomic<int> done = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kFlood; ++i) {
    flooders.emplace_back([&, i] {
      ask(server.port(), "GET", "/api/v1/bank/staging", credentials[i % credentials.size()]);
      ++done;
    });
  }
  std::vector<Answer> waits;
  while (done < kFlood) {
    waits.push_back(ask(server.port(), "GET", "/api/v1/auth/me", session_header(other)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (auto& t : flooders) t.join();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  const auto w = summary(waits, 200);
  std::printf("%-44s other user: longest %6.3f s, median %6.3f s (%zu asked, %d not 200); flood %5.1f s; peak %lld MB\n",
              name.c_str(), w.longest, w.median, waits.size(), w.failed, took,
              static_cast<long long>(server.peak_rss_kib() / 1024));
  std::fflush(stdout);
}

// A mail server that takes connections and never greets.
class SilentMailServer {
 public:
  SilentMailServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0) {
      throw std::runtime_error("silent mail server: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentMailServer() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

std::string forwarded(const std::string& chosen, const std::string& seen) {
  return "X-Forwarded-For: " + chosen + ", " + seen + "\r\n";
}

void visitors_beside_slow_resets(const bench::ServerProcess& server, const std::string& admin) {
  SilentMailServer mail;
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"smtp_host", "127.0.0.1"}, {"smtp_port", std::to_string(mail.port())}, {"smtp_tls", "none"},
           {"smtp_from", "Morvinta <noreply@morvinta.test>"}}) {
    ask(server.port(), "POST", "/api/v1/settings?company_id=default", session_header(admin),
        R"({"key":")" + key + R"(","value":")" + value + R"("})");
  }
  std::vector<std::future<Answer>> resets;
  for (int i = 0; i < 4; ++i) {
    resets.push_back(std::async(std::launch::async, [&, i] {
      return ask(server.port(), "POST", "/api/v1/auth/forgot-password", forwarded("10.1.1.1", fmt::format("198.51.100.{}", i + 1)),
                 fmt::format(R"({{"email":"reset{}@example.test"}})", i));
    }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<Answer> logins, modes;
  for (int i = 0; i < 10; ++i) {
    const auto from = forwarded("10.1.1.1", fmt::format("203.0.113.{}", i + 1));
    logins.push_back(ask(server.port(), "POST", "/api/v1/auth/login", from,
                         fmt::format(R"({{"username":"nobody{}","password":"x"}})", i)));
    modes.push_back(ask(server.port(), "GET", "/api/v1/auth/mode", from));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const auto l = summary(logins, 401);
  const auto m = summary(modes, 200);
  std::printf("%-44s login: longest %6.3f s, median %6.3f s (%d not 401); mode: longest %6.3f s (%d not 200)\n",
              "visitors beside 4 resets to a silent mail", l.longest, l.median, l.failed, m.longest, m.failed);
  std::fflush(stdout);
  // The resets wait for the mail server's time-out; they are left to it.
  for (auto& reset : resets) reset.wait_for(std::chrono::seconds(0));
  std::thread([resets = std::move(resets)]() mutable {
    for (auto& r : resets) r.wait();
  }).detach();
}

void guessing_flood(const bench::ServerProcess& server, const std::string& name, int seconds,
                    const std::function<Answer(std::mt19937&)>& guess, bool signing_in) {
  server.reset_peak_rss();
  std::atomic<bool> stop = false;
  std::atomic<int> limited = 0, other = 0;
  std::vector<std::thread> guessers;
  for (int t = 0; t < 32; ++t) {
    guessers.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      while (!stop) {
        const auto a = guess(random);
        (a.status == 429 ? limited : other)++;
      }
    });
  }
  std::vector<Answer> signins;
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    if (signing_in) {
      signins.push_back(ask(server.port(), "POST", "/api/v1/auth/login", "X-Forwarded-For: 192.0.2.200\r\n",
                            R"({"username":"bench-other","password":"other-password"})"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  stop = true;
  for (auto& t : guessers) t.join();
  std::printf("%-44s guesses: %d refused 429, %d other; peak %lld MB", name.c_str(), limited.load(), other.load(),
              static_cast<long long>(server.peak_rss_kib() / 1024));
  if (signing_in) {
    const auto s = summary(signins, 200);
    std::printf("; real sign-in: longest %6.3f s, median %6.3f s (%d not 200)", s.longest, s.median, s.failed);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Sessions of bench-admin the server has never seen.
std::vector<std::string> fresh_sessions(const fs::path& db_path, int round, int count) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const std::string id = fmt::format("bench-fresh-{}-{}", round, i);
    db.exec("INSERT OR REPLACE INTO sessions (id, user_id, expires_at, verified) VALUES ('" + id +
            "', 'bench-admin', '2999-01-01T00:00:00Z', 1)");
    out.push_back(session_header(id));
  }
  return out;
}

// 128 clients at once send what `flood` makes for visitor n (of 1,000, each
// behind the proxy with its own last entry), for `seconds`; meanwhile the
// other user asks /auth/me every 200 ms and a new visitor signs in
// correctly every 500 ms.
void anonymous_flood(const bench::ServerProcess& server, const std::string& name, int seconds,
                     const std::function<Answer(int visitor, std::mt19937&)>& flood, const std::string& other) {
  server.reset_peak_rss();
  std::atomic<bool> stop = false;
  std::atomic<int> next = 0, answered = 0, limited = 0, failed = 0;
  std::atomic<long long> peak = 0;
  std::vector<std::thread> clients;
  for (int t = 0; t < kFlood; ++t) {
    clients.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t + 7));
      while (!stop) {
        const auto a = flood(next++ % 1000, random);
        (a.status == 429 ? limited : a.status == 0 || a.status >= 500 ? failed : answered)++;
      }
    });
  }
  std::thread memory([&] {
    while (!stop) {
      peak = std::max<long long>(peak, server.peak_rss_kib());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<Answer> mes, signins;
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  int visitor = 0;
  auto next_signin = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < until) {
    mes.push_back(ask(server.port(), "GET", "/api/v1/auth/me", session_header(other)));
    if (Clock::now() >= next_signin) {
      ++visitor;
      signins.push_back(ask(server.port(), "POST", "/api/v1/auth/login",
                            fmt::format("X-Forwarded-For: {}.{}, 198.18.{}.{}\r\n", visitor, visitor, visitor / 250, visitor % 250 + 1),
                            R"({"username":"bench-other","password":"other-password"})"));
      next_signin = Clock::now() + std::chrono::milliseconds(500);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  stop = true;
  for (auto& c : clients) c.join();
  memory.join();
  peak = std::max<long long>(peak, server.peak_rss_kib());
  const auto m = summary(mes, 200);
  const auto v = summary(signins, 200);
  std::printf("%-44s flood: %d answered, %d 429, %d failed; other /auth/me: longest %6.3f s, median %6.3f s "
              "(%d not 200); visitor sign-in: longest %6.3f s, median %6.3f s (%zu, %d not 200); peak %lld MB\n",
              name.c_str(), answered.load(), limited.load(), failed.load(), m.longest, m.median, m.failed, v.longest,
              v.median, signins.size(), v.failed, peak.load() / 1024);
  std::fflush(stdout);
}

std::string login_body(const std::string& username, const std::string& password) {
  return fmt::format(R"({{"username":"{}","password":"{}"}})", username, password);
}

// Wrong sign-ins whose answers are never read, on connections kept open to
// the end: 600 at once, each from a /64 of its own, then 80 a second for
// 30 s from one /64 (each from an address of its own in it). Meanwhile the
// other user asks /auth/me every 200 ms and a visitor from elsewhere signs in
// correctly every 500 ms.
void held_open_sign_ins(const bench::ServerProcess& server, const std::string& other) {
  server.reset_peak_rss();
  std::atomic<bool> stop = false;
  std::atomic<long long> peak = 0;
  std::vector<Answer> mes, signins;
  std::thread probes([&] {
    while (!stop) {
      mes.push_back(ask(server.port(), "GET", "/api/v1/auth/me", session_header(other)));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::thread visitors([&] {
    int visitor = 0;
    while (!stop) {
      ++visitor;
      signins.push_back(ask(server.port(), "POST", "/api/v1/auth/login",
                            fmt::format("X-Forwarded-For: 198.19.{}.{}\r\n", visitor / 250, visitor % 250 + 1),
                            login_body("bench-other", "other-password")));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  std::thread memory([&] {
    while (!stop) {
      peak = std::max<long long>(peak, server.peak_rss_kib());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<std::unique_ptr<bench::RawClient>> held;
  int refused_at_once = 0;
  const auto hold = [&](const std::string& address, int n) {
    auto client = std::make_unique<bench::RawClient>(server.port(), fmt::format("127.0.3.{}", n % 32 + 1), 1);
    const std::string body = login_body(fmt::format("held{}", n), "wrong-password");
    if (!client->send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + address +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body)) {
      ++refused_at_once;
    }
    held.push_back(std::move(client));
  };
  const auto start = Clock::now();
  for (int i = 0; i < 600; ++i) hold(fmt::format("2001:db8:{:x}:1::1", i + 16), i);
  const auto first_done = Clock::now();
  for (int i = 0; i < 80 * 30; ++i) {
    hold(fmt::format("2001:db8:ffff:1::{:x}", i + 1), 600 + i);
    std::this_thread::sleep_until(first_done + std::chrono::microseconds(12'500) * (i + 1));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  probes.join();
  visitors.join();
  memory.join();
  peak = std::max<long long>(peak, server.peak_rss_kib());
  const auto m = summary(mes, 200);
  const auto v = summary(signins, 200);
  std::printf("%-44s other /auth/me: longest %6.3f s, median %6.3f s (%zu, %d not 200); visitor sign-in: longest "
              "%6.3f s, median %6.3f s (%zu, %d not 200); peak %lld MB; %.0f s; %d not sent\n",
              "600 held-open sign-ins, then 80/s from a /64", m.longest, m.median, mes.size(), m.failed, v.longest,
              v.median, signins.size(), v.failed, peak.load() / 1024,
              std::chrono::duration<double>(Clock::now() - start).count(), refused_at_once);
  std::fflush(stdout);
  held.clear();
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

// Twelve correct sign-ins of one user at once from one address, three times.
void correct_sign_ins_at_once(const bench::ServerProcess& server) {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::future<Answer>> tries;
    for (int i = 0; i < 12; ++i) {
      tries.push_back(std::async(std::launch::async, [&] {
        return ask(server.port(), "POST", "/api/v1/auth/login", "X-Forwarded-For: 192.0.2.77\r\n",
                   login_body("bench-other", "other-password"));
      }));
    }
    std::vector<Answer> answers;
    for (auto& t : tries) answers.push_back(t.get());
    const auto s = summary(answers, 200);
    std::printf("%-44s round %d: %d of 12 signed in; longest %6.3f s\n", "12 correct sign-ins of one user at once",
                round + 1, 12 - s.failed, s.longest);
  }
  std::fflush(stdout);
}

// 128 first sign-ons through OpenID Connect at once, each a new user.
void first_sign_ons(const bench::ServerProcess& server, const std::string& admin, const std::string& other) {
  bench::FakeSignOnProvider provider;
  ask(server.port(), "POST", "/api/v1/settings?company_id=default", session_header(admin),
      R"({"key":"public_base_url","value":"https://books.example.test"})");
  const auto saved = ask(server.port(), "POST", "/api/v1/oauth/providers", session_header(admin),
                         nlohmann::json{{"id", "benchidp"},
                                        {"name", "Bench ID"},
                                        {"enabled", true},
                                        {"issuer_url", provider.issuer()},
                                        {"client_id", "bench-client"},
                                        {"client_secret", "bench-secret"},
                                        {"auto_create_users", true}}
                             .dump());
  if (saved.status != 200) {
    std::printf("%-44s the provider was not saved (%d)\n", "128 first sign-ons", saved.status);
    return;
  }
  for (int round = 0; round < 2; ++round) {
    struct Browser {
      std::string cookie;
      std::string callback;
      std::string address;
    };
    std::vector<Browser> browsers;
    for (int i = 0; i < 128; ++i) {
      httplib::Client client("127.0.0.1", server.port());
      const auto start = client.Get("/api/v1/oauth/login?provider=benchidp",
                                    {{"X-Forwarded-For", fmt::format("198.20.{}.{}", round, i + 1)}});
      if (!start || start->status != 307) continue;
      const std::string location = start->get_header_value("Location");
      const std::string cookie = start->get_header_value("Set-Cookie");
      httplib::Params params;
      httplib::detail::parse_query_text(location.substr(location.find('?') + 1), params);
      const std::string code = provider.grant(location, fmt::format("bench-user-{}-{}", round, i));
      browsers.push_back({cookie.substr(0, cookie.find(';')),
                          "/api/v1/oauth/callback?code=" + code +
                              "&state=" + httplib::detail::encode_query_param(params.find("state")->second),
                          fmt::format("198.20.{}.{}", round, i + 1)});
    }
    server.reset_peak_rss();
    std::atomic<int> signed_on = 0;
    std::mutex refusals_mutex;
    std::map<int, int> refusals;
    std::atomic<bool> done = false;
    std::vector<Answer> mes;
    std::thread probes([&] {
      while (!done) {
        mes.push_back(ask(server.port(), "GET", "/api/v1/auth/me", session_header(other)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    const auto start = Clock::now();
    std::vector<std::thread> callbacks;
    for (const auto& browser : browsers) {
      callbacks.emplace_back([&] {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(120);
        // Each browser through the proxy, as it started.
        const auto back = client.Get(browser.callback, {{"Cookie", browser.cookie}, {"X-Forwarded-For", browser.address}});
        if (back && back->status == 200) {
          ++signed_on;
        } else {
          std::lock_guard lock(refusals_mutex);
          ++refusals[back ? back->status : 0];
        }
      });
    }
    for (auto& c : callbacks) c.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    probes.join();
    const auto m = summary(mes, 200);
    std::string refused;
    for (const auto& [status, n] : refusals) refused += fmt::format(" {} x {}", n, status);
    std::printf("%-44s round %d: %d of %zu signed on in %.2f s%s; other /auth/me longest %6.3f s; peak %lld MB\n",
                "128 first sign-ons at once", round + 1, signed_on.load(), browsers.size(), took,
                refused.empty() ? "" : (", refused" + refused).c_str(), m.longest,
                static_cast<long long>(server.peak_rss_kib() / 1024));
    std::fflush(stdout);
  }
}

void lone_session(const bench::ServerProcess& server, const fs::path& dir, const std::string& session,
                  const std::vector<std::string>& sessions, int seconds) {
  const fs::path csv = dir / "upload.csv";
  std::ofstream(csv, std::ios::binary) << bench::statement_csv(100'000);
  const std::string booking = bench::booking_body("2025-03-14", "11.00").dump();
  std::vector<std::thread> uploads;
  std::atomic<int> uploading = 4;
  for (int i = 0; i < 4; ++i) {
    uploads.emplace_back([&] {
      bench::upload_statement(server, session, csv);
      --uploading;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<Answer> bookings;
  while (uploading > 0) {
    bookings.push_back(ask(server.port(), "POST", "/api/v1/journals/book?force=true", session_header(session), booking));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  for (auto& t : uploads) t.join();
  const auto b = summary(bookings, 200);
  std::printf("%-44s booking: longest %6.3f s, median %6.3f s (%zu booked, %d not 200)\n",
              "one session: bookings behind its 4 uploads", b.longest, b.median, bookings.size(), b.failed);
  std::fflush(stdout);

  // The same four wrk clients of 4 connections each on both sides, so that
  // only whose the requests are differs.
  const auto booked_by = [&](const std::vector<std::string>& by) {
    std::vector<std::future<double>> clients;
    for (std::size_t i = 0; i < by.size(); ++i) {
      const auto own = bench::wrk_script(dir, "book" + std::to_string(i), "POST", booking, by[i]);
      clients.push_back(std::async(std::launch::async, [&, own, i] {
        return bench::wrk_rate(server.url("/api/v1/journals/book?force=true"), 4, seconds, by[i], own);
      }));
    }
    double rate = 0;
    for (auto& f : clients) rate += f.get();
    return rate;
  };
  const double one = booked_by({session, session, session, session});
  const double together = booked_by({sessions[0], sessions[1], sessions[2], sessions[3]});
  std::printf("%-44s one session %7.1f/s, four sessions %7.1f/s: %.2f x (goal at least 0.95)\n",
              "bookings over 16 connections", one, together, together > 0 ? one / together : 0.0);
  std::fflush(stdout);
}

}  // namespace

int main(int, char** argv) {
  const int seconds = seconds_setting();
  const fs::path dir = bench::make_temp_dir("morvinta-fair-people");
  const fs::path db = dir / "morvinta.db";
  {
    bench::ServerProcess server(bench::server_binary(argv[0]), dir, db, {"MORVINTA_OIDC_ALLOW_LOOPBACK_HTTP=1"});
    std::printf("start-up: %.3f s\n", server.start_seconds());
    const auto admin = bench::add_admin_session(db);
    const auto people = add_people(db);
    const fs::path csv = dir / "staged.csv";
    std::ofstream(csv, std::ios::binary) << bench::statement_csv(kStagedLines);
    const auto parsed = bench::upload_statement(server, admin, csv);
    if (parsed != "200") throw std::runtime_error("staging the lines answered " + parsed);
    std::printf("the staging list alone: %.3f s\n\n",
                ask(server.port(), "GET", "/api/v1/bank/staging", session_header(admin)).seconds);

    const auto sessions = [&](std::size_t n) {
      std::vector<std::string> out;
      for (std::size_t i = 0; i < n; ++i) out.push_back(session_header(people.sessions[i]));
      return out;
    };
    std::vector<std::string> keys;
    for (const auto& key : people.keys) keys.push_back("Authorization: Bearer " + key + "\r\n");
    const char* only = std::getenv("MORVINTA_BENCH_ONLY");
    const bool all = only == nullptr;
    if (only != nullptr && std::string(only) == "sign-ons") {
      first_sign_ons(server, admin, people.other_session);
      server.stop();
      bench::remove_unless_kept(dir, db);
      return 0;
    }
    const auto waiting_room_figures = [&] {
      namespace wr = bench::waiting_room;
      wr::flood_from_one_slash48(server, people.keys, people.other_session, std::min(seconds, 10));
      wr::padded_sign_ins(server, 1024 * 1024);
      wr::visitor_beside_600_sites(server);
      wr::mixed_bursts(server, db);
      wr::session_guesses(server, db);
    };
    if (only != nullptr && std::string(only) == "waiting-room") {
      waiting_room_figures();
      server.stop();
      bench::remove_unless_kept(dir, db);
      return 0;
    }
    if (only != nullptr && std::string(only) == "sign-ins") {
      held_open_sign_ins(server, people.other_session);
      correct_sign_ins_at_once(server);
      first_sign_ons(server, admin, people.other_session);
      server.stop();
      bench::remove_unless_kept(dir, db);
      return 0;
    }
    if (all) {
      flood(server, "128 staging lists, 1 session", sessions(1), people.other_session);
      flood(server, "128 staging lists, 2 sessions", sessions(2), people.other_session);
      flood(server, "128 staging lists, 16 sessions", sessions(16), people.other_session);
      flood(server, "128 staging lists, 16 API keys", keys, people.other_session);
    }
    flood(server, "128 staging lists, 64 fresh sessions", fresh_sessions(db, 1, 64), people.other_session);
    flood(server, "128 staging lists, 64 fresh sessions (again)", fresh_sessions(db, 2, 64), people.other_session);

    const auto visitor = [](int n) {
      return fmt::format("X-Forwarded-For: 203.0.113.9, 10.{}.{}.{}\r\n", 60 + n / 250, n % 250, n % 7 + 1);
    };
    anonymous_flood(
        server, "128 wrong sign-ins from 1,000 visitors", seconds,
        [&](int n, std::mt19937& random) {
          return ask(server.port(), "POST", "/api/v1/auth/login", visitor(n),
                     fmt::format(R"({{"username":"guess{}","password":"x"}})", random() % 5000));
        },
        people.other_session);
    anonymous_flood(
        server, "128 resets with made-up codes", seconds,
        [&](int n, std::mt19937& random) {
          return ask(server.port(), "POST", "/api/v1/auth/reset-password-token", visitor(n + 1000),
                     fmt::format(R"({{"token":"made-up-{}","new_password":"new-password"}})", random()));
        },
        people.other_session);
    anonymous_flood(
        server, "128 sign-ins and reset requests", seconds,
        [&](int n, std::mt19937& random) {
          if (n % 2 == 0) {
            return ask(server.port(), "POST", "/api/v1/auth/forgot-password", visitor(n + 2000),
                       fmt::format(R"({{"email":"nobody{}@example.test"}})", random() % 1000));
          }
          return ask(server.port(), "POST", "/api/v1/auth/login", visitor(n + 2000),
                     fmt::format(R"({{"username":"guess{}","password":"x"}})", random() % 5000));
        },
        people.other_session);

    if (all) visitors_beside_slow_resets(server, admin);

    guessing_flood(
        server, "password guesses, made-up first address", seconds,
        [&](std::mt19937& random) {
          return ask(server.port(), "POST", "/api/v1/auth/login",
                     forwarded(fmt::format("10.{}.{}.{}", random() % 250, random() % 250, random() % 250), "203.0.113.77"),
                     fmt::format(R"({{"username":"guess{}","password":"x"}})", random() % 1000));
        },
        true);
    const std::string real_prefix = people.keys[0].substr(0, 8);
    guessing_flood(
        server, "key guesses, one address", seconds,
        [&](std::mt19937& random) {
          return ask(server.port(), "GET", "/api/v1/auth/me",
                     forwarded(fmt::format("10.{}.{}.1", random() % 250, random() % 250), "203.0.113.78") +
                         "Authorization: Bearer " + real_prefix + std::to_string(random()) + "\r\n");
        },
        false);
    guessing_flood(
        server, "key guesses, a new address each", seconds,
        [&](std::mt19937& random) {
          return ask(server.port(), "GET", "/api/v1/auth/me",
                     fmt::format("X-Forwarded-For: 100.{}.{}.{}\r\n", random() % 250, random() % 250, random() % 250) +
                         "Authorization: Bearer " + real_prefix + std::to_string(random()) + "\r\n");
        },
        false);

    if (all) {
      held_open_sign_ins(server, people.other_session);
      correct_sign_ins_at_once(server);
      first_sign_ons(server, admin, people.other_session);
      lone_session(server, dir, admin, people.sessions, std::min(seconds, 5));
      waiting_room_figures();
    }
  }
  bench::remove_unless_kept(dir, db);
  return 0;
}
