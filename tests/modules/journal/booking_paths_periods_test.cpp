// The period lock looks at the period a booking names, stored and new, and
// a closed year holds every year before it; what the server books for a
// year lies in that year's periods; a year is made by its plan whatever
// numbers its bookings name, and its audit file states its own days.
// Through the real server.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <regex>

#include "booking_paths_routes.hpp"
#include "support/multipart_form.hpp"

namespace morvinta::journal_test {
namespace {

PlainJson lines_of(const std::string& date, const std::string& amount) {
  return {PathsWorld::line(1, "11000", "Debit", amount, date), PathsWorld::line(2, "80000", "Credit", amount, date)};
}

HttpResult book_in(PathsWorld& w, const std::string& company, int year, int period, const std::string& date,
                   const std::string& amount = "9.00") {
  return w.book(PathsWorld::booking(company, 0, "MEMO", year, period, date, lines_of(date, amount)));
}

std::int64_t id_in(const HttpResult& r) { return PlainJson::parse(r.body).value("id", std::int64_t{0}); }

HttpResult post_empty(PathsWorld& w, const std::string& path) {
  return w.api.client().request("POST", path, "", w.api.session_headers(w.admin));
}

std::string slot_date(PathsWorld& w, const std::string& company, std::int64_t id) {
  return w.text("SELECT fiscal_year || '/' || period_number || ' ' || date || ' ' || description FROM transactions "
                "WHERE company_id = '" + company + "' AND id = " + std::to_string(id));
}

// A late invoice named 2025/12 and dated 2026-01-05, January 2026 then
// closed: a change that keeps what it names is never refused for the
// closed period its date lies in, a new booking named into an open period
// and dated in a closed one is taken (its date warned of), and one named
// into the closed period is refused, stored or new.
TEST(BookingPathsPeriods, TheLockLooksAtThePeriodNamedNotAtTheDate) {
  PathsWorld w;
  const auto late = book_in(w, "cal", 2025, 12, "2026-01-05");
  ASSERT_EQ(late.status, 200) << late.body;
  const auto in_january = book_in(w, "cal", 2026, 1, "2026-01-12", "3.00");
  ASSERT_EQ(in_january.status, 200) << in_january.body;
  ASSERT_EQ(post_empty(w, "/api/v1/periods/close?company_id=cal&year=2026&period=1").status, 200);

  struct Case {
    const char* what;
    bool change;          // else a new booking
    std::int64_t id;      // the booking changed
    int year, period;
    const char* date;
    int status;
    std::optional<int> date_period;  // the warning's period of the date, where taken
  };
  const Case cases[] = {
      {"the late invoice, its description changed", true, id_in(late), 2025, 12, "2026-01-05", 200, 1},
      {"a new late invoice named into open December", false, 0, 2025, 12, "2026-01-20", 200, 1},
      {"the late invoice moved to another day of closed January", true, id_in(late), 2025, 12, "2026-01-28", 200, 1},
      {"the late invoice moved into closed January by name", true, id_in(late), 2026, 1, "2026-01-05", 403, {}},
      {"a new booking named into closed January", false, 0, 2026, 1, "2026-01-20", 403, {}},
      {"January's own booking, named elsewhere now", true, id_in(in_january), 2026, 2, "2026-01-12", 403, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = w.api.database();
    auto body = PathsWorld::booking("cal", c.id, "MEMO", c.year, c.period, c.date,
                                    lines_of(c.date, c.id == id_in(in_january) ? "3.00" : "9.00"));
    body["description"] = std::string("Gewijzigd ") + c.date;
    const auto r = c.change ? w.change(body) : w.book(body);
    ASSERT_EQ(r.status, c.status) << r.body;
    const auto j = PlainJson::parse(r.body);
    if (c.status == 403) {
      EXPECT_EQ(j["error_key"], "error.period_closed");
      EXPECT_EQ(w.api.database(), before);
      continue;
    }
    ASSERT_TRUE(c.date_period.has_value());
    EXPECT_EQ(j["warnings"][0]["params"]["date_period_number"], *c.date_period) << r.body;
    const std::int64_t id = c.change ? c.id : id_in(r);
    EXPECT_EQ(slot_date(w, "cal", id), fmt::format("{}/{} {} Gewijzigd {}", c.year, c.period, c.date, c.date));
  }
  // Deleting the late invoice: its named period is open.
  const auto deleted = w.send("DELETE", "/api/v1/transactions/delete?company_id=cal&id=" + std::to_string(id_in(late)),
                              PlainJson());
  EXPECT_EQ(deleted.status, 200) << deleted.body;
}

// Once a year is closed, a booking into it or into a year before it, a
// change of one and a deletion are refused naming the closed year, so the
// years' balances chain: the closed year's balance sheet and the next
// year's opening stay as the close left them.
TEST(BookingPathsPeriods, AClosedYearHoldsEveryYearBeforeIt) {
  PathsWorld w;
  ASSERT_EQ(book_in(w, "cal", 2026, 3, "2026-03-10", "10.00").status, 200);
  w.make_year("cal", 2025);
  const auto earlier = book_in(w, "cal", 2025, 5, "2025-05-10", "4.00");
  ASSERT_EQ(earlier.status, 200) << earlier.body;
  const auto closed = post_empty(w, "/api/v1/yearend/2026/close?company_id=cal");
  ASSERT_EQ(closed.status, 200) << closed.body;
  const auto balances = [&] {
    return w.get("/api/v1/reports/balance-sheet?company_id=cal&fiscal_year=2026").body +
           w.get("/api/v1/reports/trial-balance?company_id=cal&fiscal_year=2027").body;
  };
  const std::string figures = balances();
  const std::string before = w.api.database();
  struct Case {
    const char* what;
    std::function<HttpResult()> send;
    const char* fiscal_year;
  };
  const Case cases[] = {
      {"a booking into the year before", [&] { return book_in(w, "cal", 2025, 6, "2025-06-10", "7.00"); }, "2025"},
      {"a booking into a year not made before it", [&] { return book_in(w, "cal", 2023, 2, "2023-02-10"); }, "2023"},
      {"a booking into a number the closed year lacks", [&] { return book_in(w, "cal", 2026, 14, "2026-12-31"); },
       "2026"},
      {"a change of the year before's booking",
       [&] {
         auto body = PathsWorld::booking("cal", id_in(earlier), "MEMO", 2025, 5, "2025-05-10", lines_of("2025-05-10", "4.00"));
         body["description"] = "Gewijzigd";
         return w.change(body);
       },
       "2025"},
      {"a deletion of it",
       [&] {
         return w.send("DELETE", "/api/v1/transactions/delete?company_id=cal&id=" + std::to_string(id_in(earlier)),
                       PlainJson());
       },
       "2025"},
      {"a dated booking the plan puts before it",
       [&] {
         return w.send("POST", "/api/v1/transactions/quick-book?company_id=cal",
                       {{"company_id", "cal"}, {"kind", "income"}, {"amount_inc_vat", "5.00"}, {"vat_rate", 0},
                        {"date", "2024-04-04"}, {"category_account_id", "80000"}, {"payment_account_id", "11000"}});
       },
       "2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = c.send();
    ASSERT_EQ(r.status, 400) << r.body;
    const auto j = PlainJson::parse(r.body);
    EXPECT_EQ(j["error_key"], "error.periods.year_closed");
    EXPECT_EQ(j["error_params"], (PlainJson{{"fiscal_year", c.fiscal_year}, {"closed_year", "2026"}}));
    EXPECT_NE(j["error"].get<std::string>().find("Fiscal year 2026 is closed"), std::string::npos) << r.body;
    EXPECT_EQ(w.api.database(), before);
  }
  EXPECT_EQ(balances(), figures);
  // The year after stays open to bookings.
  EXPECT_EQ(book_in(w, "cal", 2027, 2, "2027-02-10").status, 200);
}

// The inventory correction the server books without a period lies in its
// year's last period, in a year of nine periods after a change of the
// start month too, before and after the year is made; a number the year
// lacks is refused; the making then takes the year.
TEST(BookingPathsPeriods, TheServersInventoryCorrectionLiesInItsYearsPeriods) {
  for (const bool made_first : {false, true}) {
    SCOPED_TRACE(made_first ? "made, then booked" : "booked, then made");
    PathsWorld w;
    for (const auto& [id, description, type] :
         {std::tuple{"30000", "Voorraad", "Balance"}, std::tuple{"70000", "Kostprijs", "ProfitLoss"}}) {
      const auto a = w.send("POST", "/api/v1/ledger?company_id=cal",
                            {{"company_id", "cal"}, {"id", id}, {"description", description}, {"account_type", type}});
      ASSERT_EQ(a.status, 200) << a.body;
    }
    ASSERT_EQ(book_in(w, "cal", 2026, 3, "2026-03-10").status, 200);  // 2026 stands
    w.start_month("cal", 4);  // 2025: April to December, nine periods
    if (made_first) w.make_year("cal", 2025);
    const auto correct = [&](std::optional<int> period) {
      PlainJson body{{"company_id", "cal"},     {"fiscal_year", 2025},        {"voorraad_account_id", "30000"},
                     {"kostprijs_account_id", "70000"}, {"mutation_amount", "12.00"}};
      if (period) body["period_number"] = *period;
      return w.send("POST", "/api/v1/annual-report/capital-mutations/book-voorraadmutation?company_id=cal", body);
    };
    const auto booked = correct(std::nullopt);
    ASSERT_EQ(booked.status, 200) << booked.body;
    const std::int64_t id = PlainJson::parse(booked.body)["transaction_id"];
    EXPECT_EQ(slot_date(w, "cal", id).substr(0, 17), "2025/9 2025-12-31");
    for (const int lacking : {10, 12}) {
      const auto refused = correct(lacking);
      EXPECT_EQ(refused.status, 400) << refused.body;
      EXPECT_EQ(PlainJson::parse(refused.body)["error"], fmt::format("Ongeldige periode/datum: {}/2025", lacking));
    }
    const auto made = post_empty(w, "/api/v1/periods?company_id=cal&year=2025");
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(slot_date(w, "cal", id).substr(0, 17), "2025/9 2025-12-31");
    EXPECT_EQ(w.text("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'cal' AND fiscal_year = 2025"), "9");
  }
}

std::string element_of(const std::string& xml, const std::string& name) {
  const auto from = xml.find("<" + name + ">");
  if (from == std::string::npos) return {};
  const auto start = from + name.size() + 2;
  return xml.substr(start, xml.find("</" + name + ">", start) - start);
}

// Every <period> of an audit file: "number first..last".
std::vector<std::string> periods_of_file(const std::string& xml) {
  std::vector<std::string> out;
  const std::regex period(
      "<period>\\s*<periodNumber>(\\d+)</periodNumber>[\\s\\S]*?<startDatePeriod>([^<]*)</startDatePeriod>"
      "[\\s\\S]*?<endDatePeriod>([^<]*)</endDatePeriod>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), period); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str() + " " + (*it)[2].str() + ".." + (*it)[3].str());
  }
  return out;
}

// A booking named past its year's last period (the lock lets it in:
// periods need not exist) no longer holds the making of its year back:
// the year is made by its plan, the booking stays where it was named and
// the making lists it among those outside the year's periods. The year's
// audit file states the year's own days, such a booking in a period of its
// number on the year's last day, and reads back into a company of its own.
TEST(BookingPathsPeriods, AYearIsMadeByItsPlanWhateverNumbersItsBookingsName) {
  struct Case {
    const char* company;
    int year, period;
    const char* date;
    const char* first, *last;  // the year's days once made
    std::size_t periods;
  };
  const Case cases[] = {
      {"late", 2027, 14, "2027-12-20", "2027-01-01", "2027-12-31", 12},
      {"late", 2025, 13, "2026-01-05", "2025-01-01", "2025-12-31", 12},
      {"fifteen", 2028, 16, "2029-07-10", "2028-04-01", "2029-03-31", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.company) + " " + std::to_string(c.year) + "/" + std::to_string(c.period));
    PathsWorld w;
    const auto named = book_in(w, c.company, c.year, c.period, c.date, "30.00");
    ASSERT_EQ(named.status, 200) << named.body;
    const auto ordinary = book_in(w, c.company, c.year, 2, std::string(c.first).substr(0, 8) + "15", "5.00");
    ASSERT_EQ(ordinary.status, 200) << ordinary.body;
    const auto made = post_empty(w, "/api/v1/periods?company_id=" + std::string(c.company) + "&year=" +
                                        std::to_string(c.year));
    ASSERT_EQ(made.status, 200) << made.body;
    const auto reply = PlainJson::parse(made.body);
    ASSERT_TRUE(reply.contains("bookings_outside_year")) << made.body;
    EXPECT_EQ(reply["bookings_outside_year"],
              PlainJson::array({{{"id", id_in(named)}, {"date", c.date}, {"fiscal_year", c.year},
                                 {"period_number", c.period}}}));
    EXPECT_EQ(slot_date(w, c.company, id_in(named)).substr(0, 4), std::to_string(c.year));
    EXPECT_EQ(w.text("SELECT COUNT(*) || ' ' || MIN(start_date) || ' ' || MAX(end_date) FROM fiscal_periods WHERE "
                     "company_id = '" + std::string(c.company) + "' AND fiscal_year = " + std::to_string(c.year)),
              fmt::format("{} {} {}", c.periods, c.first, c.last));
    // Making it again answers as any stored year.
    EXPECT_EQ(post_empty(w, "/api/v1/periods?company_id=" + std::string(c.company) + "&year=" + std::to_string(c.year))
                  .status,
              200);

    const auto file = w.get("/api/v1/xaf/export?company_id=" + std::string(c.company) + "&year=" + std::to_string(c.year));
    ASSERT_EQ(file.status, 200) << file.body;
    EXPECT_EQ(element_of(file.body, "startDate"), c.first);
    EXPECT_EQ(element_of(file.body, "endDate"), c.last);
    const auto stated = periods_of_file(file.body);
    EXPECT_EQ(stated.size(), c.periods + 1);
    EXPECT_EQ(stated.back(), fmt::format("{} {}..{}", c.period, c.last, c.last));
    for (const auto& p : stated) EXPECT_LE(p.substr(p.size() - 10), std::string(c.last)) << p;

    // Read back into a new company: taken, the booking placed among its
    // periods.
    w.api.add_companies_with_groups({"copy"});
    auto headers = w.api.session_headers(w.admin);
    headers.emplace("Content-Type", harness::multipart_content_type());
    const auto imported = w.api.client().request(
        "POST", "/api/v1/xaf/import?company_id=copy",
        harness::multipart_body({{"file", file.body, std::string("jaar.xaf"), std::nullopt}}), headers);
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(w.text("SELECT COUNT(*) FROM transactions WHERE company_id = 'copy' AND date = '" + std::string(c.date) +
                     "'"),
              "1");
  }
}

}  // namespace
}  // namespace morvinta::journal_test
