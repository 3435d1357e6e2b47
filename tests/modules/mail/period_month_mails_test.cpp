// The monthly profit-and-loss mail and the mail a period's close sends name
// the month the period holds, in a year from April to March and in the
// fifteen months to a new start month, whose periods 13 to 15 are mailed
// like any other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "mail_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using core::DebitCredit;
using Json = nlohmann::json;

namespace {

struct YearMailWorld : MailWorld {
  std::string admin;

  // "april": FY2026 from April 2026 to March 2027; "fifteen": FY2026 a
  // calendar year, then FY2027 from January 2027 to March 2028.
  explicit YearMailWorld(const std::string& shape) {
    admin = api.add_user("admin", {{"default", "Admin"}});
    accounts();
    setting("accountant_email", "boekhouder@example.test");
    setting("company_name", "Acme BV");
    if (shape == "fifteen") {
      make_year(2026);
      api.hold_years("acme", {2026});  // so it stands when the start month moves
    }
    setting("fiscal_year_start_month", "4");
    make_year(shape == "fifteen" ? 2027 : 2026);
  }
  void setting(const std::string& key, const std::string& value) {
    const auto r = api.client().post_json("/api/v1/settings?company_id=acme",
                                          {{"company_id", "acme"}, {"key", key}, {"value", value}},
                                          api.session_headers(admin));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  void make_year(int year) {
    const auto r = api.client().request("POST", "/api/v1/periods?company_id=acme&year=" + std::to_string(year), "",
                                        api.session_headers(admin));
    ASSERT_EQ(r.status, 200) << r.body;
  }
};

struct MonthCase {
  std::string shape;
  int year;
  int period;
  std::string booked_on;  // a sale of 10.00 in the period
  std::string named;      // "<month> <year>" in the subject
};

const MonthCase kMonths[] = {
    {"april", 2026, 1, "2026-04-10", "april 2026"},
    {"april", 2026, 9, "2026-12-10", "december 2026"},
    {"april", 2026, 10, "2027-01-10", "januari 2027"},
    {"april", 2026, 12, "2027-03-10", "maart 2027"},
    {"fifteen", 2027, 12, "2027-12-10", "december 2027"},
    {"fifteen", 2027, 13, "2028-01-10", "januari 2028"},
    {"fifteen", 2027, 14, "2028-02-10", "februari 2028"},
    {"fifteen", 2027, 15, "2028-03-10", "maart 2028"},
};

}  // namespace

TEST(PeriodMonthMails, TheMonthlyMailNamesThePeriodsOwnMonth) {
  for (const auto& c : kMonths) {
    SCOPED_TRACE(c.shape + " " + std::to_string(c.period));
    YearMailWorld w(c.shape);
    w.book("MEMO", c.booked_on, c.year, static_cast<std::uint8_t>(c.period), "8000", "10.00", DebitCredit::Credit);
    const auto r = w.post("/api/v1/email/send-monthly-pl?company_id=acme",
                          Json{{"company_id", "acme"}, {"year", c.year}, {"month", c.period}}.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    const auto messages = w.smtp.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].subject(), "Winst & Verlies " + c.named + " — Acme BV");
    EXPECT_NE(messages[0].body().find("voor " + c.named + ".\n"), std::string::npos) << messages[0].body();
    EXPECT_NE(messages[0].body().find("€        10,00"), std::string::npos) << messages[0].body();
  }
}

TEST(PeriodMonthMails, ClosingAPeriodMailsItsMonthAndAPeriodBeyondTheYearIsRefused) {
  for (const auto& c : kMonths) {
    SCOPED_TRACE(c.shape + " " + std::to_string(c.period));
    YearMailWorld w(c.shape);
    w.setting("email_on_period_close", "true");
    const auto r = w.api.client().request(
        "POST", "/api/v1/periods/close?company_id=acme&year=" + std::to_string(c.year) + "&period=" +
                    std::to_string(c.period),
        "", w.api.session_headers(w.admin));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Json::parse(r.body)["email_status"], "sent to boekhouder@example.test") << r.body;
    const auto messages = w.smtp.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].subject(), "Winst & Verlies " + c.named + " — Acme BV");
  }
  // A period the year does not hold is no month of it.
  struct Beyond {
    std::string shape;
    int year;
    int period;
  };
  for (const auto& c : {Beyond{"april", 2026, 13}, Beyond{"fifteen", 2027, 16}}) {
    YearMailWorld w(c.shape);
    const auto r = w.post("/api/v1/email/send-monthly-pl?company_id=acme",
                          Json{{"company_id", "acme"}, {"year", c.year}, {"month", c.period}}.dump());
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error_key"], "error.invalid_month") << r.body;
    EXPECT_EQ(r.json()["error_params"]["month"], std::to_string(c.period)) << r.body;
  }
}
