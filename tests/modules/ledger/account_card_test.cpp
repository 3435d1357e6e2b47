// An account's card (GET /ledger/entries) through a real server: it lists
// the lines its balance (GET /ledger/balance) counts, so that the card's
// debits less its credits are the balance, for every account and year,
// after a close, a reopen and a second close (the year-end closing booking
// is on neither); and its pages, whichever index serves them, follow one
// order, date, then booking number, then line number, with one total.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

constexpr auto D = core::DebitCredit::Debit;
constexpr auto C = core::DebitCredit::Credit;

struct AccountCardWorld {
  ApiHarness api;
  std::string admin, clerk;
  AccountCardWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
    api.apply_chart("acme", clerk);
  }
  HeaderList as(const std::string& user) { return api.session_headers(user); }
  Json get(const std::string& path) {
    const auto r = api.client().get(path, as(clerk));
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  Json post(const std::string& path, const std::string& who) {
    const auto r = api.client().request("POST", path, "", as(who));
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  std::int64_t book(int year, std::uint8_t period, const core::Date& date, const std::string& description,
                    std::vector<std::tuple<std::string, std::string, core::DebitCredit>> lines) {
    core::Transaction t;
    t.company_id = "acme";
    t.journal_id = "MEMO";
    t.description = description;
    t.period_number = period;
    t.fiscal_year = year;
    t.date = date;
    std::int64_t nr = 0;
    for (auto& [account, amount, side] : lines) {
      core::TransactionLine l;
      l.line_nr = ++nr;
      l.account_id = account;
      l.effective_date = date;
      l.description = description + " " + std::to_string(nr);
      l.amount = core::Decimal::parse(amount);
      l.debit_credit = side;
      t.lines.push_back(l);
    }
    return storage::insert_transaction(api.pool(), t);
  }
  std::int64_t book(int year, std::uint8_t period, const std::string& description,
                    std::vector<std::tuple<std::string, std::string, core::DebitCredit>> lines) {
    return book(year, period, *core::Date::from_ymd(year, period == 0 ? 1 : period, 15), description,
                std::move(lines));
  }
  std::string card_url(const std::string& account, int year) {
    return "/api/v1/ledger/entries?company_id=acme&id=" + account + "&fiscal_year=" + std::to_string(year);
  }
  // The whole card in one page.
  Json card(const std::string& account, int year) { return get(card_url(account, year) + "&per_page=100000"); }
  std::string balance(const std::string& account, int year) {
    return get("/api/v1/ledger/balance?company_id=acme&id=" + account + "&fiscal_year=" + std::to_string(year))
        ["balance"];
  }
  // The chart's accounts.
  std::vector<std::string> accounts() {
    std::vector<std::string> out;
    const Json chart = get("/api/v1/ledger?company_id=acme&per_page=10000");
    for (const auto& a : chart["items"]) out.push_back(a["id"]);
    EXPECT_GT(out.size(), 20u) << chart.dump();
    return out;
  }
};

// What the card says the balance is: the balance carried into the year
// and its lines.
core::Decimal card_balance(const Json& card) {
  core::Decimal sum = core::Decimal::parse(card["carried_balance"].get<std::string>());
  for (const auto& e : card["items"]) {
    const auto amount = core::Decimal::parse(e["amount"].get<std::string>());
    sum += e["debit_credit"] == "Debit" ? amount : -amount;
  }
  return sum;
}

// Every account's card of 2024 and 2025 against its balance: equal sums,
// the total the number of lines listed, the closing booking not among them.
void expect_cards_agree(AccountCardWorld& w, const std::string& when, std::int64_t closing_booking) {
  SCOPED_TRACE(when);
  for (const int year : {2024, 2025}) {
    for (const auto& account : w.accounts()) {
      const Json card = w.card(account, year);
      ASSERT_TRUE(card["items"].is_array()) << card.dump();
      EXPECT_EQ(card_balance(card), core::Decimal::parse(w.balance(account, year)))
          << account << " in " << year << ": " << card.dump();
      EXPECT_EQ(card["total"], card["items"].size()) << account << " in " << year;
      for (const auto& e : card["items"]) EXPECT_NE(e["transaction_id"], closing_booking) << e.dump();
    }
  }
}

}  // namespace

TEST(AccountCard, EveryCardAgreesWithItsBalanceAfterACloseAReopenAndACloseAgain) {
  AccountCardWorld w;
  // The year's periods, so that the close closes them and the reopen opens them.
  const auto periods =
      w.api.client().post_json("/api/v1/periods?company_id=acme&year=2024", Json::object(), w.as(w.clerk));
  ASSERT_EQ(periods.status, 200) << periods.body;
  w.book(2024, 1, "Storting", {{"11000", "500.00", D}, {"20000", "500.00", C}});
  w.book(2024, 3, "Verkoop", {{"11000", "121.00", D}, {"80000", "100.00", C}, {"15010", "21.00", C}});
  w.book(2025, 2, "Verkoop 2025", {{"11000", "60.50", D}, {"80000", "50.00", C}, {"15010", "10.50", C}});
  expect_cards_agree(w, "before the close", 0);

  const Json closed = w.post("/api/v1/yearend/2024/close?company_id=acme", w.clerk);
  ASSERT_EQ(closed["status"], "closed") << closed.dump();
  const std::int64_t closing = closed["result_booking_id"];
  // The revenue stays on its account for 2024 and the result account holds
  // nothing in 2024: the card shows neither the clearing nor its result.
  EXPECT_EQ(w.balance("80000", 2024), "-100.00");
  EXPECT_EQ(card_balance(w.card("80000", 2024)).to_string(), "-100.00");
  EXPECT_EQ(w.card("80000", 2024)["total"], 1);
  EXPECT_EQ(w.card("99997", 2024)["items"], Json::array());
  EXPECT_EQ(w.card("99997", 2024)["total"], 0);
  EXPECT_EQ(core::Decimal::parse(w.balance("99997", 2024)), core::Decimal());
  expect_cards_agree(w, "after the close", closing);

  const Json reopened = w.post("/api/v1/yearend/2024/reopen?company_id=acme", w.admin);
  ASSERT_EQ(reopened["status"], "reopened") << reopened.dump();
  expect_cards_agree(w, "after the reopen", closing);

  w.book(2024, 6, "Verkoop na heropenen", {{"11000", "24.20", D}, {"80000", "20.00", C}, {"15010", "4.20", C}});
  const Json again = w.post("/api/v1/yearend/2024/close?company_id=acme", w.clerk);
  ASSERT_EQ(again["status"], "closed") << again.dump();
  EXPECT_EQ(card_balance(w.card("80000", 2024)).to_string(), "-120.00");
  expect_cards_agree(w, "after closing again", again["result_booking_id"]);
}

