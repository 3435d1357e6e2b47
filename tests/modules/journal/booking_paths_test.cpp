// Every route that stores a booking places its date as the booking route
// does, by one rule: in the stored period that holds it, and a date no
// stored year holds in the period that making its year would give it,
// before the first stored year as after the last, not in the calendar
// month's number, whether or not a booking already stands in that year.
// One table over the routes (booking, change, batch, entry import,
// quick-book, bank booking, integration draft confirm, recurring
// template), the shapes of date and the shapes of year; the booking and
// change routes name the year and period the others are given. Through
// the real server.
#include <gtest/gtest.h>

#include <functional>

#include "booking_paths_routes.hpp"

namespace morvinta::journal_test {
namespace {

TEST(BookingPaths, EveryRoutePlacesADateAsTheBookingRouteDoes) {
  struct Case {
    const char* company;
    const char* shape;
    const char* date;
    int year, period;      // what the booking and change routes name: the place expected
    const char* expected;  // the year and period stored
  };
  // In this order: a row before the first year that finds none of that
  // year's bookings comes before one that finds the booking it left.
  const Case cases[] = {
      {"cal", "held", "2026-03-10", 2026, 3, "2026/3"},
      {"cal", "before the first year, none booked in that year", "2025-06-10", 2025, 6, "2025/6"},
      {"cal", "before the first year, a booking in that year", "2025-03-14", 2025, 3, "2025/3"},
      {"cal", "after the last year", "2027-08-10", 2027, 8, "2027/8"},
      {"july", "held", "2026-09-10", 2026, 3, "2026/3"},
      {"july", "before the first year, none booked in that year", "2026-03-10", 2025, 9, "2025/9"},
      {"july", "before the first year, a booking in that year", "2025-08-20", 2025, 2, "2025/2"},
      {"july", "two years before the first", "2024-12-01", 2024, 6, "2024/6"},
      {"july", "after the last year", "2027-08-10", 2027, 2, "2027/2"},
      {"fifteen", "held in period 14", "2028-02-10", 2027, 14, "2027/14"},
      {"fifteen", "before the first year, none booked in that year", "2025-12-10", 2025, 9, "2025/9"},
      {"fifteen", "before the first year, a booking in that year", "2025-05-10", 2025, 2, "2025/2"},
      {"fifteen", "after the last year", "2028-05-10", 2028, 2, "2028/2"},
      // Books kept in 2025 before its periods were made: a late booking of
      // that year goes there, by the same rule.
      {"late", "before the first year, books of that year kept", "2025-11-20", 2025, 11, "2025/11"},
  };
  for (const auto& [name, route] : routes()) {
    // Each route on books of its own, so that each meets a year before the
    // first with none of its bookings yet.
    PathsWorld w;
    if (name == routes().front().first) {
      // The periods the shapes of year were made with.
      ASSERT_EQ(w.text("SELECT MIN(start_date) || ' ' || MAX(end_date) || ' ' || COUNT(*) FROM fiscal_periods WHERE "
                       "company_id = 'july'"),
                "2026-07-01 2027-06-30 12");
      ASSERT_EQ(w.text("SELECT MIN(start_date) || ' ' || MAX(end_date) || ' ' || COUNT(*) FROM fiscal_periods WHERE "
                       "company_id = 'fifteen' AND fiscal_year = 2027"),
                "2027-01-01 2028-03-31 15");
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(name + " / " + c.company + " / " + c.shape + " " + c.date);
      const std::string year_of_date = std::to_string(c.year);
      const bool none_yet = std::string(c.shape).find("none booked") != std::string::npos;
      if (none_yet) {
        ASSERT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + std::string(c.company) +
                              "' AND fiscal_year = " + year_of_date),
                  0);
      } else if (std::string(c.shape).find("a booking in that year") != std::string::npos) {
        ASSERT_GT(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + std::string(c.company) +
                              "' AND fiscal_year = " + year_of_date),
                  0);
      }
      const auto got = route(w, c.company, c.date, c.year, c.period);
      EXPECT_EQ(got.what, c.expected) << got.detail;
      // No year is made by placing a date in it.
      if (std::string(c.shape).find("before") != std::string::npos) {
        EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = '" + std::string(c.company) +
                              "' AND fiscal_year = " + year_of_date),
                  0);
      }
    }
  }
}

