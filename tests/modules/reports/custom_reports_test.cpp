// The report builder through a real server: previews with comparison,
// insights and cent rounding, the definition checks, saved reports with
// their owners and visibility, rights, and the dashboards.
#include <gtest/gtest.h>

#include "modules/reports/custom_columns.hpp"
#include "modules/reports/custom_engine.hpp"
#include "reports_world.hpp"

namespace morvinta::reports_test {
namespace {

const char* kCustom = "/api/v1/custom-reports";

// Each test makes its own world, so a test may damage the database (drop a table, overwrite a
// column) without harming the next one.
struct BuilderWorld : ReportsWorld {
  BuilderWorld() {
    // Account 8999 is added as a ProfitLoss account; its description "Omzet" is the row label and
    // the subject of the insight sentence expected below.
    api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('acme', '8999', 'Omzet', 'ProfitLoss')");
  }
  // The company goes in the query string, so the bodies passed in leave it out. An empty who means
  // the clerk.
  harness::HttpResult post(const std::string& path, const Json& body, const std::string& who = "") {
    return api.client().post_json(std::string(kCustom) + path + "?company_id=acme", body, as(who.empty() ? clerk : who));
  }
  // Unlike post, this adds no company: the path must bring its own query, since callers append
  // further parameters such as id or ids to it.
  harness::HttpResult get_custom(const std::string& path, const std::string& who = "") {
    return api.client().get(std::string(kCustom) + path, as(who.empty() ? clerk : who));
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A refused create is
  // therefore recorded as a failure, but the test goes on with whatever id the body gave, or an
  // empty one.
  std::string create(const Json& body, const std::string& who = "") {
    const auto r = post("/create", body, who);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false).value("id", "");
  }
};

// The measure is credit minus debit, so revenue booked on the credit side comes out positive. The
// account filter leaves 8999 as the only row, which lets the test read rows[0] without searching.
Json comparison_definition() {
  return Json::parse(R"({"rows":{"type":"account"},
    "columns":{"type":"comparison","current_year":2024,"previous_year":2023,"include_variance":true},
    "measure":"credit_minus_debit","filter":{"account_ids":["8999"]},"insights":{"enabled":true}})");
}

TEST(CustomReports, PreviewComparesYearsWithVarianceAndInsight) {
  BuilderWorld w;
  w.book("acme", 2024, 3, {{"8999", "1500.00", C}, {"11000", "1500.00", D}});
  w.book("acme", 2023, 3, {{"8999", "1000.00", C}, {"11000", "1000.00", D}});
  const auto r = w.post("/preview", {{"config", comparison_definition()}});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json out = r.json();
  EXPECT_EQ(out["columns"], (Json{"2024", "2023", "Δ", "%"}));
  EXPECT_EQ(out["rows"][0]["label"], "Omzet");
  EXPECT_EQ(out["rows"][0]["cells"][0], "1500.00");
  EXPECT_EQ(out["rows"][0]["cells"][1], "1000.00");
  EXPECT_EQ(out["rows"][0]["cells"][2], "500.00");
  // Compared as a number, not as text, so the count of decimals in the percentage is left open:
  // (1500 - 1000) / 1000 is 50%.
  EXPECT_EQ(core::Decimal::parse(out["rows"][0]["cells"][3].get<std::string>()), core::Decimal(50));
  ASSERT_EQ(out["insights"].size(), 1u);
  // The sentence is pinned to the letter: decimal comma, no thousands separator, and a percentage
  // without decimals.
  EXPECT_EQ(out["insights"][0]["sentence_nl"],
            "Omzet is in jaar €500,00 (50%) hoger dan vorig jaar (nu €1500,00, was €1000,00).");
  EXPECT_EQ(out["insights"][0]["direction"], "increase");
}

TEST(CustomReports, CentsAreRoundedPerLineAndDefinitionsChecked) {
  BuilderWorld w;
  // The definition below names no date range, so the bookings are dated in January of the year the
  // clock gives instead of in a fixed year.
  const int year = core::utc_date(core::now()).year();
  w.book("acme", year, 1, *core::Date::from_ymd(year, 1, 10), {{"40000", "0.005", D}, {"11000", "0.005", C}});
  w.book("acme", year, 1, *core::Date::from_ymd(year, 1, 11), {{"40000", "0.005", D}, {"11000", "0.005", C}});
  const Json total = Json::parse(R"({"rows":{"type":"account"},"columns":{"type":"total"},"filter":{"account_ids":["40000"]}})");
  const auto r = w.post("/preview", {{"config", total}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Each line is rounded before it is added: 0.005 becomes 0.01, twice, giving 0.02. Adding first
  // would give 0.010 and a cell of 0.01.
  EXPECT_EQ(r.json()["rows"][0]["cells"][0], "0.02");

  struct Case {
    const char* definition;
    const char* key;
  };
  // Each definition is valid JSON with one thing wrong, so the key shows which check refused it.
  // An empty or unreadable bound gives invalid_date_range, while a well-formed day that doesn't
  // exist (30 February) gives invalid_date. The last case asks for 200 years of months, 2400
  // columns.
  for (const auto& c : std::vector<Case>{
           {R"({"rows":{"type":"account_group","level":6},"columns":{"type":"total"}})", "error.report.invalid_account_group_level"},
           {R"({"rows":{"type":"dimension","dimension_id":"   "},"columns":{"type":"total"}})", "error.report.empty_dimension_id"},
           {R"({"rows":{"type":"account"},"columns":{"type":"total"},"filter":{"date_range":{"from":"","to":"x"}}})", "error.report.invalid_date_range"},
           {R"({"rows":{"type":"account"},"columns":{"type":"total"},"filter":{"date_range":{"from":"2025-01-01","to":"2025-02-30"}}})", "error.report.invalid_date"},
           {R"({"rows":{"type":"account"},"columns":{"type":"comparison","current_year":2024,"previous_year":2024}})", "error.report.comparison_years_equal"},
           {R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},"filter":{"date_range":{"from":"1900-01-01","to":"2099-12-31"}}})", "error.report.too_many_columns"},
       }) {
    const auto refused = w.post("/preview", {{"config", Json::parse(c.definition)}});
    EXPECT_EQ(refused.status, 400) << c.definition;
    EXPECT_EQ(refused.json()["error_key"], c.key) << refused.body;
  }
}

TEST(CustomReports, SavedReportsOwnersVisibilityAndRights) {
  BuilderWorld w;
  const std::string other = w.api.add_user("other", {{"acme", "Boekhouder"}}, {"acme"});
  const Json def = Json::parse(R"({"rows":{"type":"journal"},"columns":{"type":"total"}})");
  const std::string mine = w.create({{"name", " Mijn rapport "}, {"config", def}, {"owner_user_id", w.clerk}});
  // The conflict shows that the first name was stored without its outer spaces. It also shows that
  // names clash across owners, since this second report is sent without one.
  EXPECT_EQ(w.post("/create", {{"name", "Mijn rapport"}, {"config", def}}).status, 409);
  const std::string shared = w.create({{"name", "Gedeeld"}, {"config", def}, {"visibility", "shared"},
                                       {"pinned_dashboard", true}, {"owner_user_id", w.clerk}});

  // The owner is kept as sent; naming another needs the right to manage users.
  const auto got = w.get_custom("/get?company_id=acme&id=" + mine);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.json()["owner_user_id"], w.clerk);
  EXPECT_EQ(got.json()["name"], "Mijn rapport");
  // The definition sent has no measure; the stored one reads back with the default filled in.
  EXPECT_EQ(got.json()["config"]["measure"], "debit_minus_credit");
  const auto named = w.post("/create", {{"name", "Voor een ander"}, {"config", def}, {"owner_user_id", other}});
  // A missing right is answered with 400 and a key in the body, not with 403, so the key is
  // checked as well as the status.
  EXPECT_EQ(named.status, 400);
  EXPECT_NE(named.body.find("error.permission_denied"), std::string::npos);
  EXPECT_EQ(w.post("/create", {{"name", "Door admin"}, {"config", def}, {"owner_user_id", other}}, w.admin).status, 200);

