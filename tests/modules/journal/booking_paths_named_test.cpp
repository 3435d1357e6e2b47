// A booking that names its period is taken and kept there whatever its
// date, on every route that names one, before and after its year is made:
// the late invoices, corrections and openings small businesses book every
// year, each answered with a warning that names the date, the period named
// with its days and the period holding the date. A change refuses only
// what it changes: one that keeps year, period and date is taken as it
// stands, one that moves a booking is still judged. Through the real
// server.
#include <gtest/gtest.h>

#include <optional>

#include "booking_paths_routes.hpp"

namespace morvinta::journal_test {
namespace {

HttpResult make_named_year(PathsWorld& w, const std::string& company, int year) {
  return w.api.client().request("POST", "/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year),
                                "", w.api.session_headers(w.admin));
}

PlainJson named_lines(const std::string& date, const std::string& amount) {
  return PlainJson::array({PathsWorld::line(1, "11000", "Debit", amount, date),
                           PathsWorld::line(2, "80000", "Credit", amount, date)});
}

// Beside the world's companies: "moved" kept calendar year 2026 (with a
// booking), then moved its start to April, so that its 2025 is made April
// to December (nine periods) and its 2027 January 2027 to March 2028
// (fifteen). "cal"'s 2026 holds a booking: the next year made and in use.
void add_named_companies(PathsWorld& w) {
  w.api.add_companies_with_groups({"moved"});
  w.api.apply_chart("moved", w.admin);
  w.make_year("moved", 2026);
  for (const char* company : {"moved", "cal"}) {
    ASSERT_EQ(w.book(PathsWorld::booking(company, 0, "MEMO", 2026, 6, "2026-06-10", named_lines("2026-06-10", "1.00")))
                  .status,
              200);
  }
  w.start_month("moved", 4);
}

struct Named {
  const char* what;
  const char* company;
  int year, period;
  const char* date;
  const char* first;  // the named period's days
  const char* last;
  int date_year, date_period;  // the period holding the date
};

const Named kNamed[] = {
    {"a January invoice named into December", "cal", 2025, 12, "2026-01-05", "2025-12-01", "2025-12-31", 2026, 1},
    {"a correction dated the day it was found", "cal", 2025, 11, "2026-02-10", "2025-11-01", "2025-11-30", 2026, 2},
    {"an opening of a July-June year dated 1 January", "july", 2025, 1, "2025-01-01", "2025-07-01", "2025-07-31",
     2024, 7},
    {"a fifteen-period year's late invoice", "moved", 2027, 15, "2028-04-05", "2028-03-01", "2028-03-31", 2028, 1},
    {"a shortened year's late invoice", "moved", 2025, 9, "2026-01-06", "2025-12-01", "2025-12-31", 2026, 1},
};

TEST(BookingPathsNamed, ANamedPeriodIsKeptWhateverTheDateInBothOrders) {
  for (const auto& [name, route] : routes()) {
    if (!names_its_period(name)) continue;
    for (const bool made_first : {false, true}) {
      SCOPED_TRACE(name + (made_first ? " / made, then booked" : " / booked, then made"));
      PathsWorld w;
      add_named_companies(w);
      for (const auto& c : kNamed) {
        SCOPED_TRACE(c.what);
        if (made_first) ASSERT_EQ(make_named_year(w, c.company, c.year).status, 200);
        const auto got = route(w, c.company, c.date, c.year, c.period);
        const std::string named = std::to_string(c.year) + "/" + std::to_string(c.period);
        EXPECT_EQ(got.what, named) << got.detail;
        const auto answer = PlainJson::parse(got.detail, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << got.detail;
        ASSERT_EQ(answer["warnings"].size(), 1u) << got.detail;
        EXPECT_EQ(answer["warnings"][0]["message_key"], "warning.booking.date_in_other_period");
        EXPECT_EQ(answer["warnings"][0]["params"], (PlainJson{{"date", c.date},
                                                              {"fiscal_year", c.year},
                                                              {"period_number", c.period},
                                                              {"date_fiscal_year", c.date_year},
                                                              {"date_period_number", c.date_period},
                                                              {"period_start", c.first},
                                                              {"period_end", c.last}}));
        if (!made_first) {
          const auto made = make_named_year(w, c.company, c.year);
          EXPECT_EQ(made.status, 200) << made.body;
        }
        EXPECT_EQ(placed(w, c.company, c.date, "").what, named);
        EXPECT_EQ(w.text("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = '" + std::string(c.company) +
                         "' AND fiscal_year = " + std::to_string(c.year) + " AND period_number = " +
                         std::to_string(c.period) + " AND start_date = '" + c.first + "'"),
                  "1");
      }
      // The year after each is made beside them; what was named stays.
      ASSERT_EQ(make_named_year(w, "moved", 2028).status, 200);
      EXPECT_EQ(placed(w, "moved", "2028-04-05", "").what, "2027/15");
    }
  }
}

std::string stored_row(PathsWorld& w, const std::string& company, std::int64_t id) {
  return w.text("SELECT fiscal_year || '/' || period_number || ' ' || date || ' ' || description || ' ' || "
                "period_placed FROM transactions WHERE company_id = '" + company + "' AND id = " + std::to_string(id));
}

// Sent back with only its description changed: the stored year, period,
// date and lines as they are.
HttpResult send_back_named(PathsWorld& w, const std::string& company, std::int64_t id, const std::string& description) {
  const std::string row = "FROM transactions WHERE company_id = '" + company + "' AND id = " + std::to_string(id);
  const std::string date = w.text("SELECT date " + row);
  PlainJson lines = PlainJson::array();
  {
    auto lease = w.api.pool().acquire();
    SQLite::Statement q(lease.db(),
                        "SELECT line_nr, account_id, amount, debit_credit FROM transaction_lines WHERE company_id = ?1 "
                        "AND transaction_id = ?2 ORDER BY line_nr");
    q.bind(1, company);
    q.bind(2, id);
    while (q.executeStep()) {
      lines.push_back(PathsWorld::line(q.getColumn(0).getInt(), q.getColumn(1).getString(),
                                       q.getColumn(3).getString(), q.getColumn(2).getString(), date));
    }
  }
  auto body = PathsWorld::booking(company, id, w.text("SELECT journal_id " + row),
                                  std::stoi(w.text("SELECT fiscal_year " + row)),
                                  std::stoi(w.text("SELECT period_number " + row)), date, lines);
  body["description"] = description;
  return w.change(body);
}

TEST(BookingPathsNamed, AChangeRefusesOnlyWhatItChanges) {
  PathsWorld w;
  add_named_companies(w);
  // A quick-book the plan placed in 2025/2, the start month then set to 4:
  // its date now lies in 2024's plan.
  const auto quick = w.send("POST", "/api/v1/transactions/quick-book?company_id=cal",
                            {{"company_id", "cal"},
                             {"kind", "income"},
                             {"amount_inc_vat", "14.00"},
                             {"vat_rate", 0},
                             {"date", "2025-02-14"},
                             {"category_account_id", "80000"},
                             {"payment_account_id", "11000"}});
  ASSERT_EQ(quick.status, 200) << quick.body;
  const std::int64_t placed_id = PlainJson::parse(quick.body)["id"];
  // A late invoice stored as an import takes it, named 2025/12.
  const auto late = w.book(PathsWorld::booking("cal", 0, "MEMO", 2025, 12, "2026-01-05", named_lines("2026-01-05", "9.00")));
  ASSERT_EQ(late.status, 200) << late.body;
  const std::int64_t late_id = PlainJson::parse(late.body)["id"];
  // And one of 2026/3, which a change will try to move into a closed period.
  const auto march = w.book(PathsWorld::booking("cal", 0, "MEMO", 2026, 3, "2026-03-10", named_lines("2026-03-10", "8.00")));
  ASSERT_EQ(march.status, 200) << march.body;
  const std::int64_t march_id = PlainJson::parse(march.body)["id"];
  ASSERT_EQ(w.send("POST", "/api/v1/periods/close?company_id=cal&year=2026&period=5", PlainJson()).status, 200);

  // The late invoice sent back as it stands.
  const auto again = send_back_named(w, "cal", late_id, "opnieuw");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(PlainJson::parse(again.body)["warnings"][0]["params"]["date_period_number"], 1) << again.body;
  EXPECT_EQ(stored_row(w, "cal", late_id), "2025/12 2026-01-05 opnieuw 0");
  // Years from April would leave 2025 nine periods, none of them its 12:
  // the start month is refused naming it, until it is named elsewhere.
  const auto refused = w.send("POST", "/api/v1/settings?company_id=cal",
                              {{"company_id", "cal"}, {"key", "fiscal_year_start_month"}, {"value", "4"}});
  ASSERT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(PlainJson::parse(refused.body)["error_params"]["booking"], std::to_string(late_id)) << refused.body;
  const auto renamed = w.change(PathsWorld::booking("cal", late_id, "MEMO", 2025, 9, "2026-01-05", named_lines("2026-01-05", "9.00")));
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  w.start_month("cal", 4);
  // The change placed the quick-book where the new plan puts its date.
  ASSERT_EQ(stored_row(w, "cal", placed_id).substr(0, 18), "2024/11 2025-02-14");

  struct Unchanged {
    std::int64_t id;
    const char* kept;  // year/period date, then the placement mark
    std::optional<std::pair<int, int>> date_period;  // the warning's, where it warns
  } unchanged[] = {{placed_id, "2024/11 2025-02-14 opnieuw 1", std::nullopt},
                   {late_id, "2025/9 2026-01-05 nogmaals 0", std::pair{2026, 1}}};
  for (const auto& u : unchanged) {
    SCOPED_TRACE(u.id);
    const auto r = send_back_named(w, "cal", u.id, u.id == late_id ? "nogmaals" : "opnieuw");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto warnings = PlainJson::parse(r.body)["warnings"];
    ASSERT_EQ(warnings.size(), u.date_period ? 1u : 0u) << r.body;
    if (u.date_period) {
      EXPECT_EQ(warnings[0]["params"]["date_fiscal_year"], u.date_period->first) << r.body;
      EXPECT_EQ(warnings[0]["params"]["date_period_number"], u.date_period->second) << r.body;
    }
    EXPECT_EQ(stored_row(w, "cal", u.id), u.kept);
  }
  // Beside them, a change that moves a booking is still judged: not into a
  // closed period by its name, and nothing changes.
  const std::string before = w.api.database();
  const auto into_closed = w.change(PathsWorld::booking("cal", march_id, "MEMO", 2026, 5, "2026-03-10",
                                                        named_lines("2026-03-10", "8.00")));
  ASSERT_EQ(into_closed.status, 403) << into_closed.body;
  EXPECT_EQ(PlainJson::parse(into_closed.body)["error_key"], "error.period_closed") << into_closed.body;
  EXPECT_EQ(w.api.database(), before);
  // Named into an open period and dated in the closed one: the lock does
  // not consult the date; taken, its date warned of.
  for (const auto& [year, period, date] : {std::tuple{2026, 3, "2026-05-12"}, std::tuple{2025, 12, "2026-05-12"}}) {
    SCOPED_TRACE(date);
    const auto moved = w.change(PathsWorld::booking("cal", march_id, "MEMO", year, period, date, named_lines(date, "8.00")));
    ASSERT_EQ(moved.status, 200) << moved.body;
    EXPECT_EQ(PlainJson::parse(moved.body)["warnings"][0]["params"]["date_period_number"], 5) << moved.body;
    const std::string row = stored_row(w, "cal", march_id);
    EXPECT_EQ(row.rfind(std::to_string(year) + "/" + std::to_string(period) + " " + date + " ", 0), 0u) << row;
  }
  // Moved elsewhere, out of its year, it is taken and warned of.
  const auto out = w.change(PathsWorld::booking("cal", march_id, "MEMO", 2026, 3, "2027-01-04", named_lines("2027-01-04", "8.00")));
  ASSERT_EQ(out.status, 200) << out.body;
  EXPECT_EQ(PlainJson::parse(out.body)["warnings"][0]["params"]["date_fiscal_year"], 2027) << out.body;
  EXPECT_EQ(stored_row(w, "cal", march_id), "2026/3 2027-01-04 Boeking 2027-01-04 0");
  // A booking stored in a closed period is neither changed nor moved.
  ASSERT_EQ(w.send("POST", "/api/v1/periods/close?company_id=cal&year=2026&period=3", PlainJson()).status, 200);
  const auto frozen = send_back_named(w, "cal", march_id, "niet");
  EXPECT_EQ(frozen.status, 403) << frozen.body;
}

}  // namespace
}  // namespace morvinta::journal_test
