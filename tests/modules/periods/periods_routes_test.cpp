// Fiscal periods through a real server: generation from the start month,
// regeneration that keeps closed periods, listing, the default year, and the
// period close with its mail to the accountant (against a local SMTP server).
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/dates.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"
#include "support/fake_smtp.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Runs the routes for fiscal periods and their closing against a server started per test, and
// checks answers, stored rows and mail. One world holds the server, its database pool and a clerk
// session for company acme; each request carries that session's headers. Tests write settings
// first and then call the routes, since the start month and the mail settings decide what a call
// does. Database rows are also inserted, changed or counted directly through the same pool, for
// states that the tests do not build through the routes. The mail tests start the SMTP server
// before its port is written into the settings.
struct PeriodsRoutesWorld {
  ApiHarness api;
  std::string clerk;
  PeriodsRoutesWorld() {
    api.add_companies_with_groups({"acme"});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  }
  HeaderList as() { return api.session_headers(clerk); }
  HttpResult post(const std::string& target) { return api.client().request("POST", target, "", as()); }
  HttpResult get(const std::string& target) { return api.client().get(target, as()); }
  // Returns the first column of the first row as text. A query without rows and a NULL value both
  // give "<null>", so a caller cannot tell the two apart. The lease on the pooled connection lasts
  // until the method returns.
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<null>";
  }
  void setting(const std::string& company, const std::string& key, const std::string& value) {
    api.set_setting(company, key, value);
  }
  // The period close mails the accountant through the local SMTP server.
  void mail_on_close(const FakeSmtpServer& smtp) {
    // The server's host, port and TLS mode are stored under company default, while the switch and
    // the accountant's address below belong to acme. The port comes from the running fake server,
    // so that server has to exist before this is called.
    setting("default", "smtp_host", "127.0.0.1");
    setting("default", "smtp_port", std::to_string(smtp.port()));
    setting("default", "smtp_tls", "none");
    setting("acme", "email_on_period_close", "true");
    setting("acme", "accountant_email", "boekhouder@example.test");
  }
  // A bank account, a cost account and a revenue account.
  void accounts() {
    storage::insert_ledger_account(api.pool(), {"acme", "1100", "Bank", core::AccountType::Balance, {}, {}});
    storage::insert_ledger_account(api.pool(), {"acme", "4000", "Inkoop", core::AccountType::ProfitLoss, {}, {}});
    storage::insert_ledger_account(api.pool(), {"acme", "8000", "Omzet", core::AccountType::ProfitLoss, {}, {}});
  }
};

// "number start end status" per period.
std::vector<std::string> summary(const Json& periods) {
  // Turns the listed periods into short texts in the order the route gave them, for example "3
  // 2025-03-01 2025-03-31 Closed". An empty list gives an empty vector. A field that is missing or
  // of another type makes get throw, which fails the test.
  std::vector<std::string> out;
  for (const auto& p : periods) {
    out.push_back(std::to_string(p["period_number"].get<int>()) + " " + p["start_date"].get<std::string>() + " " +
                  p["end_date"].get<std::string>() + " " + p["status"].get<std::string>());
  }
  return out;
}

}  // namespace

