// Reference rates and the currency list from a fake rate service on
// 127.0.0.1, at the address of the setting fx_rate_service_url.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "currency_world.hpp"
#include "support/loopback_services.hpp"

using namespace morvinta;
using namespace morvinta::currency_test;

namespace {

class FakeFeed {
 public:
  FakeFeed() {
    server_.Get(R"(/v1/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      targets_.push_back(req.target);
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop that comes before the loop runs is lost, and the join would wait forever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeFeed() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::vector<std::string> targets_;
};

struct RateFeed : ::testing::Test {
  harness::LoopbackServicesAllowed loopback;
  CurrencyWorld w;
  FakeFeed feed;
  void SetUp() override { w.api.set_setting("default", "fx_rate_service_url", feed.url() + "/"); }
  HttpResult fetch(const std::string& query = "") {
    return w.send("POST", "/api/v1/currency/fetch" + query, Json(), w.admin);
  }
};

TEST_F(RateFeed, StoresOneOverEachRateWithSixDecimals) {
  feed.answer(200, R"({"amount":1.0,"base":"EUR","date":"2025-01-02","rates":{"USD":1.0823,"JPY":160.5,"X":0,"Y":"2"}})");
  const auto r = fetch();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, (Json{{"status", "fetched"},
                          {"provider", "frankfurter"},
                          {"source", "European Central Bank (ECB)"},
                          {"date", "2025-01-02"},
                          {"rates_saved", 2}})
                        .dump());
  EXPECT_EQ(w.text("SELECT group_concat(from_currency || '>' || to_currency || ' ' || rate || ' ' || date, ', ') "
                   "FROM (SELECT * FROM exchange_rates ORDER BY from_currency)"),
            "JPY>EUR 0.006231 2025-01-02, USD>EUR 0.923958 2025-01-02");
  EXPECT_EQ(feed.targets(),
            std::vector<std::string>{"/v1/latest?base=EUR&symbols=USD%2CGBP%2CCHF%2CSEK%2CDKK%2CNOK%2CPLN%2CCZK%2CJPY%2CCNY"});
}

TEST_F(RateFeed, ADayAndBaseGoIntoTheirOwnPartsOfTheAddress) {
  feed.answer(200, R"({"date":"2025-01-03","rates":{"USD":2}})");
  const auto r = fetch("?date=2025-01-03%2F..%3Fx&base=USD&currencies=USD");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(feed.targets(), std::vector<std::string>{"/v1/2025-01-03%2F..%3Fx?base=USD&symbols=USD"});
  // No date in the answer: the requested text, which the checked write refuses.
  feed.answer(200, R"({"rates":{"USD":2}})");
  const auto latest = fetch();
  EXPECT_EQ(latest.status, 400) << latest.body;
  EXPECT_EQ(body_of(latest)["error_key"], "error.currency.invalid_date");
  EXPECT_EQ(w.text("SELECT group_concat(from_currency || '>' || to_currency || ' ' || rate || ' ' || date) FROM "
                   "exchange_rates"),
            "USD>USD 0.500000 2025-01-03");
}

TEST_F(RateFeed, FailuresOfTheServiceAreImportErrorsAndStoreNothing) {
  const struct {
    int status;
    const char* body;
    const char* message_start;
  } cases[] = {
      {503, R"({"date":"2025-01-02","rates":{"USD":1.1}})", "Provider returned error 503 Service Unavailable: http://"},
      {200, "geen json", "Invalid JSON: "},
      // A rate whose inverse rounds to zero at six places cannot be stored:
      // none of the answer is.
      {200, R"({"date":"2025-01-02","rates":{"USD":1.1,"XXX":5000000}})", nullptr},
  };
  for (const auto& c : cases) {
    feed.answer(c.status, c.body);
    const auto r = fetch();
    EXPECT_EQ(r.status, 400) << r.body;
    const auto j = body_of(r);
    if (c.message_start != nullptr) {
      EXPECT_EQ(j["error_key"], "error.import") << r.body;
      EXPECT_EQ(j["error"].get<std::string>().rfind(c.message_start, 0), 0u) << r.body;
    } else {
      EXPECT_EQ(j["error_key"], "error.currency.invalid_rate") << r.body;
    }
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM exchange_rates"), 0);
  // Nobody listening: the client's own words.
  w.api.set_setting("default", "fx_rate_service_url", "http://127.0.0.1:1");
  const auto down = fetch();
  EXPECT_EQ(body_of(down)["error"].get<std::string>().rfind("Could not fetch rates: ", 0), 0u) << down.body;
  // An unknown provider is refused before any call.
  const auto before = feed.targets().size();
  const auto unknown = fetch("?provider=Frankfurter");
  EXPECT_EQ(body_of(unknown)["error"], "Unknown provider: Frankfurter. Available: frankfurter");
  EXPECT_EQ(feed.targets().size(), before);
}

TEST_F(RateFeed, SyncAddsMissingCurrenciesInactive) {
  feed.answer(200, R"({"EUR":"Euro renamed","USD":"US Dollar","ISK":"Icelandic Krona","THB":"Thai Baht"})");
  const auto r = w.send("POST", "/api/v1/currency/currencies/sync", Json(), w.admin);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, (Json{{"status", "synced"}, {"total_available", 4}, {"added", 2}}).dump());
  EXPECT_EQ(w.text("SELECT name || '|' || symbol || '|' || decimals || '|' || active FROM currencies WHERE code = 'ISK'"),
            "Icelandic Krona|ISK|2|0");
  EXPECT_EQ(w.text("SELECT name FROM currencies WHERE code = 'EUR'"), "Euro");
  EXPECT_EQ(feed.targets().back(), "/v1/currencies");
  feed.answer(200, R"({"ABC":1})");
  const auto bad = w.send("POST", "/api/v1/currency/currencies/sync", Json(), w.admin);
  EXPECT_EQ(body_of(bad)["error_key"], "error.import");
}

TEST_F(RateFeed, TheServiceAddressIsAnInstallationSettingOfTheAdministrator) {
  // A bookkeeper of "default" may save the company's own settings, not this one.
  const std::string clerk = w.api.add_user("clerk", {{"default", "Boekhouder"}}, {"default"});
  const auto r = w.api.client().post_json("/api/v1/settings?company_id=default",
                                          {{"key", "fx_rate_service_url"}, {"value", "http://elders.example"}},
                                          w.api.session_headers(clerk));
  EXPECT_NE(r.status, 200) << r.body;
  EXPECT_EQ(w.text("SELECT value FROM settings WHERE company_id = 'default' AND key = 'fx_rate_service_url'"),
            feed.url() + "/");
}

}  // namespace