// The booking route names a year not yet made: the date is placed by the
// same rule, and a named period that disagrees with it is kept and warned,
// naming the period's days as making the named year would give them; a
// date outside those days as well, as it is once the year is made.
TEST(BookingPaths, TheBookingRouteWarnsWhereANamedYearNotYetMadeDisagreesWithThePlacement) {
  PathsWorld w;
  struct Case {
    const char* company;
    int year, period;
    const char* date;
    int date_year, date_period;  // 0: no warning
    const char* first;           // the named period's days
    const char* last;
  } cases[] = {{"cal", 2025, 3, "2025-03-14", 0, 0, "", ""},
               {"cal", 2025, 5, "2025-03-14", 2025, 3, "2025-05-01", "2025-05-31"},
               {"july", 2025, 9, "2026-03-10", 0, 0, "", ""},
               {"july", 2025, 3, "2026-03-10", 2025, 9, "2025-09-01", "2025-09-30"},
               {"july", 2024, 9, "2026-03-10", 2025, 9, "2025-03-01", "2025-03-31"},
               {"july", 2028, 8, "2028-02-10", 2027, 8, "2029-02-01", "2029-02-28"},
               {"july", 2027, 8, "2028-02-10", 0, 0, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.company) + " " + std::to_string(c.year) + "/" + std::to_string(c.period) + " " + c.date);
    const PlainJson lines = PlainJson::array({PathsWorld::line(1, "11000", "Debit", "3.00", c.date),
                                    PathsWorld::line(2, "80000", "Credit", "3.00", c.date)});
    const auto r = w.book(PathsWorld::booking(c.company, 0, "MEMO", c.year, c.period, c.date, lines));
    ASSERT_EQ(r.status, 200) << r.body;
    const PlainJson warnings = PlainJson::parse(r.body)["warnings"];
    const std::int64_t id = PlainJson::parse(r.body)["id"];
    EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id = '" +
                     std::string(c.company) + "' AND id = " + std::to_string(id)),
              std::to_string(c.year) + "/" + std::to_string(c.period));  // kept as named
    if (c.date_year == 0) {
      EXPECT_EQ(warnings, PlainJson::array()) << r.body;
    } else {
      ASSERT_EQ(warnings.size(), 1u) << r.body;
      EXPECT_EQ(warnings[0]["message_key"], "warning.booking.date_in_other_period");
      EXPECT_EQ(warnings[0]["params"], (PlainJson{{"date", c.date},
                                             {"fiscal_year", c.year},
                                             {"period_number", c.period},
                                             {"date_fiscal_year", c.date_year},
                                             {"date_period_number", c.date_period},
                                             {"period_start", c.first},
                                             {"period_end", c.last}}));
    }
    // The change route answers the same.
    const auto changed = w.change(PathsWorld::booking(c.company, id, "MEMO", c.year, c.period, c.date, lines));
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(PlainJson::parse(changed.body)["warnings"], warnings);
  }
}

}  // namespace
}  // namespace morvinta::journal_test