// First checks one full year from April, then makes 2024 again under several start month texts
// while that 2025 stays stored beside it.
TEST(FiscalPeriods, GeneratedFromTheStartMonth) {
  PeriodsRoutesWorld w;
  w.setting("acme", "fiscal_year_start_month", "4");
  const auto created = w.post("/api/v1/periods?company_id=acme&year=2025");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.body, R"({"status":"created","year":2025})");
  const auto listed = w.get("/api/v1/periods?company_id=acme&year=2025");
  ASSERT_EQ(listed.status, 200);
  // Periods 10 to 12 lie in calendar 2026 but belong to fiscal year 2025, and period 11 ends on
  // the 28th because 2026 is no leap year.
  EXPECT_EQ(summary(listed.json()),
            (std::vector<std::string>{"1 2025-04-01 2025-04-30 Open", "2 2025-05-01 2025-05-31 Open",
                                      "3 2025-06-01 2025-06-30 Open", "4 2025-07-01 2025-07-31 Open",
                                      "5 2025-08-01 2025-08-31 Open", "6 2025-09-01 2025-09-30 Open",
                                      "7 2025-10-01 2025-10-31 Open", "8 2025-11-01 2025-11-30 Open",
                                      "9 2025-12-01 2025-12-31 Open", "10 2026-01-01 2026-01-31 Open",
                                      "11 2026-02-01 2026-02-28 Open", "12 2026-03-01 2026-03-31 Open"}));
  // The parsed object dumps its keys in alphabetical order, so this checks the fields and values
  // but not the order in which the route wrote them.
  EXPECT_EQ(listed.json()[0].dump(), R"({"company_id":"acme","description":"Periode 1","end_date":"2025-04-30",)"
                                     R"("fiscal_year":2025,"period_number":1,"start_date":"2025-04-01","status":"Open"})");
  // The key order is checked on the raw text. With position 0, rfind can match at the start alone,
  // so a result of 0 means that the body begins with this text.
  EXPECT_EQ(listed.body.rfind(R"([{"company_id":"acme","fiscal_year":2025,"period_number":1,"description":"Periode 1",)"
                              R"("start_date":"2025-04-01","end_date":"2025-04-30","status":"Open"},)",
                              0),
            0u);

  // 2024 made again next to the stored 2025 (April to March): it ends the
  // day before 2025's first, and where the two would leave days between
  // them, 2024 reaches to it, one period per month. 2025 stands.
  struct Case {
    // The start month as stored text, including texts that are no month number.
    std::string setting;
    std::string first;
    std::string second;
    // The count shows how far 2024 had to stretch or shrink to reach the day before 2025-04-01.
    std::size_t periods;
    std::string last;
  };
  // 13 and 99 both act as December, so December 2024 to March 2025 gives 4 periods. 0, abc and -3
  // act as January, so twelve months of 2024 plus three of 2025 give 15. A plus sign is accepted:
  // +4 acts as April and gives exactly 12.
  const std::vector<Case> cases{
      // 13 means December; 2025 (April, no bookings) stands.
      {"13", "1 2024-12-01 2024-12-31 Open", "2 2025-01-01 2025-01-31 Open", 4, "4 2025-03-01 2025-03-31 Open"},
      {"99", "1 2024-12-01 2024-12-31 Open", "2 2025-01-01 2025-01-31 Open", 4, "4 2025-03-01 2025-03-31 Open"},
      // a leap year, running on to the day before 2025-04-01
      {"0", "1 2024-01-01 2024-01-31 Open", "2 2024-02-01 2024-02-29 Open", 15, "15 2025-03-01 2025-03-31 Open"},
      {"", "1 2024-01-01 2024-01-31 Open", "2 2024-02-01 2024-02-29 Open", 15, "15 2025-03-01 2025-03-31 Open"},
      {"abc", "1 2024-01-01 2024-01-31 Open", "2 2024-02-01 2024-02-29 Open", 15, "15 2025-03-01 2025-03-31 Open"},
      {"-3", "1 2024-01-01 2024-01-31 Open", "2 2024-02-01 2024-02-29 Open", 15, "15 2025-03-01 2025-03-31 Open"},
      {"+4", "1 2024-04-01 2024-04-30 Open", "2 2024-05-01 2024-05-31 Open", 12, "12 2025-03-01 2025-03-31 Open"},
  };
  for (const auto& c : cases) {
    // Every pass starts without a stored 2024, so the periods read back come from this pass's
    // start month and not from an earlier one. 2025 is left in place because it sets the day on
    // which 2024 must end.
    w.api.exec("DELETE FROM fiscal_periods WHERE fiscal_year = 2024");
    w.setting("acme", "fiscal_year_start_month", c.setting);
    ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2024").status, 200);
    const auto periods = summary(w.get("/api/v1/periods?company_id=acme&year=2024").json());
    // Stops the test on a wrong count before the lines below index into the vector, where a short
    // list would be read out of bounds.
    ASSERT_EQ(periods.size(), c.periods) << c.setting;
    EXPECT_EQ(periods[0], c.first) << c.setting;
    EXPECT_EQ(periods[1], c.second) << c.setting;
    EXPECT_EQ(periods.back(), c.last) << c.setting;
  }
}

