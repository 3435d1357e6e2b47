// A booking lands alike whichever comes first, the booking or the making
// of its year: a period its writer named is kept, one a plan chose follows
// the plan, and a date outside the named year's days is kept as named in
// both orders. On every route that stores a booking, for every shape of year,
// the start month changed before or not; then what a making refuses, a
// stored shorter year, and random orders of bookings, makings and closes.
// Through the real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "booking_paths_routes.hpp"

namespace morvinta::journal_test {
namespace {

HttpResult make_year(PathsWorld& w, const std::string& company, int year) {
  return w.api.client().request("POST", "/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year),
                                "", w.api.session_headers(w.admin));
}

HttpResult close_year(PathsWorld& w, const std::string& company, int year) {
  return w.send("POST", "/api/v1/yearend/" + std::to_string(year) + "/close?company_id=" + company, PlainJson());
}

HttpResult book_named(PathsWorld& w, const std::string& company, int year, int period, const std::string& date,
                      const std::string& amount = "4.00") {
  return w.book(PathsWorld::booking(company, 0, "MEMO", year, period, date,
                                    {PathsWorld::line(1, "11000", "Debit", amount, date),
                                     PathsWorld::line(2, "80000", "Credit", amount, date)}));
}

HttpResult quick_book(PathsWorld& w, const std::string& company, const std::string& date, const std::string& amount) {
  return w.send("POST", "/api/v1/transactions/quick-book?company_id=" + company,
                {{"company_id", company},
                 {"kind", "income"},
                 {"amount_inc_vat", amount},
                 {"vat_rate", 0},
                 {"date", date},
                 {"category_account_id", "80000"},
                 {"payment_account_id", "11000"}});
}

std::string slot_of(PathsWorld& w, const std::string& company, std::int64_t id) {
  return w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id = '" + company +
                "' AND id = " + std::to_string(id));
}

std::int64_t id_of(const HttpResult& r) { return PlainJson::parse(r.body).value("id", std::int64_t{0}); }

// A company kept in calendar years whose 2026 holds a booking, its start
// month then moved to April: its 2025 is made April to December (nine
// periods), its 2024 April to March, its 2027 January 2027 to March 2028.
void add_moved_company(PathsWorld& w) {
  w.api.add_companies_with_groups({"moved"});
  w.api.apply_chart("moved", w.admin);
  w.make_year("moved", 2026);
  ASSERT_EQ(book_named(w, "moved", 2026, 6, "2026-06-10", "1.00").status, 200);
  w.start_month("moved", 4);
}

TEST(BookingOrder, TheSameBookingLandsAlikeBeforeAndAfterItsYearIsMade) {
  struct Case {
    const char* company;
    int year_made;
    const char* date;
    int year, period;   // what the naming routes name
    const char* named;  // where a naming route's booking lies
    const char* dated;  // where a dating route's booking lies
  };
  const Case cases[] = {
      {"cal", 2025, "2025-03-14", 2025, 3, "2025/3", "2025/3"},
      // A named period that is not the date's is kept, in both orders.
      {"cal", 2024, "2024-05-03", 2024, 1, "2024/1", "2024/5"},
      {"cal", 2027, "2027-08-10", 2027, 8, "2027/8", "2027/8"},
      // A date after the named year's last day, or before its first: kept
      // as named.
      {"cal", 2027, "2028-01-05", 2027, 12, "2027/12", "2028/1"},
      {"cal", 2028, "2027-12-28", 2028, 1, "2028/1", "2027/12"},
      {"july", 2025, "2026-03-10", 2025, 9, "2025/9", "2025/9"},
      {"july", 2027, "2028-02-10", 2027, 8, "2027/8", "2027/8"},
      {"fifteen", 2028, "2028-05-10", 2028, 2, "2028/2", "2028/2"},
      // The start month changed before: a shorter year, a year before it
      // and a transitional year after the stored one.
      {"moved", 2025, "2025-06-10", 2025, 3, "2025/3", "2025/3"},
      {"moved", 2025, "2025-01-20", 2025, 1, "2025/1", "2024/10"},
      {"moved", 2024, "2025-02-10", 2024, 11, "2024/11", "2024/11"},
      {"moved", 2027, "2027-02-10", 2027, 2, "2027/2", "2027/2"},
      {"moved", 2027, "2028-03-10", 2027, 15, "2027/15", "2027/15"},
  };
  for (const auto& [name, route] : routes()) {
    for (const bool made_first : {false, true}) {
      SCOPED_TRACE(name + (made_first ? " / made, then booked" : " / booked, then made"));
      PathsWorld w;
      add_moved_company(w);
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.company) + " " + c.date);
        if (made_first) EXPECT_EQ(make_year(w, c.company, c.year_made).status, 200);
        // A dating route given a year (the bank's) is given that of the date.
        const std::string dated = c.dated;
        const bool naming = names_its_period(name);
        const int year = naming ? c.year : std::stoi(dated.substr(0, 4));
        const int period = naming ? c.period : std::stoi(dated.substr(5));
        const auto got = route(w, c.company, c.date, year, period);
        if (!made_first) {
          const auto made = make_year(w, c.company, c.year_made);
          EXPECT_EQ(made.status, 200) << made.body;
        }
        const std::string now = got.what == "refused" ? got.what : placed(w, c.company, c.date, "").what;
        EXPECT_EQ(now, naming ? c.named : c.dated) << got.detail;
      }
    }
  }
}

