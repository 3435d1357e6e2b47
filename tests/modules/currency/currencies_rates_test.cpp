// Currencies and exchange rates through a real server: writes are the
// installation's settings, every rate write is checked, and the one rate
// look-up treats unreadable and zero rates as missing.
#include <gtest/gtest.h>

#include "currency_world.hpp"

using namespace morvinta;
using namespace morvinta::currency_test;

namespace {

Json rate(const std::string& from, const std::string& value, const std::string& date) {
  return Json{{"from_currency", from}, {"rate", value}, {"date", date}};
}

TEST(CurrencyRoutes, WritesNeedTheInstallationsSettingsRightReadsStayOpen) {
  CurrencyWorld w;
  const std::string owner = w.api.add_user("owner", {{"acme", "Admin"}}, {"acme"});
  struct Write {
    std::string method, path;
    Json body;
  };
  const std::vector<Write> writes{
      {"POST", "/api/v1/currency/rates", rate("USD", "0.95", "2024-03-01")},
      {"POST", "/api/v1/currency/currencies", Json{{"code", "XBT"}, {"name", "Bitcoin"}}},
      {"POST", "/api/v1/currency/currencies/toggle", Json{{"code", "USD"}, {"active", false}}},
      {"DELETE", "/api/v1/currency/currencies/delete?code=USD", Json()},
      {"POST", "/api/v1/currency/fetch", Json()},
      {"POST", "/api/v1/currency/currencies/sync", Json()},
  };
  const std::string before = w.text("SELECT group_concat(code || active) FROM currencies");
  for (const auto& who : {w.keeper, owner}) {
    for (const auto& write : writes) {
      const auto r = w.send(write.method, write.path, write.body, who);
      EXPECT_EQ(r.status, 400) << write.path << " " << r.body;
      EXPECT_EQ(body_of(r)["error_key"], "error.permission_denied") << write.path;
    }
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM exchange_rates"), 0);
  EXPECT_EQ(w.text("SELECT group_concat(code || active) FROM currencies"), before);
  for (const std::string path : {"/api/v1/currency/currencies", "/api/v1/currency/rates",
                                 "/api/v1/currency/providers", "/api/v1/currency/convert?amount=5&from=EUR"}) {
    EXPECT_EQ(w.get(path).status, 200) << path;
  }
  EXPECT_EQ(w.send("POST", "/api/v1/currency/rates", rate("USD", "0.95", "2024-03-01"), w.admin).status, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM exchange_rates"), 1);
}

TEST(CurrencyRoutes, EveryRateWriteIsChecked) {
  CurrencyWorld w;
  const struct {
    const char* rate;
    const char* date;
    const char* key;  // nullptr: stored
  } cases[] = {
      {"abc", "2024-03-01", "error.currency.invalid_rate"},   {"0", "2024-03-01", "error.currency.invalid_rate"},
      {"-1.5", "2024-03-01", "error.currency.invalid_rate"},  {"0.000", "2024-03-01", "error.currency.invalid_rate"},
      {"", "2024-03-01", "error.currency.invalid_rate"},      {"1,08", "2024-03-01", "error.currency.invalid_rate"},
      {"1.08", "2024-3-1", "error.currency.invalid_date"},    {"1.08", "31-03-2024", "error.currency.invalid_date"},
      {"1.08", "2024-02-30", "error.currency.invalid_date"},  {"1.08", "", "error.currency.invalid_date"},
      {"1.0850", "2024-03-01", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = w.send("POST", "/api/v1/currency/rates", rate("USD", c.rate, c.date), w.admin);
    if (c.key == nullptr) {
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(body_of(r), (Json{{"status", "saved"}}));
    } else {
      EXPECT_EQ(r.status, 400) << c.rate << " " << c.date;
      EXPECT_EQ(body_of(r)["error_key"], c.key) << c.rate << " " << c.date;
    }
  }
  EXPECT_EQ(w.text("SELECT rate || ' ' || to_currency || ' ' || date FROM exchange_rates"), "1.0850 EUR 2024-03-01");
  // The same pair and date again: one row, the new rate.
  EXPECT_EQ(w.send("POST", "/api/v1/currency/rates", rate("USD", "1.09", "2024-03-01"), w.admin).status, 200);
  EXPECT_EQ(w.text("SELECT group_concat(rate) FROM exchange_rates"), "1.09");
}

TEST(CurrencyRoutes, ConversionAtTheLatestUsableRate) {
  CurrencyWorld w;
  w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
             "('USD', 'EUR', '1.0850', '2024-03-01'), ('USD', 'EUR', '2.0', '2024-07-01'), "
             "('GBP', 'EUR', '0.92', '2024-01-01'), ('CHF', 'EUR', 'abc', '2024-01-01'), "
             "('EUR', 'JPY', '0', '2024-01-01'), ('NOK', 'EUR', '0', '2024-01-01'), ('EUR', 'NOK', '0.08', '2024-01-01')");
  const struct {
    const char* query;
    Json answer;  // null: 404
  } cases[] = {
      {"amount=100&from=USD&date=2024-06-30", {{"amount", "100"}, {"rate", "1.0850"}, {"converted", "108.5000"}}},
      {"amount=0100&from=USD&date=2024-03-01", {{"amount", "100"}, {"rate", "1.0850"}, {"converted", "108.5000"}}},
      {"amount=100&from=USD", {{"amount", "100"}, {"rate", "2.0"}, {"converted", "200.0"}}},
      {"amount=100&from=EUR&to=GBP", {{"amount", "100"}, {"rate", "1.086957"}, {"converted", "108.695652"}}},
      {"amount=100&from=USD&to=USD", {{"amount", "100"}, {"rate", "1"}, {"converted", "100"}}},
      // A zero direct rate is no rate: the reverse pair answers.
      {"amount=100&from=NOK", {{"amount", "100"}, {"rate", "12.5"}, {"converted", "1250.0"}}},
      {"amount=100&from=USD&to=GBP", nullptr},
      {"amount=100&from=CHF", nullptr},
      {"amount=100&from=EUR&to=JPY", nullptr},
      {"amount=100&from=USD&date=2024-02-29", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = w.get(std::string("/api/v1/currency/convert?") + c.query);
    if (c.answer.is_null()) {
      EXPECT_EQ(r.status, 404) << c.query << " " << r.body;
      EXPECT_EQ(body_of(r)["error_key"], "error.not_found") << c.query;
    } else {
      EXPECT_EQ(r.status, 200) << c.query << " " << r.body;
      EXPECT_EQ(r.body, c.answer.dump()) << c.query;
    }
  }
  const auto missing = w.get("/api/v1/currency/convert?amount=100&from=USD&to=GBP");
  EXPECT_EQ(body_of(missing)["error"], "Exchange rate 'USD -> GBP' not found");
  EXPECT_EQ(body_of(missing)["error_params"], (Json{{"entity", "Exchange rate"}, {"id", "USD -> GBP"}}));
  const auto comma = w.get("/api/v1/currency/convert?amount=12,50&from=USD");
  EXPECT_EQ(comma.status, 400);
  EXPECT_EQ(body_of(comma)["error"].get<std::string>().rfind("Invalid amount: ", 0), 0u) << comma.body;
}

TEST(CurrencyRoutes, CurrencyListMaintenance) {
  CurrencyWorld w;
  const auto saved = w.send("POST", "/api/v1/currency/currencies", {{"code", " usd "}, {"name", "Dollar"}}, w.admin);
  EXPECT_EQ(saved.body, (Json{{"status", "saved"}, {"code", "USD"}}).dump());
  EXPECT_EQ(w.text("SELECT symbol || '|' || decimals || '|' || active FROM currencies WHERE code = 'USD'"), "|2|1");
  for (const char* code : {"US", "USDX", "US D"}) {
    const auto r = w.send("POST", "/api/v1/currency/currencies", {{"code", code}, {"name", "x"}}, w.admin);
    EXPECT_EQ(body_of(r)["error_key"], "error.currency.invalid_code") << code;
  }
  const auto toggled = w.send("POST", "/api/v1/currency/currencies/toggle", {{"code", "USD"}, {"active", false}}, w.admin);
  EXPECT_EQ(toggled.body, (Json{{"status", "updated"}, {"code", "USD"}, {"active", false}}).dump());
  EXPECT_EQ(w.text("SELECT active FROM currencies WHERE code = 'USD'"), "0");
  const auto base = w.send("DELETE", "/api/v1/currency/currencies/delete?code=EUR", Json(), w.admin);
  EXPECT_EQ(body_of(base)["error_key"], "error.currency.cannot_delete_base");
  EXPECT_EQ(w.send("DELETE", "/api/v1/currency/currencies/delete?code=USD", Json(), w.admin).status, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM currencies WHERE code IN ('USD', 'EUR')"), 1);
  const auto list = body_of(w.get("/api/v1/currency/currencies"));
  EXPECT_EQ(list["items"][0], (Json{{"code", "AUD"}, {"name", "Australian Dollar"}, {"symbol", "A$"},
                                    {"decimals", 2}, {"active", true}}));
}

}  // namespace
