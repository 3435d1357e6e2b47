// Foreign-currency revaluation through a real server: open items valued at
// the rate of a day, booked once per company, year and period through the
// journal's posting, with receivables and payables on their right sides.
#include <gtest/gtest.h>

#include "currency_world.hpp"
#include "support/books_balance.hpp"

using namespace morvinta;
using namespace morvinta::currency_test;

namespace {

constexpr auto D = core::DebitCredit::Debit;
constexpr auto C = core::DebitCredit::Credit;

struct Revaluation : ::testing::Test {
  CurrencyWorld w;

  void SetUp() override {
    w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
               "('USD', 'EUR', '0.95', '2024-03-01'), ('USD', 'EUR', '0.97', '2024-04-01')");
    // The journal the revaluation books into and the relations of the items.
    w.api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
               "('acme', 'MEMO', 'Memoriaal', 'Memorial'), ('beta', 'MEMO', 'Memoriaal', 'Memorial')");
    w.api.exec("INSERT OR IGNORE INTO relations (company_id, id, name) VALUES ('acme', 'K1', 'Klant'), ('acme', 'L1', 'Leverancier')");
    // The accounts of the differences, as the settings name them.
    for (const std::string company : {"acme", "beta"}) {
      for (const char* account : {"80090", "40090"}) {
        const auto r = w.post("/api/v1/ledger?company_id=" + company,
                              Json{{"company_id", company}, {"id", account}, {"description", "Koersverschillen"},
                                   {"account_type", "ProfitLoss"}},
                              w.admin);
        ASSERT_EQ(r.status, 200) << r.body;
      }
    }
  }
  // An invoice of 1000.00 USD booked at 900.00 EUR.
  void receivable(const std::string& ref = "F1", int period = 2) {
    w.book_foreign("acme", 2024, period, "USD",
                   {{"13000", "1000.00", "900.00", D, ref, "K1"}, {"80000", "1000.00", "900.00", C, "", ""}});
  }
  void payable(const std::string& ref = "I1") {
    w.book_foreign("acme", 2024, 2, "USD",
                   {{"16000", "1000.00", "900.00", C, ref, "L1"}, {"40000", "1000.00", "900.00", D, "", ""}});
  }
  HttpResult preview(const std::string& query) { return w.get("/api/v1/currency/revalue/preview?company_id=acme&" + query); }
  HttpResult apply(const std::string& query) {
    return w.send("POST", "/api/v1/currency/revalue/apply?company_id=acme&" + query);
  }
  std::string lines(std::int64_t id) {
    return w.text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount || ' ' || "
                  "COALESCE(invoice_ref, '-'), ', ') FROM (SELECT * FROM transaction_lines WHERE company_id = 'acme' "
                  "AND transaction_id = " + std::to_string(id) + " ORDER BY line_nr)");
  }
};