TEST(AccountCard, PagesFollowOneOrderWithOneTotal) {
  AccountCardWorld w;
  // Numbered against the order of their dates, two lines on the bank in
  // some, bookings sharing a date; a held booking and one of 2025 dated in
  // 2024 are not on 2024's card. A late booking of 2024, numbered after
  // 2025's, is.
  const auto day = [](int month, int d) { return *core::Date::from_ymd(2024, month, d); };
  std::int64_t n = 0;
  for (const int month : {5, 2, 9, 2, 12, 1, 7, 2, 5, 11}) {
    ++n;
    if (n % 3 == 0) {
      w.book(2024, static_cast<std::uint8_t>(month), day(month, 10), "Twee regels " + std::to_string(n),
             {{"11000", "7.00", C}, {"40000", "10.00", D}, {"11000", "3.00", C}});
    } else {
      w.book(2024, static_cast<std::uint8_t>(month), day(month, 10), "Ontvangst " + std::to_string(n),
             {{"11000", std::to_string(n) + ".00", D}, {"80000", std::to_string(n) + ".00", C}});
    }
  }
  const auto held = w.book(2024, 4, day(4, 1), "Wacht", {{"11000", "50.00", D}, {"80000", "50.00", C}});
  w.api.exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = " + std::to_string(held));
  w.book(2025, 1, day(12, 30), "Boekjaar 2025", {{"11000", "8.00", D}, {"80000", "8.00", C}});
  w.book(2025, 3, "Maart 2025", {{"11000", "9.00", D}, {"80000", "9.00", C}});
  w.book(2024, 12, day(12, 31), "Laat", {{"11000", "1.00", D}, {"80000", "1.00", C}});
  w.book(2024, 8, day(8, 1), "Rente", {{"48000", "2.00", D}, {"11000", "2.00", C}});

  for (const std::string account : {"11000", "80000", "48000", "40000"}) {
    SCOPED_TRACE(account);
    const Json whole = w.card(account, 2024);
    const Json& lines = whole["items"];
    ASSERT_TRUE(lines.is_array()) << whole.dump();
    EXPECT_EQ(whole["total"], lines.size());
    EXPECT_EQ(card_balance(whole), core::Decimal::parse(w.balance(account, 2024)));
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto key = [](const Json& e) {
        return std::tuple(e["date"].get<std::string>(), e["transaction_id"].get<std::int64_t>(),
                          e["line_nr"].get<std::int64_t>());
      };
      EXPECT_LT(key(lines[i - 1]), key(lines[i])) << lines[i - 1].dump() << " then " << lines[i].dump();
    }
    for (const auto& e : lines) {
      EXPECT_NE(e["transaction_id"], held);
      EXPECT_EQ(e["date"].get<std::string>().substr(0, 4), "2024") << e.dump();
    }
    // Page by page, of several sizes: the same lines in the same order, the
    // same total on every page, and an empty page after the last.
    for (const std::size_t per_page : {1u, 2u, 3u, 5u}) {
      Json paged = Json::array();
      for (std::size_t page = 1;; ++page) {
        const Json p =
            w.get(w.card_url(account, 2024) + "&page=" + std::to_string(page) + "&per_page=" + std::to_string(per_page));
        EXPECT_EQ(p["total"], whole["total"]) << "page " << page;
        EXPECT_EQ(p["page"], page);
        EXPECT_EQ(p["per_page"], per_page);
        if (p["items"].empty()) break;
        EXPECT_LE(p["items"].size(), per_page);
        for (const auto& e : p["items"]) paged.push_back(e);
        ASSERT_LT(page, 100u);
      }
      EXPECT_EQ(paged, lines) << "per page " << per_page;
    }
  }
  const Json bank = w.card("11000", 2024);
  EXPECT_EQ(bank["total"], 15);  // seven single lines, three bookings of two, the late one and the interest
  EXPECT_EQ(bank["items"][0]["date"], "2024-01-10");
  EXPECT_EQ(bank["items"][bank["items"].size() - 1]["tx_description"], "Laat");

  // A year without bookings, and an account without lines.
  EXPECT_EQ(w.get(w.card_url("11000", 2023))["total"], 0);
  EXPECT_EQ(w.get(w.card_url("11000", 2023))["items"], Json::array());
  EXPECT_EQ(w.get(w.card_url("13000", 2024))["total"], 0);
  EXPECT_EQ(w.get(w.card_url("13000", 2024) + "&page=0")["items"], Json::array());
}