// The writer named the period: a change of the start month that would
// leave it in a period its year no longer has is refused naming it; a
// making after the start month changed keeps it where the year still has
// that period and names it in its reply where its date now lies outside
// the year's days; the close that makes the next year keeps a named
// booking of that year too.
TEST(BookingOrder, AMakingKeepsANamedPeriodOrIsRefusedNamingTheBooking) {
  PathsWorld w;
  ASSERT_EQ(book_named(w, "cal", 2026, 6, "2026-06-10", "1.00").status, 200);  // 2026 stays
  const auto march = book_named(w, "cal", 2025, 3, "2025-03-14");
  const auto september = book_named(w, "cal", 2025, 9, "2025-09-20");
  const auto dated = quick_book(w, "cal", "2025-10-10", "5.00");
  ASSERT_EQ(march.status, 200) << march.body;
  ASSERT_EQ(september.status, 200) << september.body;
  ASSERT_EQ(dated.status, 200) << dated.body;
  const std::string before = w.api.database();
  // July to December has six periods: the September booking's period 9 is none.
  const auto refused = w.send("POST", "/api/v1/settings?company_id=cal",
                              {{"company_id", "cal"}, {"key", "fiscal_year_start_month"}, {"value", "7"}});
  ASSERT_EQ(refused.status, 400) << refused.body;
  const auto j = PlainJson::parse(refused.body);
  EXPECT_EQ(j["error_key"], "error.settings.start_month_refused");
  EXPECT_EQ(j["error_params"]["booking"], std::to_string(id_of(september)));
  EXPECT_EQ(j["error_params"]["reason"], "no_period");
  EXPECT_NE(j["error"].get<std::string>().find("booking " + std::to_string(id_of(september))), std::string::npos)
      << refused.body;
  EXPECT_EQ(w.api.database(), before);
  EXPECT_EQ(slot_of(w, "cal", id_of(dated)), "2025/10");
  // Named again in a period the year will have, the start month changes.
  const auto changed = w.change(PathsWorld::booking("cal", id_of(september), "MEMO", 2025, 3, "2025-09-20",
                                                    {PathsWorld::line(1, "11000", "Debit", "4.00", "2025-09-20"),
                                                     PathsWorld::line(2, "80000", "Credit", "4.00", "2025-09-20")}));
  ASSERT_EQ(changed.status, 200) << changed.body;
  w.start_month("cal", 7);
  // The change placed the dated one where the new plan puts its date.
  EXPECT_EQ(slot_of(w, "cal", id_of(dated)), "2025/4");
  // A change that keeps the year, period and date of a booking a plan
  // placed keeps it the plan's.
  const auto retold = w.change(PathsWorld::booking("cal", id_of(dated), "MEMO", 2025, 4, "2025-10-10",
                                                   {PathsWorld::line(1, "11000", "Debit", "5.00", "2025-10-10"),
                                                    PathsWorld::line(2, "80000", "Credit", "5.00", "2025-10-10")}));
  ASSERT_EQ(retold.status, 200) << retold.body;
  const auto made = make_year(w, "cal", 2025);
  ASSERT_EQ(made.status, 200) << made.body;
  const auto reply = PlainJson::parse(made.body);
  EXPECT_FALSE(reply.contains("bookings_placed_again")) << made.body;  // the change placed the dated one
  EXPECT_EQ(reply["bookings_outside_year"],
            PlainJson::array({{{"id", id_of(march)}, {"date", "2025-03-14"}, {"fiscal_year", 2025}, {"period_number", 3}}}));
  EXPECT_EQ(slot_of(w, "cal", id_of(march)), "2025/3");
  EXPECT_EQ(slot_of(w, "cal", id_of(september)), "2025/3");
  EXPECT_EQ(slot_of(w, "cal", id_of(dated)), "2025/4");

  // The close of 2026 makes 2027: a booking named in 2027 stays.
  w.start_month("cal", 1);
  const auto next = book_named(w, "july", 2027, 1, "2027-07-03");  // a July year named alike
  ASSERT_EQ(next.status, 200) << next.body;
  const auto named = book_named(w, "cal", 2027, 1, "2027-05-03");
  ASSERT_EQ(named.status, 200) << named.body;
  const auto closed = close_year(w, "cal", 2026);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_FALSE(PlainJson::parse(closed.body).contains("bookings_placed_again")) << closed.body;
  EXPECT_EQ(slot_of(w, "cal", id_of(named)), "2027/1");
}