TEST_F(Revaluation, AReceivableGainsAndIsBookedInTheBaseCurrency) {
  receivable();
  const auto p = preview("year=2024&period=3");
  ASSERT_EQ(p.status, 200) << p.body;
  EXPECT_EQ(p.body, (Json{{"as_of", "2024-03-31"},
                          {"year", 2024},
                          {"period", 3},
                          {"count", 1},
                          {"total_delta", "50.00"},
                          {"items", {{{"account_id", "13000"},
                                      {"relation_id", "K1"},
                                      {"invoice_ref", "F1"},
                                      {"currency", "USD"},
                                      {"original_amount", "1000.00"},
                                      {"historical_base", "900.00"},
                                      {"current_base", "950.00"},
                                      {"delta", "50.00"}}}}})
                        .dump());
  const auto r = apply("year=2024&period=3");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = body_of(r);
  EXPECT_EQ(j["status"], "posted");
  EXPECT_EQ(j["count"], 1);
  EXPECT_EQ(j["total_gain"], "50.00");
  EXPECT_EQ(j["total_loss"], "0.00");
  const std::int64_t id = j["transaction_id"];
  EXPECT_EQ(lines(id), "13000 Debit 50.00 F1, 80090 Credit 50.00 F1");
  EXPECT_EQ(w.text("SELECT currency || ' ' || journal_id || ' ' || date || ' ' || fiscal_year || '/' || period_number "
                   "FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id)),
            "EUR MEMO 2024-03-31 2024/3");
  EXPECT_EQ(w.text("SELECT description FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id)),
            "Herwaardering vreemde valuta \xE2\x80\x94 periode 3/2024");
  const auto faults = harness::books_balance_faults(w.api, w.api.session_headers(w.admin));
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The journal of the setting fx_journal_id is made with the booking where
// the company lacks it, so that the revaluation names a journal it holds.
TEST_F(Revaluation, TheJournalItBooksIntoIsMadeWhereTheCompanyLacksIt) {
  w.api.exec("DELETE FROM journals WHERE company_id = 'acme' AND id = 'MEMO'");
  receivable();
  const auto r = apply("year=2024&period=3");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.text("SELECT description || ' ' || journal_type FROM journals WHERE company_id = 'acme' AND id = 'MEMO'"),
            "Memoriaal Memorial");
  EXPECT_EQ(w.text("SELECT journal_id FROM transactions WHERE company_id = 'acme' AND id = " +
                   std::to_string(body_of(r)["transaction_id"].get<std::int64_t>())),
            "MEMO");
}

TEST_F(Revaluation, AGrownPayableIsALoss) {
  payable();
  const auto r = apply("year=2024&period=3");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = body_of(r);
  EXPECT_EQ(j["total_gain"], "0.00");
  EXPECT_EQ(j["total_loss"], "50.00");
  EXPECT_EQ(lines(j["transaction_id"]), "16000 Credit 50.00 I1, 40090 Debit 50.00 I1");
}

TEST_F(Revaluation, APeriodIsRevaluedOnceAndLaterPeriodsCountEarlierRevaluations) {
  receivable();
  ASSERT_EQ(apply("year=2024&period=3").status, 200);
  const auto bookings = w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'");
  const auto again = apply("year=2024&period=3");
  EXPECT_EQ(again.status, 409) << again.body;
  EXPECT_EQ(body_of(again)["error_key"], "error.already_exists");
  EXPECT_EQ(body_of(again)["error_params"], (Json{{"entity", "Revaluation"}, {"id", "2024/3"}}));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), bookings);
  // April's rate 0.97: the base value is 950.00 now, not 900.00.
  const auto p = body_of(preview("year=2024&period=4"));
  EXPECT_EQ(p["items"][0]["historical_base"], "950.00");
  EXPECT_EQ(p["items"][0]["delta"], "20.00");
  const auto r = apply("year=2024&period=4");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r)["total_gain"], "20.00");
  // Another company's periods are its own.
  w.book_foreign("beta", 2024, 2, "USD", {{"13000", "10.00", "9.00", D, "B1", ""}, {"80000", "10.00", "9.00", C, "", ""}});
  EXPECT_EQ(w.send("POST", "/api/v1/currency/revalue/apply?company_id=beta&year=2024&period=3", Json(), w.admin).status,
            200);
  // Deleting the booking of a revaluation frees its period.
  const std::int64_t april = body_of(r)["transaction_id"];
  w.api.exec("DELETE FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(april));
  EXPECT_EQ(body_of(preview("year=2024&period=4"))["items"][0]["delta"], "20.00");
  EXPECT_EQ(apply("year=2024&period=4").status, 200);
}