// Closes a period, changes the start month and makes the same year again; then calls the routes
// without a year and with queries that do not parse.
TEST(FiscalPeriods, RegenerationKeepsClosedPeriodsAndTheYearDefaultsToNow) {
  PeriodsRoutesWorld w;
  ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2025").status, 200);
  ASSERT_EQ(w.post("/api/v1/periods/close?company_id=acme&year=2025&period=2").status, 200);
  // With July in force, a regenerated 2025 would have August as period 2. The closed February
  // therefore shows whether the stored dates were kept.
  w.setting("acme", "fiscal_year_start_month", "7");
  const auto again = w.post("/api/v1/periods?company_id=acme&year=2025");
  EXPECT_EQ(again.body, R"({"status":"exists","year":2025})");  // nothing was made
  const auto periods = summary(w.get("/api/v1/periods?company_id=acme&year=2025").json());
  ASSERT_EQ(periods.size(), 12u);
  EXPECT_EQ(periods[1], "2 2025-02-01 2025-02-28 Closed");  // neither reopened nor re-dated

  // The expected year is computed from the clock, so the test does not depend on the year in which
  // it runs.
  const std::int32_t year = core::local_date(core::now()).year();
  const auto current = w.post("/api/v1/periods?company_id=acme");
  EXPECT_EQ(current.json()["year"], year);
  // Next to the calendar 2025, a July year 2026 begins on 2026-01-01: one
  // period per month up to June 2027.
  EXPECT_EQ(w.get("/api/v1/periods?company_id=acme").json().size(), year == 2026 ? 18u : 12u);
  EXPECT_EQ(w.get("/api/v1/periods?company_id=acme").json()[0]["fiscal_year"], year);
  const auto closed_now = w.post("/api/v1/periods/close?company_id=acme&period=5");
  EXPECT_EQ(closed_now.json()["year"], year);
  // The list is ordered by period number, so index 4 is period 5. Closing and listing without a
  // year must have chosen the same year for this to hold.
  EXPECT_EQ(w.get("/api/v1/periods?company_id=acme").json()[4]["status"], "Closed");
  // A year that was not made is an empty list, not an error.
  EXPECT_EQ(w.get("/api/v1/periods?company_id=acme&year=1999").body, "[]");
  // A period in the query of the list is read but has no effect.
  EXPECT_EQ(w.get("/api/v1/periods?company_id=acme&year=2025&period=7").json().size(), 12u);

  // The list ignores a period's value but still parses it: 7 passes above, while 300 and -1 are
  // refused. A key given twice is refused too, instead of one of the two values being picked.
  for (const std::string bad : {"year=abc", "year=", "period=300", "period=-1", "year=1&year=2"}) {
    const auto r = w.get("/api/v1/periods?company_id=acme&" + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << bad;
  }
  // A company that does not exist.
  w.api.add_user("boss", {{"default", "Admin"}});
  // The clerk was given a role in acme alone, so a user with the Admin role sends this request.
  // The answer must be about the company id and not about access.
  const auto missing = w.api.client().request("POST", "/api/v1/periods?company_id=ghost&year=2025", "",
                                              {{"x-session-id", w.api.add_session("user-boss")}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json()["error_key"], "error.invalid_company_id");
}

// Two fiscal years never share a day. The company's periods were made for
// January to December 2026 (and 2027) before its year was set to begin in
// July; generating 2025 (July 2025 to June 2026) then meets 2026's first
// half. A stored year stands, whether it holds a booking, a closed period
// or nothing: the year made ends the day before it begins.
TEST(FiscalPeriods, AYearIsNeverGeneratedOverTheDaysOfAnother) {
  struct Case {
    std::string name;
    std::string setup;  // SQL run after the calendar years were made
    std::string body;   // the whole answer
    // The first and last period of each year once made, and their number.
    std::vector<std::tuple<int, std::string, std::string, std::size_t>> years;
  };
  // The year that stays keeps its days, and the year made before it ends
  // the day before it begins: July to December, six periods.
  const std::vector<std::tuple<int, std::string, std::string, std::size_t>> kept{
      {2025, "1 2025-07-01 2025-07-31 Open", "6 2025-12-01 2025-12-31 Open", 6},
      {2026, "1 2026-01-01 2026-01-31", "12 2026-12-01 2026-12-31", 12}};
  // The four cases share one expected result, because what 2026 holds must make no difference. The
  // booking of 10 March 2026 lies within the days that a July year 2025 would want, and the one of
  // 10 September lies outside them.
  const std::vector<Case> cases{
      {"no booking", "", R"({"status":"created","year":2025})", kept},
      {"a booking in a period that holds the days",
       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) VALUES "
       "('acme', 1, 'MEMO', 'x', 3, 2026, '2026-03-10')",
       R"({"status":"created","year":2025})", kept},
      {"a booking elsewhere in that year",
       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) VALUES "
       "('acme', 1, 'MEMO', 'x', 9, 2026, '2026-09-10')",
       R"({"status":"created","year":2025})", kept},
      {"a closed period without bookings",
       "UPDATE fiscal_periods SET status = 'Closed' WHERE fiscal_year = 2026 AND period_number = 2",
       R"({"status":"created","year":2025})", kept},
  };
  // Each case gets a world of its own, so a booking or closed period from one case cannot affect
  // the next.
  for (const auto& c : cases) {
    PeriodsRoutesWorld w;
    // 2026 and 2027 are made before the start month is set, which gives them calendar years. The
    // setup follows because its UPDATE needs the stored periods.
    ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2026").status, 200);
    ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2027").status, 200);
    if (!c.setup.empty()) w.api.exec(c.setup);
    w.setting("acme", "fiscal_year_start_month", "7");
    // Lists the periods as they stand when it is called. It is used in a failure message alone, so
    // the query runs only if the check fails.
    const auto all = [&] {
      return w.text("SELECT group_concat(fiscal_year || '/' || period_number || ' ' || start_date || '..' || "
                        "end_date || ' ' || status, '; ') FROM (SELECT * FROM fiscal_periods WHERE company_id = "
                        "'acme' ORDER BY fiscal_year, period_number)");
    };
    const auto r = w.post("/api/v1/periods?company_id=acme&year=2025");
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    // Two ranges overlap when each starts no later than the other ends, and dates in
    // year-month-day text compare in calendar order. Requiring a higher year in b counts a pair
    // once. If 2025 ran on to June 2026, its January 2026 period would pair with period 1 of 2026
    // and the count would not be 0.
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods a JOIN fiscal_periods b ON b.company_id = "
                          "a.company_id AND b.fiscal_year > a.fiscal_year AND b.start_date <= a.end_date AND "
                          "a.start_date <= b.end_date WHERE a.company_id = 'acme'"),
              0)
        << c.name << ": " << all();
    for (const auto& [year, first, last, count] : c.years) {
      auto periods = summary(w.get("/api/v1/periods?company_id=acme&year=" + std::to_string(year)).json());
      ASSERT_EQ(periods.size(), count) << c.name << " " << year;
      // Compares just the length of the expected text. The entries for 2026 leave out the status,
      // so they check number and dates alone.
      EXPECT_EQ(periods.front().substr(0, first.size()), first) << c.name;
      EXPECT_EQ(periods.back().substr(0, last.size()), last) << c.name;
    }
    // Now every year stands as the setting makes it: nothing more to make.
    EXPECT_EQ(w.post("/api/v1/periods?company_id=acme&year=2026").body, R"({"status":"exists","year":2026})");
  }
}