// A VAT return marked filed counts what it counts. A change of the start
// month places a booking a plan placed by its date at once, and a period
// holding a date begins in the date's month, so the booking stays in the
// returns it counted in: the return filed after the change, the making
// moves nothing and is taken.
TEST(BookingOrder, AStartMonthChangeKeepsAPlacedBookingInItsFiledReturnsThroughTheMaking) {
  struct Case {
    const char* date;
    const char* placed;  // by the calendar plan it was booked by
    const char* type;
    int number;          // the return marked filed
    const char* after;   // where the change puts it, and the making keeps it
  } cases[] = {
      {"2025-10-10", "2025/10", "quarter", 4, "2025/4"},
      {"2025-10-10", "2025/10", "month", 10, "2025/4"},
      {"2025-03-14", "2025/3", "quarter", 1, "2024/9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.type + " " + std::to_string(c.number));
    PathsWorld w;
    ASSERT_EQ(book_named(w, "cal", 2026, 6, "2026-06-10", "1.00").status, 200);  // 2026 stays
    const auto dated = quick_book(w, "cal", c.date, "21.00");
    ASSERT_EQ(dated.status, 200) << dated.body;
    EXPECT_EQ(slot_of(w, "cal", id_of(dated)), c.placed);
    const PlainJson filing{{"company_id", "cal"}, {"fiscal_year", 2025}, {"period_type", c.type},
                           {"period_number", c.number}, {"reference", "aangifte"}};
    ASSERT_EQ(w.send("POST", "/api/v1/vat/return-status?company_id=cal", filing).status, 200);
    w.start_month("cal", 7);
    EXPECT_EQ(slot_of(w, "cal", id_of(dated)), c.after);
    const auto made = make_year(w, "cal", 2025);
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_FALSE(PlainJson::parse(made.body).contains("bookings_placed_again")) << made.body;
    EXPECT_EQ(slot_of(w, "cal", id_of(dated)), c.after);
  }
}

// A shorter year once stored stands: made again it answers as any stored
// year, and the making and the close beside it lay the next year out
// around it.
TEST(BookingOrder, AStoredShorterYearStandsBesideTheYearsMadeAndClosed) {
  PathsWorld w;
  ASSERT_EQ(quick_book(w, "cal", "2026-06-10", "3.00").status, 200);
  w.start_month("cal", 4);
  const auto y2025 = make_year(w, "cal", 2025);
  ASSERT_EQ(y2025.status, 200) << y2025.body;
  EXPECT_EQ(w.text("SELECT MIN(start_date) || ' ' || MAX(end_date) || ' ' || COUNT(*) FROM fiscal_periods WHERE "
                   "company_id = 'cal' AND fiscal_year = 2025"),
            "2025-04-01 2025-12-31 9");
  ASSERT_EQ(quick_book(w, "cal", "2025-06-10", "3.00").status, 200);
  const auto y2024 = make_year(w, "cal", 2024);
  ASSERT_EQ(y2024.status, 200) << y2024.body;
  const auto again = make_year(w, "cal", 2025);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, R"({"status":"exists","year":2025})");
  w.start_month("cal", 1);
  EXPECT_EQ(make_year(w, "cal", 2025).body, R"({"status":"exists","year":2025})");
  const auto closed = close_year(w, "cal", 2024);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(w.text("SELECT MIN(start_date) || ' ' || MAX(end_date) || ' ' || COUNT(*) FROM fiscal_periods WHERE "
                   "company_id = 'cal' AND fiscal_year = 2025"),
            "2025-04-01 2025-12-31 9");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods a JOIN fiscal_periods b ON b.company_id = a.company_id "
                        "AND (b.fiscal_year > a.fiscal_year OR (b.fiscal_year = a.fiscal_year AND b.period_number > "
                        "a.period_number)) AND b.start_date <= a.end_date AND a.start_date <= b.end_date WHERE "
                        "a.company_id = 'cal'"),
            0);
  // And the year after the stored one is laid out from its end.
  const auto y2027 = make_year(w, "cal", 2027);
  ASSERT_EQ(y2027.status, 200) << y2027.body;
  EXPECT_EQ(w.text("SELECT MIN(start_date) FROM fiscal_periods WHERE company_id = 'cal' AND fiscal_year = 2027"),
            "2027-01-01");
}