namespace morvinta::journal_test {
namespace {

HttpResult make_year_reply(PathsWorld& w, const std::string& company, int year) {
  return w.api.client().request("POST", "/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year),
                                "", w.api.session_headers(w.admin));
}

std::string year_days(PathsWorld& w, const std::string& company, int year) {
  return w.text("SELECT MIN(start_date) || ' ' || MAX(end_date) || ' ' || COUNT(*) FROM fiscal_periods WHERE "
                "company_id = '" + company + "' AND fiscal_year = " + std::to_string(year));
}

// A placement in a year not yet made is kept once the year is made: the
// change of the start month places again, in its own write, each booking
// whose period a plan chose where the new plan puts it, so the making
// finds none to move, on every route that dates a booking itself (a named period is kept: see booking_paths_order_test.cpp). The
// plan of a year beside a stored one never shares a day with it, so the
// year a date was placed in can be made, shorter or transitional as
// making it gives.
TEST(BookingPaths, MakingAYearKeepsWhatTheStartMonthChangePlacedAgain) {
  struct Booked {
    const char* date;
    const char* placed;  // where the route put it, by the plan of that moment
    const char* after;   // where it lies once the year is made
  };
  struct Step {
    const char* company;
    int start_month;  // set before the making; 0: unchanged
    int year;         // the year made
    const char* days;  // its first and last day and number of periods once made
    std::vector<Booked> bookings;  // booked before the start month changed
    std::size_t placed_again;      // how many the change of start month places again
  };
  // Each company's year of today holds a booking, so it stays as it is and
  // the years beside it are laid out around it.
  const Step steps[] = {
      // Calendar, then July-June: the year made runs from July to December,
      // so a March date goes to the year before by the new start month.
      {"cal", 7, 2025, "2025-07-01 2025-12-31 6",
       {{"2025-03-14", "2025/3", "2024/9"}, {"2025-09-10", "2025/9", "2025/3"}}, 2},
      // Calendar, then April: the year made is transitional (fifteen
      // periods from January), and holds the February date in period 14.
      {"late", 4, 2027, "2027-01-01 2028-03-31 15",
       {{"2027-06-10", "2027/6", "2027/6"}, {"2028-02-10", "2028/2", "2027/14"}}, 1},
      // July-June, then calendar: the year before runs on to the July year.
      {"july", 1, 2025, "2025-01-01 2026-06-30 18", {{"2026-03-10", "2025/9", "2025/15"}}, 1},
      // And the year after begins the day after it: July to December.
      {"july", 0, 2027, "2027-07-01 2027-12-31 6", {{"2027-08-10", "2027/2", "2027/2"}}, 0},
      // A calendar year beside the transitional one, with April now: the
      // year before ends the day before it, and can be made.
      {"fifteen", 0, 2025, "2025-04-01 2025-12-31 9", {{"2025-12-10", "2025/9", "2025/9"}}, 0},
  };
  const auto& all = routes();
  for (const auto& [name, route] : all) {
    if (names_its_period(name)) continue;
    PathsWorld w;
    for (const auto& [company, day, year, period] :
         {std::tuple{"cal", "2026-06-10", 2026, 6}, std::tuple{"late", "2026-06-10", 2026, 6},
          std::tuple{"july", "2026-09-10", 2026, 3}, std::tuple{"fifteen", "2026-06-10", 2026, 6}}) {
      const auto kept = w.book(PathsWorld::booking(company, 0, "MEMO", year, period, day,
                                                   {PathsWorld::line(1, "11000", "Debit", "2.00", day),
                                                    PathsWorld::line(2, "80000", "Credit", "2.00", day)}));
      ASSERT_EQ(kept.status, 200) << kept.body;
    }
    for (const auto& step : steps) {
      SCOPED_TRACE(name + " / " + step.company + " / " + std::to_string(step.year));
      if (step.start_month == 0) {
        for (const auto& b : step.bookings) {
          const std::string placed = b.placed;
          const int y = std::stoi(placed.substr(0, 4)), p = std::stoi(placed.substr(5));
          EXPECT_EQ(route(w, step.company, b.date, y, p).what, b.placed);
        }
      } else {
        for (const auto& b : step.bookings) {
          const std::string placed = b.placed;
          const int y = std::stoi(placed.substr(0, 4)), p = std::stoi(placed.substr(5));
          EXPECT_EQ(route(w, step.company, b.date, y, p).what, b.placed);
        }
        w.start_month(step.company, step.start_month);
        // The change itself places them where the new plan puts their dates.
        std::size_t moved = 0;
        for (const auto& b : step.bookings) {
          EXPECT_EQ(placed(w, step.company, b.date, "").what, b.after) << b.date;
          moved += std::string(b.placed) != b.after ? 1 : 0;
        }
        EXPECT_EQ(moved, step.placed_again);
      }
      // So the making places none again.
      const auto made = make_year_reply(w, step.company, step.year);
      EXPECT_EQ(made.status, 200) << made.body;
      const auto reply = PlainJson::parse(made.body, nullptr, false);
      EXPECT_EQ(reply.is_object() ? reply.value("bookings_placed_again", std::size_t{0}) : 0, 0u) << made.body;
      EXPECT_EQ(year_days(w, step.company, step.year), step.days);
      for (const auto& b : step.bookings) {
        EXPECT_EQ(placed(w, step.company, b.date, "").what, b.after) << b.date;
      }
      // Every booking of the company lies in a period that holds its date,
      // or in a year not yet made.
      EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions t WHERE company_id = '" + std::string(step.company) +
                            "' AND period_number >= 1 AND EXISTS (SELECT 1 FROM fiscal_periods p WHERE "
                            "p.company_id = t.company_id AND p.fiscal_year = t.fiscal_year) AND NOT EXISTS (SELECT "
                            "1 FROM fiscal_periods p WHERE p.company_id = t.company_id AND p.fiscal_year = "
                            "t.fiscal_year AND p.period_number = t.period_number AND t.date BETWEEN p.start_date "
                            "AND p.end_date)"),
                0);
    }
    // Each move is in the audit log, naming the booking and both places.
    w.api.drain();
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'cal' AND action = "
                          "'booking_placed_again' AND entity_type = 'transaction' AND details LIKE '2025/3 -> "
                          "2024/9 (date 2025-03-14)%'"),
              1);
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'booking_placed_again'"), 4);
  }
}