// A year whose neighbours leave it no day cannot be made: refused naming
// the periods that hold its days, nothing written.
TEST(FiscalPeriods, AYearTheYearsBesideItLeaveNoDayIsRefused) {
  PeriodsRoutesWorld w;
  // This year ends on 2024-12-31, and the 2026 inserted below begins on 2025-01-01, so 2025 is
  // left without a day between them.
  ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2024").status, 200);
  // 2026 kept from January 2025, two years long (as a file written
  // elsewhere holds it).
  std::string rows = "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                     "end_date) VALUES ";
  // SQLite works out the dates: period 1 adds 0 months and runs from 2025-01-01 to 2025-01-31, and
  // period 24 adds 23 and ends on 2026-12-31. Adding a month to a first day and taking off one day
  // gives the month's last day, whatever its length.
  for (int p = 1; p <= 24; ++p) {
    const std::string first = "date('2025-01-01', '+" + std::to_string(p - 1) + " months')";
    rows += std::string(p == 1 ? "" : ", ") + "('acme', 2026, " + std::to_string(p) + ", 'Periode " +
            std::to_string(p) + "', " + first + ", date(" + first + ", '+1 months', '-1 day'))";
  }
  w.api.exec(rows);
  // It holds a booking, so it stays as it is.
  w.api.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
             "VALUES ('acme', 1, 'MEMO', 'x', 3, 2026, '2025-03-10')");
  // Counted after the direct inserts: 12 periods of 2024 and 24 of 2026. The same count after the
  // refusal shows that no period was added.
  const auto before = w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme'");
  const auto r = w.post("/api/v1/periods?company_id=acme&year=2025");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error_key"], "error.periods.overlap");
  EXPECT_EQ(r.json()["error_params"]["year"], "2025");
  EXPECT_EQ(r.json()["error_params"]["fiscal_years"], "2026");
  // Each blocking period is named as year:number. The 14 characters cover the first two entries,
  // and the rest of the list is left unchecked.
  EXPECT_EQ(r.json()["error_params"]["periods"].get<std::string>().substr(0, 14), "2026:1,2026:2,");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme'"), before);
}