// Random orders of the same bookings (named in a period, or dated
// alone), makings and a close, on books whose start month moved: the books
// are the same whatever the order. The close of a year comes after the
// making of that year and after its bookings, which its closed periods
// would refuse.
struct Step {
  enum Kind { Named, Dated, Make, Close } kind;
  int year = 0, period = 0;
  std::string date;
  std::string key;  // the booking's description
};

// The periods of the moved company's years, as making them lays them out.
core::Date first_of_period(int year, int period) {
  const core::Date start = core::Date::parse(year == 2024 ? "2024-04-01" : year == 2025 ? "2025-04-01" : "2027-01-01");
  core::Date day = start;
  for (int p = 1; p < period; ++p) day = day.end_of_month().add_days(1);
  return day;
}
int periods_of(int year) { return year == 2024 ? 12 : year == 2025 ? 9 : 15; }

std::vector<Step> random_steps(std::mt19937& rng) {
  std::vector<Step> steps;
  const int years[] = {2024, 2025, 2027};
  for (int i = 0; i < 10; ++i) {
    Step s;
    s.key = "stap " + std::to_string(i);
    s.year = years[rng() % 3];
    s.period = 1 + static_cast<int>(rng() % periods_of(s.year));
    // Now and then a date in another period of the named year: kept, warned.
    const int dated_in = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % periods_of(s.year)) : s.period;
    const core::Date first = first_of_period(s.year, dated_in);
    s.date = first.add_days(static_cast<int>(rng() % 28)).to_string();
    s.kind = rng() % 2 == 0 ? Step::Named : Step::Dated;
    steps.push_back(s);
  }
  for (const int year : years) steps.push_back({Step::Make, year, 0, "", ""});
  return steps;
}