  // Another user: the private one is unknown, the shared one seen but not changed.
  EXPECT_EQ(w.get_custom("/get?company_id=acme&id=" + mine, other).status, 404);
  EXPECT_EQ(w.post("/update", {{"id", mine}, {"name", "x"}}, other).status, 404);
  // An id that doesn't exist gets the same 404 as another user's private report above, so the
  // answer doesn't tell the two apart.
  EXPECT_EQ(w.post("/update", {{"id", "no-such-id"}, {"name", "x"}}).status, 404);
  const auto denied = w.post("/update", {{"id", shared}, {"name", "x"}}, other);
  EXPECT_EQ(denied.status, 400);
  EXPECT_NE(denied.body.find("error.permission_denied"), std::string::npos);
  EXPECT_EQ(w.post("/delete", {{"id", shared}}, other).status, 400);
  // Still one row under its old name: neither the refused update nor the refused delete touched
  // it.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM saved_reports WHERE name = 'Gedeeld'"), 1);
  EXPECT_EQ(w.get_custom("/list?company_id=acme", other).json()["items"].size(), 2u);  // shared, and the admin's for other

  // Saved without an owner: no one's, so any colleague may change it.
  const std::string open = w.create({{"name", "Van iedereen"}, {"config", def}, {"visibility", "shared"}});
  EXPECT_EQ(w.get_custom("/get?company_id=acme&id=" + open).json()["owner_user_id"], nullptr);
  EXPECT_EQ(w.post("/update", {{"id", open}, {"name", "Van ons allen"}}, other).status, 200);
  // Changing an unowned report doesn't make the caller its owner; the column stays NULL.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM saved_reports WHERE name = 'Van ons allen' AND owner_user_id IS NULL"), 1);
  EXPECT_EQ(w.post("/delete", {{"id", open}}, other).json()["status"], "deleted");