// Closing a period and sending its mail are separate results: the answer stays 200 when the mail
// fails, and email_status carries the reason.
TEST(PeriodClose, ClosesAndReportsTheMailStatus) {
  PeriodsRoutesWorld w;
  ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2025").status, 200);
  const auto closed = w.post("/api/v1/periods/close?company_id=acme&year=2025&period=3");
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(closed.body,
            R"({"status":"closed","year":2025,"period":3,"email_status":null,"budget_alert_status":null})");
  EXPECT_EQ(summary(w.get("/api/v1/periods?company_id=acme&year=2025").json())[2], "3 2025-03-01 2025-03-31 Closed");
  EXPECT_EQ(w.get("/api/v1/periods/close?company_id=acme").status, 405);  // POST only

  struct Case {
    std::string switch_value;
    std::string accountant;
    std::string smtp_host;
    std::string period;
    // Held as JSON so that one column can hold both null, for no mail attempted, and a failure
    // text.
    Json email_status;
  };
  // The switch must be exactly true: TRUE and 1 leave the status null. Periods 13 and 0 also give
  // null, although the same switch and address produce a failure text for period 4, so a number
  // outside the year's twelve periods leads to no mail.
  const std::vector<Case> cases{
      {"TRUE", "boekhouder@example.test", "", "4", nullptr},
      {"1", "boekhouder@example.test", "", "4", nullptr},
      {"true", "", "", "4", "failed: accountant_email is not configured"},
      {"true", "boekhouder@example.test", "", "4", "failed: Email not configured (smtp_host is empty)"},
      {"true", "boekhouder@example.test", "", "13", nullptr},
      {"true", "boekhouder@example.test", "", "0", nullptr},
  };
  // The cases share one world and set all three settings on every pass, so nothing carries over.
  // Period 4 is closed several times, which shows that closing a closed period again is accepted.
  for (const auto& c : cases) {
    w.setting("acme", "email_on_period_close", c.switch_value);
    w.setting("acme", "accountant_email", c.accountant);
    w.setting("default", "smtp_host", c.smtp_host);
    const auto r = w.post("/api/v1/periods/close?company_id=acme&year=2025&period=" + c.period);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["email_status"], c.email_status) << c.switch_value << " " << c.period;
    EXPECT_EQ(r.json()["budget_alert_status"], nullptr);
  }
  // Index 3 is period 4, which stays closed although some of its mails failed.
  EXPECT_EQ(w.get("/api/v1/periods?company_id=acme&year=2025").json()[3]["status"], "Closed");
}