// Figures whose exact values have fewer than two decimals (amounts booked
// without cents, a rate of one decimal) are answered and booked in cents.
TEST_F(Revaluation, FiguresInTheBaseCurrencyAreInCents) {
  EXPECT_EQ(body_of(preview("year=2024&period=3"))["total_delta"], "0.00");
  w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
             "('GBP', 'EUR', '1.2', '2024-03-01'), ('CHF', 'EUR', '1.1', '2024-03-01')");
  w.book_foreign("acme", 2024, 2, "GBP", {{"13000", "500", "550.5", D, "F7", ""}, {"80000", "500", "550.5", C, "", ""}});
  w.book_foreign("acme", 2024, 2, "CHF", {{"16000", "100", "90", C, "I7", ""}, {"40000", "100", "90", D, "", ""}});
  const auto p = body_of(preview("year=2024&period=3"));
  ASSERT_EQ(p["count"], 2) << p.dump();
  const struct {
    const char* original, *historical, *current, *delta;
  } items[] = {{"500", "550.50", "600.00", "49.50"}, {"100", "90.00", "110.00", "20.00"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& item = p["items"][i];
    EXPECT_EQ(item["original_amount"], items[i].original) << item.dump();
    EXPECT_EQ(item["historical_base"], items[i].historical) << item.dump();
    EXPECT_EQ(item["current_base"], items[i].current) << item.dump();
    EXPECT_EQ(item["delta"], items[i].delta) << item.dump();
  }
  EXPECT_EQ(p["total_delta"], "69.50");
  const auto r = apply("year=2024&period=3");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = body_of(r);
  EXPECT_EQ(j["total_gain"], "49.50");
  EXPECT_EQ(j["total_loss"], "20.00");
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || amount || ' ' || base_amount, ', ') FROM (SELECT * FROM "
                   "transaction_lines WHERE company_id = 'acme' AND transaction_id = " +
                   std::to_string(j["transaction_id"].get<std::int64_t>()) + " ORDER BY line_nr)"),
            "13000 49.50 49.50, 80090 49.50 49.50, 16000 20.00 20.00, 40090 20.00 20.00");
  const auto faults = harness::books_balance_faults(w.api, w.api.session_headers(w.admin));
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST_F(Revaluation, RefusalsLeaveTheBooksAsTheyWere) {
  receivable();
  w.api.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
             "status) VALUES ('acme', 2024, 3, 'Maart', '2024-03-01', '2024-03-31', 'Closed')");
  const auto bookings = w.count("SELECT COUNT(*) FROM transactions");
  const auto closed = apply("year=2024&period=3");
  EXPECT_EQ(closed.status, 403) << closed.body;
  const struct {
    const char* query;
    int status;
    const char* key;
  } cases[] = {
      {"year=2024&period=13", 400, "error.invalid_period"},
      {"year=2024&period=0", 400, "error.invalid_period"},
      {"year=2024&period=3&as_of=31-03-2024", 400, "error.validation"},
      {"year=2024&period=13&as_of=nope", 400, "error.validation"},
  };
  for (const auto& c : cases) {
    const auto r = apply(c.query);
    EXPECT_EQ(r.status, c.status) << c.query << " " << r.body;
    EXPECT_EQ(body_of(r)["error_key"], c.key) << c.query;
  }
  EXPECT_EQ(body_of(apply("year=2024&period=13"))["error_params"], (Json{{"period", "13"}}));
  EXPECT_EQ(body_of(preview("year=2024&period=13"))["error_key"], "error.invalid_period");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), bookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fx_revaluations"), 0);
  // Booking needs the right to book in the company.
  w.api.exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key = 'booking.create'");
  const auto denied = apply("year=2024&period=4");
  EXPECT_EQ(body_of(denied)["error_key"], "error.permission_denied") << denied.body;
}

// A difference is never booked on an account the chart lacks: the trial
// balance, which sums by the chart's accounts, would no longer balance.
TEST_F(Revaluation, AnAccountOfTheDifferencesTheChartLacksIsRefusedByName) {
  receivable();
  ASSERT_EQ(w.post("/api/v1/settings?company_id=acme", Json{{"key", "fx_gain_account"}, {"value", "80095"}}).status, 200);
  const auto bookings = w.count("SELECT COUNT(*) FROM transactions");
  const auto r = apply("year=2024&period=3");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(body_of(r)["error_key"], "error.currency.invalid_account") << r.body;
  EXPECT_EQ(body_of(r)["error_params"], (Json{{"account", "80095"}})) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), bookings);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fx_revaluations"), 0);
}

TEST_F(Revaluation, UnusableRatesLeaveTheItemOutInsteadOfValuingItAtZero) {
  receivable("F1");
  w.book_foreign("acme", 2024, 2, "CHF", {{"13000", "500.00", "450.00", D, "F2", ""}, {"80000", "500.00", "450.00", C, "", ""}});
  w.book_foreign("acme", 2024, 2, "GBP", {{"13000", "100.00", "110.00", D, "F3", ""}, {"80000", "100.00", "110.00", C, "", ""}});
  w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
             "('CHF', 'EUR', 'abc', '2024-03-01'), ('EUR', 'GBP', '0.8', '2024-03-01')");
  const auto p = body_of(preview("year=2024&period=3"));
  ASSERT_EQ(p["count"], 2) << p.dump();
  EXPECT_EQ(p["items"][1]["invoice_ref"], "F3");
  EXPECT_EQ(p["items"][1]["current_base"], "125.00");
  EXPECT_EQ(p["items"][1]["delta"], "15.00");
}

