// The server's share is a person's, not a credential's or a socket's: a
// user flooding over several sessions and API keys is one person beside
// another user; visitors behind the local reverse proxy are told apart by
// the address the proxy added, which a client cannot choose; a person alone
// is capped by nothing; and a client that shuts its sending side after its
// request still gets the answer.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/password.hpp"
#include "support/api_harness.hpp"
#include "support/fake_smtp.hpp"
#include "support/raw_connection.hpp"
#include "support/waits.hpp"

namespace morvinta {
namespace {

using namespace std::chrono_literals;
using harness::ApiHarness;
using harness::ApiHarnessOptions;
using harness::HeaderList;
using harness::HttpResult;
using harness::RawConnection;

// A heavy list holds its database connection this long.
constexpr auto kPeopleHeavyTime = 1000ms;

struct PeopleHeavy {
  std::atomic<int> runs = 0;
  std::atomic<int> done = 0;
};

// "/api/v1/heavy": holds a database connection a while; "/api/v1/heavy/slow":
// works a while without one (a long computation, say).
ApiHarnessOptions with_heavy_routes(PeopleHeavy& heavy) {
  http::Router r;
  r.get("/", [&heavy](http::RequestContext& ctx) {
    ++heavy.runs;
    auto lease = ctx.app().pool->acquire();
    std::this_thread::sleep_for(kPeopleHeavyTime);
    ++heavy.done;
    return http::Response::text(200, "heavy");
  });
  r.get("/slow", [&heavy](http::RequestContext&) {
    ++heavy.runs;
    std::this_thread::sleep_for(3 * kPeopleHeavyTime);
    ++heavy.done;
    return http::Response::text(200, "slow");
  });
  ApiHarnessOptions options;
  options.modules.emplace_back("/api/v1/heavy", std::move(r));
  return options;
}

std::chrono::milliseconds time_of(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Requests sent at once on connections of their own, their replies read.
struct Flood {
  std::vector<std::unique_ptr<RawConnection>> connections;
  std::vector<std::thread> readers;

  void send(std::uint16_t port, const std::string& request, const std::string& from = {}) {
    connections.push_back(std::make_unique<RawConnection>(port, false, from));
    connections.back()->send(request);
  }
  void read_all() {
    for (auto& connection : connections) {
      readers.emplace_back([&connection] {
        try {
          EXPECT_EQ(connection->read_reply().status, 200);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "a reply was cut: " << e.what();
        }
      });
    }
  }
  ~Flood() {
    for (auto& reader : readers) reader.join();
  }
};

std::string get_request(const std::string& path, const std::string& credential_header) {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + credential_header + "\r\n\r\n";
}

TEST(FairPeople, OneUsersFloodOverSessionsAndKeysLeavesAnotherUsersRequestsAnswered) {
  PeopleHeavy heavy;
  ApiHarness api{with_heavy_routes(heavy)};
  const auto flooder = api.add_user("flooder", {{"default", "Admin"}});
  const auto other = api.add_user("other");
  std::vector<std::string> credentials;
  for (int i = 0; i < 4; ++i) credentials.push_back("x-session-id: " + api.add_session(flooder));
  for (int i = 0; i < 2; ++i) credentials.push_back("Authorization: Bearer " + api.add_api_key(flooder, "default"));
  const auto other_session = api.session_headers(other);

  // Forty requests that each hold a database connection a second: behind
  // them all, another request would wait some 8 s for the pool's five.
  Flood flood;
  for (int i = 0; i < 40; ++i) flood.send(api.port(), get_request("/api/v1/heavy", credentials[i % credentials.size()]));
  flood.read_all();
  ASSERT_TRUE(harness::eventually_every(10ms, [&] { return heavy.runs >= 5; }, 30s));
  std::chrono::milliseconds longest{0};
  for (int i = 0; i < 3; ++i) {
    longest = std::max(longest, time_of([&] { EXPECT_EQ(api.client().get("/api/v1/auth/me", other_session).status, 200); }));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LT(longest, 3 * kPeopleHeavyTime) << "another user waited behind the flood";
  EXPECT_LT(heavy.done.load(), 35) << "the other user's requests were answered only after the flood";
}

TEST(FairPeople, FreshSessionsOfOneUserAreThatUserFromTheirFirstRequest) {
  PeopleHeavy heavy;
  ApiHarness api{with_heavy_routes(heavy)};
  const auto flooder = api.add_user("fresh", {{"default", "Admin"}});
  const auto other = api.add_user("other");
  const auto other_session = api.session_headers(other);
  // Sessions the server has never seen, one heavy request each: taken for
  // 64 people, they would each be served before the other user in turn.
  constexpr int kSessions = 64;
  std::vector<std::string> sessions;
  for (int i = 0; i < kSessions; ++i) sessions.push_back(api.add_session(flooder));
  Flood flood;
  // From two local addresses, each below the connections one address may hold.
  for (int i = 0; i < kSessions; ++i) {
    flood.send(api.port(), get_request("/api/v1/heavy", "x-session-id: " + sessions[i]), i % 2 ? "127.0.0.2" : "127.0.0.3");
  }
  flood.read_all();
  ASSERT_TRUE(harness::eventually_every(10ms, [&] { return heavy.runs >= 5; }, 30s));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(api.client().get("/api/v1/auth/me", other_session).status, 200);
    std::this_thread::sleep_for(100ms);
  }
  // The pool serves six heavy requests a second: behind the 64 the other
  // user would have waited some ten seconds.
  EXPECT_LT(heavy.done.load(), kSessions / 2) << "the other user's requests were answered only after the flood";
}

TEST(FairPeople, ALoneSessionsCheapRequestIsNotHeldBehindItsOwnLongRequests) {
  PeopleHeavy heavy;
  ApiHarness api{with_heavy_routes(heavy)};
  const auto user = api.add_user("lone", {{"default", "Admin"}});
  const std::string session = api.add_session(user);
  Flood flood;
  for (int i = 0; i < 8; ++i) flood.send(api.port(), get_request("/api/v1/heavy/slow", "x-session-id: " + session));
  flood.read_all();
  ASSERT_TRUE(harness::eventually_every(10ms, [&] { return heavy.runs == 8; }, 30s)) << "the session's own long requests were capped";
  EXPECT_EQ(api.client().get("/api/v1/auth/me", {{"x-session-id", session}}).status, 200);
  EXPECT_EQ(heavy.done.load(), 0) << "the cheap request waited for the long ones";
}

// The forgot-password mail goes to a server that does not greet.
TEST(FairPeople, VisitorsBehindTheProxyAreNotHeldBySlowPasswordResets) {
  harness::FakeSmtpOptions slow;
  slow.greeting_delay = 60s;
  auto smtp = std::make_unique<harness::FakeSmtpServer>(slow);
  ApiHarness api;
  api.set_setting("default", "smtp_host", "127.0.0.1");
  api.set_setting("default", "smtp_port", std::to_string(smtp->port()));
  api.set_setting("default", "smtp_tls", "none");
  api.set_setting("default", "smtp_from", "Morvinta <noreply@morvinta.test>");
  for (int i = 0; i < 4; ++i) {
    const auto user = api.add_user("reset" + std::to_string(i));
    api.exec("UPDATE users SET email = 'reset" + std::to_string(i) + "@example.test' WHERE id = '" + user + "'");
  }
  // Every visitor arrives from the proxy on 127.0.0.1, which adds the
  // address it saw to what the client sent.
  const auto through_proxy = [](const std::string& visitor) {
    return HeaderList{{"x-forwarded-for", "10.9.9.9, " + visitor}, {"content-type", "application/json"}};
  };
  std::vector<std::future<HttpResult>> resets;
  for (int i = 0; i < 4; ++i) {
    resets.push_back(std::async(std::launch::async, [&, i] {
      return api.client().request("POST", "/api/v1/auth/forgot-password",
                                  R"({"email":"reset)" + std::to_string(i) + R"(@example.test"})",
                                  through_proxy("198.51.100." + std::to_string(i + 1)));
    }));
  }
  ASSERT_TRUE(harness::eventually_every(10ms, [&] { return smtp->connections() >= 1; }, 30s));
  std::this_thread::sleep_for(200ms);  // the others are on their way to the mail server
  for (int i = 0; i < 3; ++i) {
    const auto visitor = through_proxy("203.0.113." + std::to_string(i + 1));
    EXPECT_EQ(api.client().get("/api/v1/auth/mode", visitor).status, 200);
    EXPECT_EQ(api.client()
                  .request("POST", "/api/v1/auth/login", R"({"username":"nobody","password":"wrong"})", visitor)
                  .status,
              401);
  }
  for (auto& reset : resets) {
    EXPECT_EQ(reset.wait_for(0s), std::future_status::timeout) << "the visitors were answered only after the resets";
  }
  smtp.reset();  // the mail server goes away; the resets end
  for (auto& reset : resets) EXPECT_EQ(reset.get().status, 200);
}

TEST(FairPeople, AForgedForwardedAddressIsStillRateLimited) {
  ApiHarness api;
  api.add_user("victim");
  const auto forged = [](int i) {
    // The client writes what it likes first; the proxy adds the address it saw.
    return HeaderList{{"x-forwarded-for", "10.0." + std::to_string(i) + ".1, 203.0.113.50"},
                      {"content-type", "application/json"}};
  };
  std::vector<int> login;
  for (int i = 0; i < 7; ++i) {
    login.push_back(api.client()
                        .request("POST", "/api/v1/auth/login",
                                 R"({"username":"guess)" + std::to_string(i) + R"(","password":"x"})", forged(i))
                        .status);
  }
  EXPECT_EQ(login, (std::vector<int>{401, 401, 401, 401, 401, 429, 429}));
  // A made-up key is refused as any other: the address's sign-ins do not
  // speak for its keys.
  HeaderList key = forged(99);
  key.emplace("authorization", "Bearer mvk1abcdeguessedguessedguessed");
  EXPECT_EQ(api.client().get("/api/v1/auth/me", key).status, 401);
  // Another address is not limited by this one's guesses.
  HeaderList elsewhere{{"x-forwarded-for", "203.0.113.51"}, {"authorization", "Bearer mvk1abcdeguessedguessed"}};
  EXPECT_EQ(api.client().get("/api/v1/auth/me", elsewhere).status, 401);
}

TEST(FairPeople, FailedKeyChecksAreLimitedByTheClientAddress) {
  ApiHarness api;
  const auto user = api.add_user("keyholder", {{"default", "Admin"}});
  const std::string real = api.add_api_key(user, "default");
  const HeaderList from{{"x-forwarded-for", "203.0.113.60"}};
  std::vector<int> statuses;
  for (int i = 0; i < 6; ++i) {
    HeaderList guess = from;
    // The real key's prefix and a made-up tail: a full check each time.
    guess.emplace("authorization", "Bearer " + real.substr(0, 8) + "tail" + std::to_string(i));
    statuses.push_back(api.client().get("/api/v1/auth/me", guess).status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 401, 429}));
  // The real key, verified a moment ago elsewhere, still works from there.
  const std::string listed = "/api/v1/journals?company_id=default";
  HeaderList elsewhere{{"authorization", "Bearer " + real}};
  EXPECT_EQ(api.client().get(listed, elsewhere).status, 200);
  HeaderList again = from;
  again.emplace("authorization", "Bearer " + real);
  EXPECT_EQ(api.client().get(listed, again).status, 200);
}

TEST(FairPeople, ABadKeyDoesNotLockOutTheOtherKeysAndSignInsOfItsAddress) {
  ApiHarness api;
  const auto user = api.add_user("office", {{"default", "Admin"}});
  const std::string good = api.add_api_key(user, "default");
  const std::string other = api.add_api_key(user, "default");
  api.exec("UPDATE users SET password_hash = '" + core::hash_password("office-password") + "' WHERE id = '" + user +
           "'");
  const HeaderList office{{"x-forwarded-for", "203.0.113.70"}};
  const auto with_key = [&](const std::string& key) {
    HeaderList headers = office;
    headers.emplace("authorization", "Bearer " + key);
    return api.client().get("/api/v1/journals?company_id=default", headers).status;
  };
  // A client with a wrong tail to the good key's prefix, retrying.
  std::vector<int> wrong;
  for (int i = 0; i < 7; ++i) wrong.push_back(with_key(good.substr(0, 8) + "-wrong-tail-" + std::to_string(i)));
  EXPECT_EQ(wrong, (std::vector<int>{401, 401, 401, 401, 401, 429, 429}));
  // Keys whose prefix names no key are refused each time, and use up no tries.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(with_key("00000000-made-up-" + std::to_string(i)), 401);
  // The office's other key, never verified before, and its sign-ins go on.
  EXPECT_EQ(with_key(other), 200);
  HeaderList json = office;
  json.emplace("content-type", "application/json");
  EXPECT_EQ(api.client()
                .request("POST", "/api/v1/auth/login", R"({"username":"office","password":"office-password"})", json)
                .status,
            200);
  // Elsewhere the good key itself is not held up by that client's tries.
  EXPECT_EQ(api.client().get("/api/v1/journals?company_id=default", {{"authorization", "Bearer " + good}}).status, 200);
}

TEST(FairPeople, AClientThatShutsItsSendingSideAfterItsRequestGetsTheAnswer) {
  ApiHarness api;
  const auto user = api.add_user("halfclose", {{"default", "Admin"}});
  const std::string session = api.add_session(user);
  for (const std::string path : {"/api/v1/auth/mode", "/api/v1/auth/me"}) {
    for (int i = 0; i < 5; ++i) {
      RawConnection connection(api.port());
      connection.send(get_request(path, "x-session-id: " + session));
      connection.shut_sending();
      const auto reply = connection.read_reply();
      EXPECT_EQ(reply.status, 200) << path;
    }
  }
}

TEST(FairPeople, HalfClosedHeavyRequestsAreAnsweredOrClosedButNeverFailed) {
  PeopleHeavy heavy;
  ApiHarness api{with_heavy_routes(heavy)};
  const auto user = api.add_user("halfheavy", {{"default", "Admin"}});
  const std::string session = api.add_session(user);
  // Twice the pool's connections, each held a second: the later requests
  // wait past the time after which a half-closed client counts as gone.
  constexpr int kRequests = 12;
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < kRequests; ++i) {
    connections.push_back(std::make_unique<RawConnection>(api.port()));
    connections.back()->send(get_request("/api/v1/heavy", "x-session-id: " + session));
    connections.back()->shut_sending();
  }
  int answered = 0;
  int closed = 0;
  for (auto& connection : connections) {
    try {
      const auto reply = connection->read_reply();
      EXPECT_EQ(reply.status, 200) << reply.status_line;
      ++answered;
    } catch (const std::runtime_error&) {
      ++closed;  // closed without an answer
    }
  }
  EXPECT_EQ(answered + closed, kRequests);
  EXPECT_GE(answered, 1);
}

TEST(FairPeople, PasswordChecksTakeTurnsAtTheGate) {
  ApiHarness api;
  const auto other = api.add_user("other");
  const auto other_session = api.session_headers(other);
  // Visitors behind the proxy, each its own person, all signing in at once.
  constexpr int kVisitors = 48;
  std::vector<std::future<int>> signins;
  for (int i = 0; i < kVisitors; ++i) {
    signins.push_back(std::async(std::launch::async, [&, i] {
      return api.client()
          .request("POST", "/api/v1/auth/login", R"({"username":"nobody)" + std::to_string(i) + R"(","password":"x"})",
                   {{"x-forwarded-for", "10.8.0." + std::to_string(i + 1)}, {"content-type", "application/json"}})
          .status;
    }));
  }
  EXPECT_EQ(api.client().get("/api/v1/auth/me", other_session).status, 200);
  for (auto& signin : signins) EXPECT_EQ(signin.get(), 401);
  const auto& gate = *api.state().passwords;
  EXPECT_GE(gate.most_at_once(), 1u);
  EXPECT_LE(gate.most_at_once(), gate.slots()) << "more hashes at once than the gate lets through";
}

TEST(FairPeople, MadeUpResetCodesAndKeyPrefixesCostNoHash) {
  ApiHarness api;
  for (int i = 0; i < 8; ++i) {
    const auto from = "10.7.0." + std::to_string(i + 1);
    EXPECT_EQ(api.client()
                  .request("POST", "/api/v1/auth/reset-password-token",
                           R"({"token":"made-up-)" + std::to_string(i) + R"(","new_password":"new-password"})",
                           {{"x-forwarded-for", from}, {"content-type", "application/json"}})
                  .status,
              401);
    EXPECT_EQ(api.client()
                  .get("/api/v1/journals?company_id=default",
                       {{"x-forwarded-for", from}, {"authorization", "Bearer 0000000" + std::to_string(i) + "-made-up"}})
                  .status,
              401);
  }
  EXPECT_EQ(api.state().passwords->most_at_once(), 0u);
  EXPECT_EQ(api.state().key_checks->most_at_once(), 0u);
}

}  // namespace
}  // namespace morvinta