  // Rights: read-only callers may not post, members without report rights see nothing.
  EXPECT_EQ(w.post("/run", {{"id", shared}}, w.reader).status, 403);
  EXPECT_EQ(w.get_custom("/list?company_id=acme", w.reader).status, 200);
  EXPECT_EQ(w.get_custom("/list?company_id=acme", w.stranger).status, 400);
  EXPECT_EQ(w.post("/preview", {{"config", def}}, w.stranger).status, 400);

  const auto run = w.post("/run", {{"id", shared}, {"date_from", "2024-01-01"}});
  ASSERT_EQ(run.status, 200) << run.body;
  EXPECT_EQ(run.json()["columns"], (Json{"Totaal"}));
  // Only the fields sent are needed: name and definition are left out and the update still
  // succeeds.
  EXPECT_EQ(w.post("/update", {{"id", mine}, {"pinned_dashboard", true}, {"description", ""}}).status, 200);
  EXPECT_EQ(w.api.count("SELECT pinned_dashboard FROM saved_reports WHERE id = '" + mine + "'"), 1);
  EXPECT_EQ(w.post("/delete", {{"id", mine}}).json()["status"], "deleted");
  EXPECT_EQ(w.post("/delete", {{"id", mine}}).status, 404);
}

TEST(CustomReports, ASavedReportReadsBackWithItsDefinitionAfterItsType) {
  BuilderWorld w;
  const Json def = Json::parse(R"({"rows":{"type":"journal"},"columns":{"type":"total"}})");
  const std::string id = w.create({{"name", "Vorm"}, {"config", def}, {"visibility", "shared"}});
  // Parsed as ordered_json because the plain nlohmann json type sorts its keys, which would hide
  // the order the server wrote them in.
  const auto got = nlohmann::ordered_json::parse(w.get_custom("/get?company_id=acme&id=" + id).body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : got.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "report_type", "config", "visibility",
                                            "owner_user_id", "chart_type", "pinned_dashboard", "created_at",
                                            "updated_at"}));
  EXPECT_EQ(got["pinned_dashboard"], false);

  // A name stored as bytes is listed as its text; the list goes on.
  w.api.exec("UPDATE saved_reports SET name = X'42797465' WHERE id = '" + id + "'");
  const auto listed = w.get_custom("/list?company_id=acme");
  ASSERT_EQ(listed.status, 200) << listed.body;
  ASSERT_EQ(listed.json()["items"].size(), 1u) << listed.body;
  EXPECT_EQ(listed.json()["items"][0]["name"], "Byte");
  // The list leaves the definition out; /get, read above, includes it.
  EXPECT_FALSE(listed.json()["items"][0].contains("config"));
}

TEST(CustomReports, DashboardsKeepOrderAndIsolateBrokenDefinitions) {
  BuilderWorld w;
  const Json def = Json::parse(R"({"rows":{"type":"account"},"columns":{"type":"total"}})");
  const std::string a = w.create({{"name", "A"}, {"config", def}, {"pinned_dashboard", true}});
  const std::string b = w.create({{"name", "B"}, {"config", def}, {"pinned_dashboard", true}});
  // The ids arrive with spaces around them, a blank entry and a trailing comma. Blanks are
  // skipped, the rest trimmed, and b comes before a as asked, not in order of creation.
  const auto data = w.get_custom("/dashboard-data?company_id=acme&ids=%20" + b + ",%20,%20" + a + ",");
  ASSERT_EQ(data.status, 200) << data.body;
  ASSERT_EQ(data.json()["items"].size(), 2u);
  EXPECT_EQ(data.json()["items"][0]["id"], b);
  EXPECT_EQ(data.json()["items"][1]["id"], a);
  EXPECT_TRUE(data.json()["items"][0].contains("result"));

  // The text '9999' sorts after any present-day timestamp, which puts the broken report first on
  // the dashboard and makes items[0] below the one with the error.
  w.api.exec("UPDATE saved_reports SET config_json = 'not json', updated_at = '9999' WHERE id = '" + a + "'");
  const auto dash = w.get_custom("/dashboard?company_id=acme");
  ASSERT_EQ(dash.status, 200) << dash.body;
  const Json items = dash.json()["items"];
  ASSERT_EQ(items.size(), 2u);
  // rfind with position 0 tests for a prefix; the rest of the message comes from the parser and is
  // left open.
  EXPECT_EQ(items[0]["error"].get<std::string>().rfind("config JSON parse: ", 0), 0u) << items[0];
  EXPECT_TRUE(items[1].contains("result"));
  // A list of nothing but blanks gives no items; it doesn't fall back to the pinned reports.
  EXPECT_EQ(w.get_custom("/dashboard-data?company_id=acme&ids=,%20,").json()["items"], Json::array());
}

