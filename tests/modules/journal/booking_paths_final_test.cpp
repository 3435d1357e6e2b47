// A closed year and a filed VAT return are final: no later making adds a
// period to a closed year or changes its figures, and a change of the start
// month that would move a booking out of or into a filed return, or leave a
// named booking in a period its year can no longer have, is refused naming
// it and changes nothing. Through the real server.
#include <gtest/gtest.h>

#include "booking_paths_routes.hpp"

namespace morvinta::journal_test {
namespace {

HttpResult make_final_year(PathsWorld& w, const std::string& company, int year) {
  return w.api.client().request("POST", "/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year),
                                "", w.api.session_headers(w.admin));
}

HttpResult quick_final(PathsWorld& w, const std::string& company, const std::string& date, const std::string& amount) {
  return w.send("POST", "/api/v1/transactions/quick-book?company_id=" + company,
                {{"company_id", company},
                 {"kind", "income"},
                 {"amount_inc_vat", amount},
                 {"vat_rate", 0},
                 {"date", date},
                 {"category_account_id", "80000"},
                 {"payment_account_id", "11000"}});
}

HttpResult set_start_month(PathsWorld& w, const std::string& company, int month) {
  return w.send("POST", "/api/v1/settings?company_id=" + company,
                {{"company_id", company}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
}

std::string periods_of(PathsWorld& w, const std::string& company, int year) {
  return w.text("SELECT group_concat(p, '; ') FROM (SELECT period_number || ' ' || start_date || '..' || end_date || "
                "' ' || status AS p FROM fiscal_periods WHERE company_id = '" + company + "' AND fiscal_year = " +
                std::to_string(year) + " ORDER BY period_number)");
}

TEST(BookingPathsFinal, AClosedYearGainsNoPeriodAndKeepsItsFigures) {
  PathsWorld w;
  // "cal" keeps 2026, with a booking; years from September make its 2025
  // September to December.
  ASSERT_EQ(w.book(PathsWorld::booking("cal", 0, "MEMO", 2026, 6, "2026-06-10",
                                       {PathsWorld::line(1, "11000", "Debit", "1.00", "2026-06-10"),
                                        PathsWorld::line(2, "80000", "Credit", "1.00", "2026-06-10")}))
                .status,
            200);
  ASSERT_EQ(set_start_month(w, "cal", 9).status, 200);
  ASSERT_EQ(make_final_year(w, "cal", 2025).status, 200);
  ASSERT_EQ(quick_final(w, "cal", "2025-10-10", "10.00").status, 200);
  ASSERT_EQ(w.send("POST", "/api/v1/yearend/2025/close?company_id=cal", PlainJson()).status, 200);
  const std::string periods = periods_of(w, "cal", 2025);
  EXPECT_EQ(periods,
            "1 2025-09-01..2025-09-30 Closed; 2 2025-10-01..2025-10-31 Closed; 3 2025-11-01..2025-11-30 Closed; "
            "4 2025-12-01..2025-12-31 Closed");
  // Its own figures: its result and its bookings. (Its balance sheet starts
  // from the end of the year before, which is not closed.)
  const auto trial = [&] {
    return w.get("/api/v1/reports/profit-loss?company_id=cal&fiscal_year=2025").body +
           w.text("SELECT group_concat(b, '; ') FROM (SELECT t.id || ' ' || t.period_number || ' ' || t.date || ' ' || "
                  "l.account_id || ' ' || l.debit_credit || ' ' || l.amount AS b FROM transactions t JOIN "
                  "transaction_lines l ON l.company_id = t.company_id AND l.transaction_id = t.id WHERE t.company_id = "
                  "'cal' AND t.fiscal_year = 2025 ORDER BY b)");
  };
  const std::string figures = trial();
  EXPECT_NE(figures.find("10.00"), std::string::npos) << figures;

  // Back to calendar years: making 2025 again adds nothing to it.
  ASSERT_EQ(set_start_month(w, "cal", 1).status, 200);
  const auto again = make_final_year(w, "cal", 2025);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, R"({"status":"exists","year":2025})");
  EXPECT_EQ(periods_of(w, "cal", 2025), periods);
  // A sale of June 2025 would land in the year before it, whose balances
  // the closed year carries: refused, naming the closed year.
  const auto june = quick_final(w, "cal", "2025-06-10", "7.00");
  ASSERT_EQ(june.status, 400) << june.body;
  EXPECT_EQ(PlainJson::parse(june.body)["error_key"], "error.periods.year_closed");
  EXPECT_EQ(PlainJson::parse(june.body)["error_params"],
            (PlainJson{{"fiscal_year", "2024"}, {"closed_year", "2025"}}));
  const auto made = make_final_year(w, "cal", 2024);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(periods_of(w, "cal", 2025), periods);
  EXPECT_EQ(trial(), figures);
}

TEST(BookingPathsFinal, AStartMonthThatWouldChangeAFiledReturnOrLeaveANamedPeriodIsRefused) {
  struct Case {
    const char* what;
    int start_before;     // set before the booking; 0: none
    bool named;           // else a quick-book, placed by the plan
    int year, period;     // what a named one names
    const char* date;
    int filed_quarter;    // of 2028, marked filed after the booking; 0: none
    int start_after;      // the change judged
    const char* reason;   // "": taken
    const char* vat_return;
    const char* once_made;  // where it lies once its year is made after the change ("" when refused)
  };
  const Case cases[] = {
      {"a named sale in a filed quarter", 0, true, 2028, 3, "2028-03-10", 1, 4, "vat_filed", "2028 quarter 1", ""},
      // Placed again by its date at the change: it stays in its quarter.
      {"a placed sale in a filed quarter", 0, false, 0, 0, "2028-02-10", 1, 4, "", "", "2027/14"},
      {"a placed sale, no return filed", 0, false, 0, 0, "2028-02-10", 0, 4, "", "", "2027/14"},
      {"a named period the new plan lacks", 9, true, 2027, 20, "2028-08-17", 0, 1, "no_period", "", ""},
      {"a placed booking in that period", 9, false, 0, 0, "2028-08-17", 0, 1, "", "", "2028/8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PathsWorld w;
    // "cal" holds a booking in 2026: the year stands whatever the start month.
    ASSERT_EQ(w.book(PathsWorld::booking("cal", 0, "MEMO", 2026, 6, "2026-06-10",
                                         {PathsWorld::line(1, "11000", "Debit", "1.00", "2026-06-10"),
                                          PathsWorld::line(2, "80000", "Credit", "1.00", "2026-06-10")}))
                  .status,
              200);
    if (c.start_before != 0) ASSERT_EQ(set_start_month(w, "cal", c.start_before).status, 200);
    HttpResult booked;
    if (c.named) {
      booked = w.book(PathsWorld::booking("cal", 0, "MEMO", c.year, c.period, c.date,
                                          {PathsWorld::line(1, "11000", "Debit", "30.00", c.date),
                                           PathsWorld::line(2, "80000", "Credit", "30.00", c.date)}));
    } else {
      booked = quick_final(w, "cal", c.date, "30.00");
    }
    ASSERT_EQ(booked.status, 200) << booked.body;
    const std::int64_t id = PlainJson::parse(booked.body)["id"];
    if (c.filed_quarter != 0) {
      ASSERT_EQ(w.send("POST", "/api/v1/vat/return-status?company_id=cal",
                       {{"company_id", "cal"}, {"fiscal_year", 2028}, {"period_type", "quarter"},
                        {"period_number", c.filed_quarter}, {"reference", "aangifte"}})
                    .status,
                200);
    }
    const std::string before = w.api.database();
    const auto r = set_start_month(w, "cal", c.start_after);
    const std::string reason = c.reason;
    if (reason.empty()) {
      ASSERT_EQ(r.status, 200) << r.body;
      const int year = std::stoi(std::string(c.once_made).substr(0, 4));
      ASSERT_EQ(make_final_year(w, "cal", year).status, 200);
      EXPECT_EQ(placed(w, "cal", c.date, "").what, c.once_made);
      continue;
    }
    ASSERT_EQ(r.status, 400) << r.body;
    const auto j = PlainJson::parse(r.body);
    EXPECT_EQ(j["error_key"], "error.settings.start_month_refused");
    EXPECT_EQ(j["error_params"]["booking"], std::to_string(id));
    EXPECT_EQ(j["error_params"]["date"], c.date);
    EXPECT_EQ(j["error_params"]["reason"], reason);
    EXPECT_EQ(j["error_params"].value("vat_return", std::string()), std::string(c.vat_return));
    EXPECT_NE(j["error"].get<std::string>().find("booking " + std::to_string(id)), std::string::npos) << r.body;
    EXPECT_EQ(w.api.database(), before);  // the setting as it was, nothing else written
    if (c.filed_quarter != 0) {
      // The filing withdrawn, the start month changes.
      ASSERT_EQ(w.send("DELETE",
                       "/api/v1/vat/return-status?company_id=cal&fiscal_year=2028&period_type=quarter&period_number=" +
                           std::to_string(c.filed_quarter),
                       PlainJson())
                    .status,
                200);
      EXPECT_EQ(set_start_month(w, "cal", c.start_after).status, 200);
    }
  }
}

}  // namespace
}  // namespace morvinta::journal_test
