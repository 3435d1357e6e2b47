// The inventory correction, the opening-capital correction and the
// depreciation each book into the stored period that holds their date, in
// a calendar year and in a year from April to March alike.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "report_world.hpp"

namespace morvinta::annual_report_data_test {
namespace {

struct YearWorld : ReportWorld {
  std::string admin;

  explicit YearWorld(int start_month) {
    admin = api.add_user("admin", {{"default", "Admin"}});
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
    stakeholder("acme", "sh-a", "Anna", "100", "0600", "0610");
    asset("acme", "A1", "Laptop", std::nullopt, "2025-01-01", "1200.00", 5);
  }

  // "year/period date" of a booking.
  std::string booked(const Json& answer) {
    EXPECT_EQ(answer.contains("transaction_id"), true) << answer.dump();
    return text(fmt::format("SELECT fiscal_year || '/' || period_number || ' ' || date FROM transactions WHERE id = {}",
                            answer.value("transaction_id", std::int64_t{0})));
  }
  Json ok(const harness::HttpResult& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
  }
};

TEST(CorrectionsInTheirPeriod, EachBooksIntoTheStoredPeriodThatHoldsItsDate) {
  struct Case {
    const char* name;
    int start_month;
    const char* what;  // "inventory", "capital" or "depreciation"
    std::optional<int> period;
    const char* booked;
  };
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
    YearWorld w(c.start_month);
    const std::string what = c.what;
    Json answer;
    if (what == "inventory") {
      Json body{{"company_id", "acme"},
                {"fiscal_year", 2026},
                {"voorraad_account_id", "3000"},
                {"kostprijs_account_id", "7000"},
                {"mutation_amount", "100.00"}};
      if (c.period) body["period_number"] = *c.period;
      answer = w.ok(w.post("/capital-mutations/book-voorraadmutation", body));
    } else if (what == "capital") {
      answer = w.ok(w.post("/capital-mutations/book-correction", {{"company_id", "acme"},
                                                                  {"fiscal_year", 2026},
                                                                  {"stakeholder_id", "sh-a"},
                                                                  {"target_opening_balance", "10000"},
                                                                  {"offset_account_id", "0900"}}));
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


// The depreciation books into the memo journal of the settings, which the
// server makes as a chart template would where the company lacks it.
TEST(CorrectionsInTheirPeriod, TheDepreciationMakesTheMemoJournalItBooksInto) {
  YearWorld w(1);
  w.api.exec("DELETE FROM journals WHERE company_id = 'acme' AND id = 'MEMO'");
  const Json answer = w.ok(w.post("/fixed-assets/post-depreciation?company_id=acme&year=2026", Json::object()));
  EXPECT_EQ(answer["status"], "posted") << answer.dump();
  EXPECT_EQ(answer["journal_id"], "MEMO") << answer.dump();
  EXPECT_EQ(w.text("SELECT description || ' ' || journal_type FROM journals WHERE company_id = 'acme' AND id = 'MEMO'"),
            "Memoriaal Memorial");
}

}  // namespace
}  // namespace morvinta::annual_report_data_test