// A booking placed by a plan in a year not yet made, dated in a closed
// period of another year (as an older build could store it): making its
// year would move it into the closed period, so the making is refused
// naming it, and nothing is made.
TEST(BookingPaths, MakingAYearThatWouldMoveABookingIntoAClosedPeriodIsRefusedNamingIt) {
  PathsWorld w;
  const auto closed = w.send("POST", "/api/v1/periods/close?company_id=cal&year=2026&period=3", PlainJson());
  ASSERT_EQ(closed.status, 200) << closed.body;
  w.api.exec(
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
      "period_placed) VALUES ('cal', 900, 'MEMO', 'oud', 1, 2027, '2026-03-10', 1)");
  const auto periods = w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'cal'");
  const auto made = make_year_reply(w, "cal", 2027);
  ASSERT_EQ(made.status, 400) << made.body;
  const auto j = PlainJson::parse(made.body);
  EXPECT_EQ(j["error_key"], "error.periods.booking_not_placed");
  EXPECT_EQ(j["error_params"]["booking"], "900");
  EXPECT_EQ(j["error_params"]["reason"], "closed");
  EXPECT_NE(j["error"].get<std::string>().find("booking 900"), std::string::npos) << made.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'cal'"), periods);
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE id = 900"), "2027/1");
}

// Closing a year that has no periods is refused naming the year and what to
// do, and writes nothing: no closing booking, no period, no opening.
TEST(BookingPaths, ClosingAYearNotYetMadeIsRefusedAndWritesNothing) {
  PathsWorld w;
  const auto booked = w.book(PathsWorld::booking("cal", 0, "MEMO", 2025, 3, "2025-03-14",
                                                 {PathsWorld::line(1, "11000", "Debit", "15.00", "2025-03-14"),
                                                  PathsWorld::line(2, "80000", "Credit", "15.00", "2025-03-14")}));
  ASSERT_EQ(booked.status, 200) << booked.body;
  w.api.drain();
  const auto before = [&] {
    return std::vector<std::int64_t>{
        w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'cal'"),
        w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'cal'"),
        w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'cal'"),
        w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'cal' AND status = 'Closed'"),
        w.api.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'cal' AND entity_type = 'fiscal_year'")};
  };
  const auto was = before();
  const auto r = w.send("POST", "/api/v1/yearend/2025/close?company_id=cal", PlainJson());
  ASSERT_EQ(r.status, 400) << r.body;
  const auto j = PlainJson::parse(r.body);
  EXPECT_EQ(j["error_key"], "error.yearend.year_not_made");
  EXPECT_EQ(j["error_params"]["year"], "2025");
  EXPECT_NE(j["error"].get<std::string>().find("Fiscal year 2025"), std::string::npos) << r.body;
  EXPECT_NE(j["error"].get<std::string>().find("make the year first"), std::string::npos) << r.body;
  w.api.drain();
  EXPECT_EQ(before(), was);
  // Made, it closes.
  ASSERT_EQ(make_year_reply(w, "cal", 2025).status, 200);
  const auto again = w.send("POST", "/api/v1/yearend/2025/close?company_id=cal", PlainJson());
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'cal' AND fiscal_year = 2025 AND "
                        "status = 'Closed'"),
            12);
}

}  // namespace
}  // namespace morvinta::journal_test