// The steps shuffled, the close of 2024 after the making of 2024 and after
// every booking of its days.
std::vector<Step> in_random_order(std::vector<Step> steps, std::mt19937& rng) {
  std::shuffle(steps.begin(), steps.end(), rng);
  std::size_t after = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool of_2024 = steps[i].kind == Step::Make ? steps[i].year == 2024 : steps[i].date < "2025-04-01";
    if (of_2024) after = i + 1;
  }
  const auto at = after + rng() % (steps.size() - after + 1);
  steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), Step{Step::Close, 2024, 0, "", ""});
  return steps;
}

std::string books_after(const std::vector<Step>& steps) {
  PathsWorld w;
  add_moved_company(w);
  std::string answers;
  for (const auto& s : steps) {
    HttpResult r;
    const auto lines = PlainJson::array({PathsWorld::line(1, "11000", "Debit", "6.00", s.date),
                                         PathsWorld::line(2, "80000", "Credit", "6.00", s.date)});
    switch (s.kind) {
      case Step::Named: {
        auto body = PathsWorld::booking("moved", 0, "MEMO", s.year, s.period, s.date, lines);
        body["description"] = s.key;
        r = w.book(body);
        break;
      }
      case Step::Dated:
        r = w.send("POST", "/api/v1/journals/import-entries?company_id=moved",
                   {{"company_id", "moved"},
                    {"entries", PlainJson::array({{{"journal_id", "MEMO"}, {"date", s.date}, {"description", s.key},
                                                   {"lines", PlainJson::array({{{"account_id", "11000"}, {"debit", "6.00"}},
                                                                               {{"account_id", "80000"}, {"credit", "6.00"}}})}}})}});
        break;
      case Step::Make:
        r = make_year(w, "moved", s.year);
        break;
      case Step::Close:
        r = close_year(w, "moved", s.year);
        answers += "close " + PlainJson::parse(r.body).value("net_result", std::string()) + "; ";
        break;
    }
    EXPECT_EQ(r.status, 200) << s.key << " " << s.date << ": " << r.body;
  }
  return answers +
         w.text("SELECT group_concat(b, '; ') FROM (SELECT t.description || ' ' || t.fiscal_year || '/' || "
                "t.period_number || ' ' || t.date || ' ' || (SELECT group_concat(l.account_id || l.debit_credit || "
                "l.amount, ',') FROM transaction_lines l WHERE l.company_id = t.company_id AND l.transaction_id = "
                "t.id) AS b FROM transactions t WHERE t.company_id = 'moved' ORDER BY b)") +
         " | " +
         w.text("SELECT group_concat(p, '; ') FROM (SELECT fiscal_year || '/' || period_number || ' ' || start_date "
                "|| '..' || end_date || ' ' || status AS p FROM fiscal_periods WHERE company_id = 'moved' ORDER BY "
                "fiscal_year, period_number)");
}

TEST(BookingOrder, TheBooksAreTheSameWhateverTheOrderOfBookingsMakingsAndCloses) {
  for (const std::uint32_t seed : {3u, 17u, 41u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto steps = random_steps(rng);
    const std::string first = books_after(in_random_order(steps, rng));
    EXPECT_NE(first.find("stap 9"), std::string::npos) << first;
    for (int order = 0; order < 2; ++order) EXPECT_EQ(books_after(in_random_order(steps, rng)), first);
  }
}

}  // namespace
}  // namespace morvinta::journal_test