TEST(CustomReports, DatabaseTextsStayInTheLog) {
  BuilderWorld w;
  const Json by_project = Json::parse(R"({"rows":{"type":"dimension","dimension_id":"project"},"columns":{"type":"total"}})");
  const std::string id = w.create({{"name", "Per project"}, {"config", by_project}, {"pinned_dashboard", true}});
  // Dropped only after the report is saved, so that the failure comes from running its query over
  // the project dimension.
  w.api.exec("DROP TABLE transaction_line_analysis");
  const auto preview = w.post("/preview", {{"config", by_project}});
  EXPECT_EQ(preview.status, 500);
  EXPECT_EQ(preview.json()["error_key"], "error.storage");
  EXPECT_EQ(preview.body.find("transaction_line_analysis"), std::string::npos) << preview.body;
  const Json items = w.get_custom("/dashboard?company_id=acme").json()["items"];
  ASSERT_EQ(items.size(), 1u);
  // A database failure shows only its key here, and the dashboard request itself still answers
  // with its items.
  EXPECT_EQ(items[0]["error"], "error.storage");
}

TEST(CustomReportColumns, PeriodsAndComparisonPeriods) {
  const auto today = *core::Date::from_ymd(2025, 6, 1);
  const auto labels = [&](const reports::ColumnSpec& spec, const std::string& from, const std::string& to) {
    std::vector<std::string> out;
    for (const auto& c : reports::build_report_columns(spec, {from, to}, today)) out.push_back(c.label);
    return out;
  };
  using V = std::vector<std::string>;
  // A quarter touched by the range gets a whole column: 10 February opens Q1 2024 and 5 January
  // brings in Q1 2025, five in all.
  EXPECT_EQ(labels({reports::PeriodColumns{reports::Granularity::Quarter}}, "2024-02-10", "2025-01-05"),
            (V{"Q1 2024", "Q2 2024", "Q3 2024", "Q4 2024", "Q1 2025"}));
  // A range that ends before it starts gives no columns and no error.
  EXPECT_EQ(labels({reports::PeriodColumns{reports::Granularity::Month}}, "2024-03-01", "2024-01-31"), V{});
  // The years come from the column definition, so an empty range does no harm here. One period
  // gives four columns: current, previous, difference and percentage.
  EXPECT_EQ(labels({reports::PeriodComparisonColumns{reports::Granularity::Year, 2024, 2023, true}}, "", ""),
            (V{"Jaar-2024", "Jaar-2023", "Δ-Jaar", "%-Jaar"}));
  const auto feb = reports::month_comparison_period(2, 2024, 2023);
  // 2024 is a leap year, so February ends on the 29th here and on the 28th in 2023. The exact
  // wording matters too: Reference::cells matches column conditions against a pattern of this
  // shape and takes one that doesn't match as covering every day.
  EXPECT_EQ(feb.current_condition, "t.date >= '2024-02-01' AND t.date <= '2024-02-29'");
  EXPECT_EQ(feb.previous_condition, "t.date >= '2023-02-01' AND t.date <= '2023-02-28'");
  EXPECT_EQ(reports::quarter_comparison_period(2, 2024, 2023).label, "Q2");
  EXPECT_EQ(reports::format_insight_amount(core::Decimal::parse("1234567.891")), "1234567,89");
  // A half cent isn't rounded up in the sentence, whereas the preview above turns a line of 0.005
  // into 0.01.
  EXPECT_EQ(reports::format_insight_amount(core::Decimal::parse("0.125")), "0,12");
}

}  // namespace
}  // namespace morvinta::reports_test
