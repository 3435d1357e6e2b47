// The inventory correction, the opening-capital correction and the
// depreciation each book into the stored period that holds their date, in
// a calendar year and in a year from April to March alike.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "report_world.hpp"

namespace morvinta::annual_report_data_test {
namespace {

// Books corrections over HTTP and reads back from the database which fiscal year, period and date
// each one got. YearWorld prepares company acme with a chosen start month, a made year 2026, the
// ledger accounts, one stakeholder and one asset, so that each kind of correction has what it
// needs. A test posts a correction, passes the answer through ok and gives it to booked, which
// turns the stored transaction into one comparable text. The start month has to be set before a
// year is made, because the periods take their dates from it.
struct YearWorld : ReportWorld {
  std::string admin;

  explicit YearWorld(int start_month) {
    admin = api.add_user("admin", {{"default", "Admin"}});
    // January needs no setting, so the calendar cases also cover a company that never chose a
    // start month.
    if (start_month != 1) {
      const auto r = api.client().post_json(
          "/api/v1/settings?company_id=acme",
          {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(start_month)}},
          as(admin));
      EXPECT_EQ(r.status, 200) << r.body;
    }
    const auto made = api.client().request("POST", "/api/v1/periods?company_id=acme&year=2026", "", as(admin));
    EXPECT_EQ(made.status, 200) << made.body;
    using core::AccountType;
    for (const auto& [id, type] : std::vector<std::pair<std::string, AccountType>>{
             {"3000", AccountType::Balance}, {"7000", AccountType::ProfitLoss}, {"1100", AccountType::Balance},
             {"0600", AccountType::Balance}, {"0610", AccountType::Balance}, {"0900", AccountType::Balance},
             {"44400", AccountType::ProfitLoss}, {"00400", AccountType::Balance}}) {
      account("acme", id, "Rekening " + id, type);
    }
    // The capital correction names this stakeholder by id, and 0600 and 0610 must exist as
    // accounts before it is made.
    stakeholder("acme", "sh-a", "Anna", "100", "0600", "0610");
    // Bought the year before, so that the depreciation of 2026 has something to book.
    asset("acme", "A1", "Laptop", std::nullopt, "2025-01-01", "1200.00", 5);
  }