// The items revalued are the open items as the trial balance holds them: a
// year with an opening of its own starts there, so an invoice of the year
// before that the opening does not carry is no longer an item; a booking
// held for approval is none yet.
TEST_F(Revaluation, TheItemsAreTheOpenItemsTheBooksHoldAsTheYearBegan) {
  receivable("F1");
  receivable("F2");
  const std::int64_t held = w.book_foreign(
      "acme", 2024, 2, "USD", {{"13000", "300.00", "270.00", D, "F3", "K1"}, {"80000", "300.00", "270.00", C, "", ""}});
  w.api.exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = " + std::to_string(held));
  const auto in_2024 = body_of(preview("year=2024&period=3"));
  ASSERT_EQ(in_2024["count"], 2) << in_2024.dump();
  EXPECT_EQ(in_2024["items"][0]["invoice_ref"], "F1");
  EXPECT_EQ(in_2024["items"][1]["invoice_ref"], "F2");

  // 2025's opening, typed in, carries F1 alone at its value of the year's
  // start; F2 was settled outside these books.
  core::Transaction opening;
  opening.company_id = "acme";
  opening.journal_id = "MEMO";
  opening.description = "Beginbalans 2025";
  opening.fiscal_year = 2025;
  opening.period_number = 0;
  opening.date = *core::Date::from_ymd(2025, 1, 1);
  opening.currency = "USD";
  for (const auto& [nr, account, base, side, ref, relation] :
       {std::tuple{1, "13000", "950.00", D, "F1", "K1"}, std::tuple{2, "20000", "950.00", C, "", ""}}) {
    core::TransactionLine line;
    line.line_nr = nr;
    line.account_id = account;
    line.effective_date = opening.date;
    line.description = "beginbalans";
    line.amount = core::Decimal::parse("1000.00");
    line.base_amount = core::Decimal::parse(base);
    line.debit_credit = side;
    if (*ref != '\0') line.invoice_ref = ref;
    if (*relation != '\0') line.relation_id = relation;
    opening.lines.push_back(line);
  }
  storage::insert_transaction(w.api.pool(), opening);

  const auto p = preview("year=2025&period=1");
  ASSERT_EQ(p.status, 200) << p.body;
  const auto j = body_of(p);
  ASSERT_EQ(j["count"], 1) << j.dump();
  EXPECT_EQ(j["items"][0]["invoice_ref"], "F1");
  EXPECT_EQ(j["items"][0]["original_amount"], "1000.00");
  EXPECT_EQ(j["items"][0]["historical_base"], "950.00");
  EXPECT_EQ(j["items"][0]["current_base"], "970.00");
  EXPECT_EQ(j["total_delta"], "20.00");
}

}  // namespace

namespace {

// An as-of day after its period: the revaluation of period 12 of 2024 with
// as_of 2025-01-15 lies in period 12 of 2024, dated 15 January 2025, taken
// alike before and after 2024 and 2025 are made, and kept there by their
// making.
TEST_F(Revaluation, AnAsOfDayAfterItsPeriodIsTakenBeforeAndAfterItsYearsAreMade) {
  w.api.exec("INSERT OR IGNORE INTO relations (company_id, id, name) VALUES ('beta', 'K1', 'Klant')");
  const auto make = [&](const std::string& company, int year) {
    const auto r =
        w.send("POST", "/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year), Json(), w.admin);
    ASSERT_EQ(r.status, 200) << r.body;
  };
  for (const std::string company : {"acme", "beta"}) {
    SCOPED_TRACE(company);
    const bool made_first = company == "beta";
    if (made_first) {
      make(company, 2024);
      make(company, 2025);
    }
    w.book_foreign(company, 2024, 2, "USD",
                   {{"13000", "1000.00", "900.00", D, "F1", "K1"}, {"80000", "1000.00", "900.00", C, "", ""}});
    const auto r = w.send("POST", "/api/v1/currency/revalue/apply?company_id=" + company +
                                      "&year=2024&period=12&as_of=2025-01-15",
                          Json(), w.admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t id = body_of(r)["transaction_id"];
    const std::string where = "SELECT date || ' ' || fiscal_year || '/' || period_number FROM transactions WHERE "
                              "company_id = '" + company + "' AND id = " + std::to_string(id);
    EXPECT_EQ(w.text(where), "2025-01-15 2024/12");
    if (!made_first) {
      make(company, 2024);
      make(company, 2025);
    }
    EXPECT_EQ(w.text(where), "2025-01-15 2024/12");
  }
}

}  // namespace