// Books revenue and costs in January beside bookings that must stay out, then reads the mail that
// the close delivered.
TEST(PeriodClose, MailsTheMonthsProfitAndLoss) {
  PeriodsRoutesWorld w;
  FakeSmtpServer smtp;
  w.mail_on_close(smtp);
  w.setting("acme", "company_name", "Acme BV");
  auto& pool = w.api.pool();
  w.accounts();
  storage::insert_ledger_account(pool, {"acme", "4500", "Kantoor", core::AccountType::ProfitLoss, {}, {}});
  w.api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'BEGIN', 'Begin', "
             "'Opening'), ('acme', 'MEMO', 'Memo', 'Memorial')");
  // Books one amount on the given account and the same amount on 1100 on the opposite side, so the
  // transaction balances. The date is the 10th of the month with the period's number in 2025, so
  // period must be 1 to 12: from_ymd's result is dereferenced without a test. Returns the id of
  // the stored transaction.
  auto book = [&](const std::string& journal, std::uint8_t period, const std::string& account, const char* amount,
                  core::DebitCredit side) {
    core::Transaction t;
    t.company_id = "acme";
    t.journal_id = journal;
    t.description = "boeking";
    t.period_number = period;
    t.fiscal_year = 2025;
    t.date = *core::Date::from_ymd(2025, period, 10);
    const auto other = side == core::DebitCredit::Debit ? core::DebitCredit::Credit : core::DebitCredit::Debit;
    t.lines = {{1, account, {}, t.date, "r", core::Decimal::parse(amount), side, {}, {}, {}},
               {2, "1100", {}, t.date, "r", core::Decimal::parse(amount), other, {}, {}, {}}};
    return storage::insert_transaction(pool, t);
  };
  book("MEMO", 1, "8000", "1000.00", core::DebitCredit::Credit);
  book("MEMO", 1, "4000", "400.00", core::DebitCredit::Debit);
  const auto held = book("MEMO", 1, "4500", "50.00", core::DebitCredit::Debit);
  w.api.exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(held));  // still counted
  book("BEGIN", 1, "8000", "777.00", core::DebitCredit::Credit);                              // never counted
  // If this were counted, January's revenue would read 1.005,00 and the check for 1.000,00 below
  // would fail.
  book("MEMO", 2, "8000", "5.00", core::DebitCredit::Credit);                                 // another month

  const auto r = w.post("/api/v1/periods/close?company_id=acme&year=2025&period=1");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["email_status"], "sent to boekhouder@example.test");
  // The answer already says that the mail was sent, so the message is read at once without
  // waiting.
  const auto messages = smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, (std::vector<std::string>{"boekhouder@example.test"}));
  EXPECT_EQ(messages[0].subject(), "Winst & Verlies januari 2025 — Acme BV");
  const std::string body = messages[0].body();
  EXPECT_EQ(body.rfind("Beste,\n\nHierbij de Winst & Verliesrekening voor januari 2025.\n", 0), 0u) << body;
  // Amounts are in Dutch notation and padded to one width, hence the differing runs of spaces.
  // Costs are 400,00 + 50,00 = 450,00, which includes the unposted booking, and the result is
  // 1.000,00 - 450,00 = 550,00.
  for (const std::string part : {"OPBRENGSTEN", "8000", "€     1.000,00", "KOSTEN", "4000", "€       400,00", "4500",
                                 "€        50,00", "Totaal kosten", "€       450,00", "RESULTAAT (winst)",
                                 "€       550,00",
                                 "Automatisch verzonden door Morvinta."}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body;
  }
  // The opening booking would show up either as 777,00 or, added to the revenue, as 1.777,00, and
  // this search catches both.
  EXPECT_EQ(body.find("777"), std::string::npos);
  // Compares the first places where the two numbers appear, so the cost accounts must be listed in
  // ascending order.
  EXPECT_LT(body.find("4000"), body.find("4500"));
}

// Closes the year before its last month, so the mail is made while the year-end booking is already
// stored.
TEST(PeriodClose, TheYearEndClosingBookingIsNoPartOfTheLastMonthsMail) {
  PeriodsRoutesWorld w;
  FakeSmtpServer smtp;
  w.mail_on_close(smtp);
  auto& pool = w.api.pool();
  w.accounts();
  storage::insert_ledger_account(pool, {"acme", "99997", "Eigen vermogen", core::AccountType::Balance, {}, {}});
  storage::insert_ledger_account(pool, {"acme", "99998", "Resultaat", core::AccountType::Balance, {}, {}});
  core::Transaction t;
  t.company_id = "acme";
  t.journal_id = "MEMO";
  t.description = "december";
  t.period_number = 12;
  t.fiscal_year = 2025;
  t.date = core::Date::parse("2025-12-10");
  using core::Decimal;
  // Debits of 600.00 and 400.00 balance the credit of 1000.00. The revenue less the costs leaves a
  // profit of 600.00, the same amount as the bank line.
  t.lines = {{1, "1100", {}, t.date, "r", Decimal::parse("600.00"), core::DebitCredit::Debit, {}, {}, {}},
             {2, "4000", {}, t.date, "r", Decimal::parse("400.00"), core::DebitCredit::Debit, {}, {}, {}},
             {3, "8000", {}, t.date, "r", Decimal::parse("1000.00"), core::DebitCredit::Credit, {}, {}, {}}};
  storage::insert_transaction(pool, t);
  ASSERT_EQ(w.post("/api/v1/periods?company_id=acme&year=2025").status, 200);
  // This must come before the close of period 12. In the other order the mail would be made
  // without any year-end booking, and the test would prove nothing.
  const auto year_end = w.post("/api/v1/yearend/2025/close?company_id=acme");
  ASSERT_EQ(year_end.status, 200) << year_end.body;

  const auto r = w.post("/api/v1/periods/close?company_id=acme&year=2025&period=12");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["email_status"], "sent to boekhouder@example.test");
  const auto messages = smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string body = messages[0].body();
  // The figures are those of the December booking alone: 1.000,00 - 400,00 = 600,00. A closing
  // booking counted in period 12 would change them.
  for (const std::string part :
       {"8000", "€     1.000,00", "4000", "€       400,00", "RESULTAAT (winst)", "€       600,00"}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body;
  }
}