  // "year/period date" of a booking.
  std::string booked(const Json& answer) {
    // An answer without a transaction id is reported here with its full content. The lookup then
    // falls back to id 0, so the caller's comparison fails too instead of an exception ending the
    // test.
    EXPECT_EQ(answer.contains("transaction_id"), true) << answer.dump();
    return text(fmt::format("SELECT fiscal_year || '/' || period_number || ' ' || date FROM transactions WHERE id = {}",
                            answer.value("transaction_id", std::int64_t{0})));
  }
  // Parsing runs with exceptions off: a body that isn't JSON gives a discarded value rather than a
  // throw, after the status check has already shown the body.
  Json ok(const harness::HttpResult& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
  }
};

// Three rules for the date come together here: the inventory correction follows its period, the
// capital correction takes the first day of the year in period 0, and the depreciation takes 31
// December. The period number must then come from the stored periods and not from the calendar
// month.
TEST(CorrectionsInTheirPeriod, EachBooksIntoTheStoredPeriodThatHoldsItsDate) {
  struct Case {
    const char* name;
    int start_month;
    const char* what;  // "inventory", "capital" or "depreciation"
    std::optional<int> period;
    const char* booked;
  };
  // In a year from April, period 1 is April, so period 3 is June and December is 12 - 4 + 1 = 9.
  // That is why the depreciation of 31 December lands in 2026/9 there and in 2026/12 in a calendar
  // year. An inventory correction with one of these period numbers gets the 28th; without a number
  // it gets the last day of the year, 2027-03-31 for the April year.
  const Case cases[] = {
      {"the year end of an April year", 4, "inventory", std::nullopt, "2026/12 2027-03-31"},
      {"its first period, April", 4, "inventory", 1, "2026/1 2026-04-28"},
      {"its third period, June", 4, "inventory", 3, "2026/3 2026-06-28"},
      {"its ninth period, December", 4, "inventory", 9, "2026/9 2026-12-28"},
      {"the opening of an April year", 4, "capital", std::nullopt, "2026/0 2026-04-01"},
      {"31 December of an April year", 4, "depreciation", std::nullopt, "2026/9 2026-12-31"},
      {"a calendar year end", 1, "inventory", std::nullopt, "2026/12 2026-12-31"},
      {"a calendar February", 1, "inventory", 2, "2026/2 2026-02-28"},
      {"a calendar opening", 1, "capital", std::nullopt, "2026/0 2026-01-01"},
      {"a calendar year's depreciation", 1, "depreciation", std::nullopt, "2026/12 2026-12-31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per case, since the start month must be in place before the year is made and
    // earlier bookings would affect the next correction.
    YearWorld w(c.start_month);
    const std::string what = c.what;
    Json answer;
    if (what == "inventory") {
      Json body{{"company_id", "acme"},
                {"fiscal_year", 2026},
                {"voorraad_account_id", "3000"},
                {"kostprijs_account_id", "7000"},
                {"mutation_amount", "100.00"}};
      // Without a period the key is left out altogether, which asks for the year end.
      if (c.period) body["period_number"] = *c.period;
      answer = w.ok(w.post("/capital-mutations/book-voorraadmutation", body));
    } else if (what == "capital") {
      answer = w.ok(w.post("/capital-mutations/book-correction", {{"company_id", "acme"},
                                                                  {"fiscal_year", 2026},
                                                                  {"stakeholder_id", "sh-a"},
                                                                  {"target_opening_balance", "10000"},
                                                                  {"offset_account_id", "0900"}}));
      // The description writes the date as day-month-year without leading zeros, unlike the stored
      // date.
      const std::string day = c.start_month == 4 ? "1-4-2026" : "1-1-2026";
      EXPECT_EQ(w.text(fmt::format("SELECT description FROM transaction_lines WHERE transaction_id = {} AND "
                                   "line_nr = 1",
                                   answer.value("transaction_id", std::int64_t{0}))),
                "Correctie opening " + day);
    } else {
      answer = w.ok(w.post("/fixed-assets/post-depreciation?company_id=acme&year=2026", Json::object()));
      EXPECT_EQ(answer["status"], "posted") << answer.dump();
    }
    EXPECT_EQ(w.booked(answer), c.booked);
  }
}


// The inventory correction dates itself by its period's own days whichever
// comes first, the correction or the making of its year: a July-June year
// and a fifteen-period year, each booked before and after it is made: a
// year not yet made has the periods its plan gives (15 too), and a number
// the year lacks (16) is refused either way.
TEST(CorrectionsInTheirPeriod, TheInventoryCorrectionLiesInItsPeriodsDaysInBothOrders) {
  struct Case {
    std::optional<int> period;
    const char* booked;  // "": 2028's month of the number; "refused"
  };
  struct Company {
    const char* name;
    int start_month;     // of the year made in the world
    int moved_to;        // the start month set after it; 0: none
    int fiscal_year;
    std::vector<Case> cases;
  };
  // The second company has a calendar year 2026 and then moves to April. Its year 2027 bridges the
  // gap from January 2027 to March 2028: twelve months plus three makes fifteen periods. Periods
  // 12 and 15 are expected on their last day, 3 and 14 on the 28th.
  const Company companies[] = {
      {"July to June", 7, 0, 2024,
       {{3, "2024/3 2024-09-28"}, {9, "2024/9 2025-03-28"}, {std::nullopt, "2024/12 2025-06-30"}}},
      {"fifteen periods", 1, 4, 2027,
       {{3, "2027/3 2027-03-28"}, {12, "2027/12 2027-12-31"}, {15, ""}, {14, ""}, {16, "refused"}}},
  };
  for (const auto& company : companies) {
    // Both orders get a world of their own and must give the same dates.
    for (const bool made_first : {false, true}) {
      SCOPED_TRACE(std::string(company.name) + (made_first ? " / made, then booked" : " / booked, then made"));
      YearWorld w(company.start_month);
      if (company.moved_to != 0) {
        w.api.hold_years("acme", {2026});  // so it stands when the start month moves
        const auto r = w.api.client().post_json(
            "/api/v1/settings?company_id=acme",
            {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(company.moved_to)}},
            w.as(w.admin));
        ASSERT_EQ(r.status, 200) << r.body;
      }
      // Called at one of two moments, depending on the order under test. A failed ASSERT leaves
      // only this lambda, not the test around it.
      const auto make = [&] {
        const auto made = w.api.client().request(
            "POST", "/api/v1/periods?company_id=acme&year=" + std::to_string(company.fiscal_year), "", w.as(w.admin));
        ASSERT_EQ(made.status, 200) << made.body;
      };
      if (made_first) make();
      // Remembers what was booked, so that it can be held against the stored periods once the year
      // exists in either order.
      std::vector<std::pair<std::int64_t, std::string>> booked;
      for (const auto& c : company.cases) {
        SCOPED_TRACE(c.period ? *c.period : 0);
        Json body{{"company_id", "acme"},
                  {"fiscal_year", company.fiscal_year},
                  {"voorraad_account_id", "3000"},
                  {"kostprijs_account_id", "7000"},
                  {"mutation_amount", "10.00"}};
        if (c.period) body["period_number"] = *c.period;
        const auto r = w.post("/capital-mutations/book-voorraadmutation", body);
        const std::string expected = c.booked;
        // A refused case needs a period number, because the message quotes it: for 16 it ends in
        // "16/2027". Nothing is booked, so the case stays out of the list.
        if (expected == "refused") {
          ASSERT_EQ(r.status, 400) << r.body;
          EXPECT_EQ(Json::parse(r.body)["error"],
                    fmt::format("Ongeldige periode/datum: {}/{}", *c.period, company.fiscal_year));
          continue;
        }
        const Json answer = w.ok(r);
        // An empty expectation is worked out from the number: 15 - 12 = 3 gives "2027/15
        // 2028-03-31", and 14 gives "2027/14 2028-02-28". The fixed zero before the month suits
        // months of one digit only.
        const std::string want =
            expected.empty() ? fmt::format("{}/{} 2028-0{}-{}", company.fiscal_year, *c.period, *c.period - 12,
                                           *c.period == 15 ? "31" : "28")
                             : expected;
        EXPECT_EQ(w.booked(answer), want);
        booked.emplace_back(answer.value("transaction_id", std::int64_t{0}), want);
      }
      if (!made_first) make();
      // Each lies in the stored period it names, on a day of its own.
      for (const auto& [id, want] : booked) {
        // The join keeps the transaction only if its date lies between the start and end of the
        // stored period with its number. If making the year had given that period other days, no
        // row would come back and the text would differ from the expected one.
        EXPECT_EQ(w.text(fmt::format("SELECT t.fiscal_year || '/' || t.period_number || ' ' || t.date FROM "
                                     "transactions t JOIN fiscal_periods p ON p.company_id = t.company_id AND "
                                     "p.fiscal_year = t.fiscal_year AND p.period_number = t.period_number AND "
                                     "t.date BETWEEN p.start_date AND p.end_date WHERE t.id = {}",
                                     id)),
                  want);
      }
    }
  }
}


// The depreciation books into the memo journal of the settings, which the
// server makes as a chart template would where the company lacks it.
TEST(CorrectionsInTheirPeriod, TheDepreciationMakesTheMemoJournalItBooksInto) {
  YearWorld w(1);
  // Removes the journal if the world has one, so that the journal found afterwards can only come
  // from the depreciation call.
  w.api.exec("DELETE FROM journals WHERE company_id = 'acme' AND id = 'MEMO'");
  const Json answer = w.ok(w.post("/fixed-assets/post-depreciation?company_id=acme&year=2026", Json::object()));
  EXPECT_EQ(answer["status"], "posted") << answer.dump();
  EXPECT_EQ(answer["journal_id"], "MEMO") << answer.dump();
  EXPECT_EQ(w.text("SELECT description || ' ' || journal_type FROM journals WHERE company_id = 'acme' AND id = 'MEMO'"),
            "Memoriaal Memorial");
}

}  // namespace
}  // namespace morvinta::annual_report_data_test
