// The small-business scheme through a real server: turnover against the
// threshold with its warning levels, the switch with its settings right and
// audit rows written as one, and the refusals that change nothing.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

namespace {

// Each test starts with a world of its own and reads the scheme back through status(), which
// always asks for 2024, so the turnover in these tests is booked in that year.
struct Kor : ::testing::Test {
  VatWorld w;
  HttpResult status(const std::string& company = "acme", const std::string& who = "") {
    return w.get("/api/v1/kor/status?company_id=" + company + "&year=2024", who);
  }
};

TEST_F(Kor, TurnoverAgainstTheThreshold) {
  // The share is turnover over threshold: 12500.00 / 20000.00 = 62.5, with 7500.00 remaining. The
  // level follows the rounded share, so 19990.00 is already exceeded while 10.00 remains. Above
  // the threshold the remainder stops at 0 instead of going negative. With the scheme off the
  // figures are the same, but the level is none.
  const struct {
    const char* turnover;
    bool enabled;
    const char* pct;
    const char* remaining;
    const char* level;
  } cases[] = {
      {"12500.00", true, "62.5", "7500.00", "notice"},
      {"12500.00", false, "62.5", "7500.00", "none"},
      {"16000.00", true, "80", "4000.00", "warning"},
      {"19990.00", true, "100.0", "10.00", "exceeded"},  // 99.95 rounds to 100.0
      {"25000.00", true, "125", "0", "exceeded"},
  };
  for (const auto& c : cases) {
    // Clears the bookings of the case before; otherwise turnover would pile up and the second case
    // would report 25000.00.
    w.api.exec("DELETE FROM transaction_lines WHERE company_id = 'acme'");
    w.api.exec("DELETE FROM transactions WHERE company_id = 'acme'");
    w.api.set_setting("acme", "kor_enabled", c.enabled ? "true" : "false");
    w.book("acme", 2024, 5, {{"80000", c.turnover, C}, {"11000", c.turnover, D}});
    const auto r = status();
    ASSERT_EQ(r.status, 200) << r.body;
    const auto j = nlohmann::ordered_json::parse(r.body);
    EXPECT_EQ(j["ytd_revenue"], c.turnover);
    EXPECT_EQ(j["pct_of_threshold"], c.pct) << c.turnover;
    EXPECT_EQ(j["remaining"], c.remaining) << c.turnover;
    EXPECT_EQ(j["warning_level"], c.level) << c.turnover;
    EXPECT_EQ(j["threshold"], "20000.00");
  }
  // The loop wrote only the kor_enabled setting, not a start date, so start_date is null here. The
  // first 60 characters also pin the order of the members.
  EXPECT_EQ(status().body.substr(0, 60), R"({"enabled":true,"start_date":null,"threshold":"20000.00","ye)");
}

TEST_F(Kor, TheYearEndCloseDoesNotEmptyTheYear) {
  w.book("acme", 2024, 5, {{"80000", "12500.00", C}, {"11000", "12500.00", D}});
  // A year is made before it is closed.
  ASSERT_EQ(w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2024", "", w.as(w.keeper)).status, 200);
  const auto closed = w.api.client().request("POST", "/api/v1/yearend/2024/close?company_id=acme", "", w.as(w.keeper));
  ASSERT_EQ(closed.status, 200) << closed.body;
  // The close books the revenue account back to zero. If that booking counted, the turnover would
  // read 0 instead of the 12500.00 sold.
  EXPECT_EQ(status().json()["ytd_revenue"], "12500.00");
}

TEST_F(Kor, EnableAndDisableWriteSettingsAndAuditRowsTogether) {
  // The body names neither a date nor a threshold, so the answer must show the defaults: today and
  // 20000.00.
  auto r = w.post("/api/v1/kor/enable?company_id=acme", {{"company_id", "acme"}}, w.admin);
  ASSERT_EQ(r.status, 200) << r.body;
  // The default date is the UTC date, so the expected value is taken the same way and not from
  // local time.
  const std::string today = core::utc_date(core::now()).to_string();
  EXPECT_EQ(r.body, R"({"status":"enabled","start_date":")" + today + R"(","threshold":"20000.00"})");
  EXPECT_EQ(w.text("SELECT details FROM audit_log WHERE action = 'kor_enable'"), "start=" + today + " threshold=20000.00");
  EXPECT_EQ(status().json()["enabled"], true);

  r = w.post("/api/v1/kor/disable?company_id=acme", {{"company_id", "acme"}, {"reason", "omzet te hoog"}}, w.admin);
  EXPECT_EQ(r.body, R"({"status":"disabled"})");
  EXPECT_EQ(w.text("SELECT details FROM audit_log WHERE action = 'kor_disable'"), "omzet te hoog");
  const auto j = status().json();
  EXPECT_EQ(j["enabled"], false);
  // Disabling only turns the switch off; the start date of the earlier enable stays readable.
  EXPECT_EQ(j["start_date"], today);
}

TEST_F(Kor, RefusalsChangeNothing) {
  const std::string before = w.state("acme");
  // The cases pin the order of the checks: the right comes before the date, and the date before
  // the threshold. An empty start_date is refused and not taken as absent.
  const struct {
    std::string who;
    Json body;
    std::string key;
  } cases[] = {
      {w.keeper, {{"company_id", "acme"}, {"start_date", "2024-02-30"}}, "error.permission_denied"},
      {w.admin, {{"company_id", "acme"}, {"start_date", "2024-02-30"}, {"threshold", "abc"}}, "error.kor.invalid_date"},
      {w.admin, {{"company_id", "acme"}, {"start_date", ""}}, "error.kor.invalid_date"},
      {w.admin, {{"company_id", "acme"}, {"threshold", "abc"}}, "error.kor.invalid_threshold"},
  };
  for (const auto& c : cases) {
    const auto r = w.post("/api/v1/kor/enable?company_id=acme", c.body, c.who);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error_key"], c.key) << r.body;
  }
  // Here only the body names a company, and one that does not exist.
  const auto nobody = w.post("/api/v1/kor/enable", {{"company_id", "ghost"}}, w.admin);
  EXPECT_EQ(nobody.json()["error_key"], "error.invalid_company_id") << nobody.body;
  EXPECT_EQ(w.state("acme"), before);
  // Counts over all companies, since the comparison above looks at acme alone. In LIKE the
  // underscore matches any one character.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'kor_%'"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM settings WHERE company_id = 'ghost'"), 0);
}

}  // namespace
