// Booking templates: the recurrence rule as a table, the recurring run with
// its own "today", and the routes through the real server.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "modules/templates/recurrence.hpp"
#include "modules/templates/recurring.hpp"
#include "support/api_harness.hpp"

namespace morvinta::templates {
namespace {

using Json = nlohmann::ordered_json;
using harness::HeaderList;
using harness::HttpResult;

// Each row moves a base date on by one interval and compares the outcome. A fixed day, when given,
// replaces the day of the base date for the intervals counted in months, and the result never runs
// past the end of the month it lands in.
TEST(Recurrence, Table) {
  struct Case {
    const char* base;
    const char* interval;
    // Left empty, the day of the base date is used. A value outside the month is not an error but
    // is brought within its bounds.
    std::optional<std::int32_t> day;
    const char* expected;
  };
  // From 31 January 2024 a month leads to 29 February, and from there to 29 March: without a fixed
  // day the 31st is lost. With day 31 it returns on 31 March. Days 0 and -5 become 1, and 40 ends
  // at the last day. Weekly adds seven days and ignores the day. An unknown interval, "Weekly"
  // with a capital included, moves by a month.
  const Case cases[] = {
      {"2024-01-31", "monthly", {}, "2024-02-29"},   {"2023-01-31", "monthly", {}, "2023-02-28"},
      {"2024-02-29", "monthly", {}, "2024-03-29"},   {"2024-02-29", "monthly", 31, "2024-03-31"},
      {"2024-03-31", "monthly", 31, "2024-04-30"},   {"2024-01-31", "monthly", 1, "2024-02-01"},
      {"2024-01-15", "monthly", 0, "2024-02-01"},    {"2024-01-15", "monthly", -5, "2024-02-01"},
      {"2024-01-15", "monthly", 40, "2024-02-29"},   {"2024-12-10", "monthly", {}, "2025-01-10"},
      {"2024-11-15", "quarterly", {}, "2025-02-15"}, {"2024-10-31", "quarterly", {}, "2025-01-31"},
      {"2024-11-30", "quarterly", 31, "2025-02-28"}, {"2024-02-29", "yearly", {}, "2025-02-28"},
      {"2025-02-28", "yearly", 29, "2026-02-28"},    {"2027-02-28", "yearly", 29, "2028-02-29"},
      {"2024-12-28", "weekly", 5, "2025-01-04"},     {"2024-05-10", "Weekly", {}, "2024-06-10"},
      {"2024-05-10", "biweekly", {}, "2024-06-10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(advance_recurrence_date(core::Date::parse(c.base), c.interval, c.day).to_string(), c.expected)
        << c.base << " " << c.interval;
  }
}

// Gives both companies a MEMO journal and the two accounts the sample template books on, so a run
// can post without further setup. The keeper has a role in "acme" only. As http_ is made from
// api_, the harness must stay declared first.
class TemplatesWorld {
 public:
  TemplatesWorld() : http_(api_.client()) {
    api_.add_companies_with_groups({"acme"});
    admin = api_.add_user("admin", {{"default", "Admin"}});
    keeper = api_.add_user("keeper", {{"acme", "Boekhouder"}}, {"acme"});
    for (const std::string company : {"default", "acme"}) {
      // A MEMO journal that is already there is left as it is. The accounts below are inserted
      // without that allowance, so an existing one would raise an error.
      api_.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('" + company +
                "', 'MEMO', 'Memoriaal', 'Memorial')");
      for (const char* account : {"4300", "1100"}) {
        api_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('" + company +
                  "', '" + account + "', 'r', 'Balance')");
      }
    }
  }
  harness::ApiHarness api_;
  harness::HttpClient http_;
  std::string admin, keeper;

  HttpResult send(const std::string& method, const std::string& path, const Json& body, const std::string& user = "") {
    HeaderList h = api_.session_headers(user.empty() ? admin : user);
    h.emplace("Content-Type", "application/json");
    return http_.request(method, path, body.dump(), h);
  }
  HttpResult get(const std::string& path) { return http_.request("GET", path, {}, api_.session_headers(admin)); }
  std::string text(const std::string& sql) {
    // The connection is declared before the statement, so the statement is destroyed first and
    // never outlives it.
    auto conn = api_.pool().acquire();
    SQLite::Statement q(conn.db(), sql);
    if (!q.executeStep()) return "<none>";
    return q.getColumn(0).isNull() ? "" : q.getColumn(0).getString();
  }
};

// The two lines balance, 1000.00 on each side, and no id is sent, so each save makes a new
// template. The first due date is the starting point for the booking dates the tests expect, and
// changing it would shift them all.
Json rent(const std::string& company = "default") {
  return {{"company_id", company},
          {"name", "Huur"},
          {"journal_id", "MEMO"},
          {"lines", Json::array({{{"account_id", "4300"}, {"description", "Huur"}, {"amount", "1000.00"},
                                  {"debit_credit", "Debit"}},
                                 {{"account_id", "1100"}, {"description", "Huur"}, {"amount", "1000.00"},
                                  {"debit_credit", "Credit"}}})},
          {"match_iban", "NL55INGB0001234567"},
          {"is_recurring", true},
          {"recurrence_interval", "monthly"},
          {"next_run_date", "2025-01-15"}};
}

TEST(BookingTemplates, SaveListGetDelete) {
  TemplatesWorld w;
  const auto saved = w.send("POST", "/api/v1/templates/", rent());
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string id = Json::parse(saved.body)["id"];
  EXPECT_EQ(id.size(), 36u);
  // The lines are stored as JSON text and compared character by character, so the order of the
  // fields counts. The relation, absent from the request, is written out as null.
  EXPECT_EQ(w.text("SELECT lines FROM booking_templates"),
            R"([{"account_id":"4300","description":"Huur","amount":"1000.00","debit_credit":"Debit","relation_id":null},)"
            R"({"account_id":"1100","description":"Huur","amount":"1000.00","debit_credit":"Credit","relation_id":null}])");
  const auto list = Json::parse(w.get("/api/v1/templates/").body)["items"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["recurring_day"], nullptr);
  EXPECT_EQ(list[0]["is_recurring"], true);
  EXPECT_EQ(Json::parse(w.get("/api/v1/templates/get?id=" + id).body)["name"], "Huur");
  // The name in the query fits no template, so the match can only come from the IBAN.
  const auto match = Json::parse(w.get("/api/v1/templates/for-match?iban=NL55INGB0001234567&name=x").body);
  EXPECT_EQ(match["match"], "iban");
  EXPECT_EQ(match["template"]["id"], id);

  Json bad = rent();
  bad["next_run_date"] = "15-01-2025";
  EXPECT_EQ(w.send("POST", "/api/v1/templates/", bad).status, 400);
  // Saving into another company's id, or into a company without the permission.
  Json foreign = rent("acme");
  // The id belongs to a template of "default" while the body names "acme". The save is refused as
  // a conflict and does not move or overwrite the template.
  foreign["id"] = id;
  EXPECT_EQ(w.send("POST", "/api/v1/templates/", foreign).status, 409);
  EXPECT_EQ(w.send("POST", "/api/v1/templates/", rent(), w.keeper).status, 403);

  EXPECT_EQ(w.send("DELETE", "/api/v1/templates/delete?id=" + id, Json::object()).status, 200);
  EXPECT_EQ(w.send("DELETE", "/api/v1/templates/delete?id=" + id, Json::object()).status, 404);
}

TEST(BookingTemplates, RecurringRunCatchesUpWithItsOwnToday) {
  TemplatesWorld w;
  const std::string id = Json::parse(w.send("POST", "/api/v1/templates/", rent()).body)["id"];
  // The day is passed in, so the outcome does not depend on the clock. Due on 15 January and run
  // on 20 March, the template books 15 January, 15 February and 15 March; 15 April lies ahead and
  // becomes the next date.
  const auto items = run_recurring_for_company(w.api_.pool(), "default", core::Date::parse("2025-03-20")).items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].created_transaction_ids.size(), 3u);
  EXPECT_EQ(items[0].next_run_date, "2025-04-15");
  // The last run is the day of the run, 20 March, and not the date of the last booking.
  EXPECT_EQ(w.text("SELECT next_run_date || ' ' || last_run_date FROM booking_templates"), "2025-04-15 2025-03-20");
  // Year and period follow the date of each booking and not the day of the run, so the late
  // bookings fall in periods 1, 2 and 3. The inner query sets the order in which the rows are
  // joined.
  EXPECT_EQ(w.text("SELECT group_concat(date || ' ' || fiscal_year || '/' || period_number, ', ') FROM "
                   "(SELECT * FROM transactions ORDER BY id)"),
            "2025-01-15 2025/1, 2025-02-15 2025/2, 2025-03-15 2025/3");
  EXPECT_EQ(w.text("SELECT description FROM transactions LIMIT 1"), "Vaste boeking \u2014 " + id);
  // A second run on the same day finds nothing due.
  EXPECT_TRUE(run_recurring_for_company(w.api_.pool(), "default", core::Date::parse("2025-03-20")).items.empty());
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM transactions"), "3");
}

TEST(BookingTemplates, AFailingTemplateIsSkipped) {
  TemplatesWorld w;
  // The broken template is saved first and its name also sorts first. In either order the failure
  // comes before the good template, which must still be booked.
  Json broken = rent();
  broken["name"] = "A kapot";
  ASSERT_EQ(w.send("POST", "/api/v1/templates/", broken).status, 200);
  // Broken after it was saved, as a template an earlier build took.
  w.api_.exec("UPDATE booking_templates SET lines = replace(lines, '\"Debit\"', '\"debit\"') WHERE name = 'A kapot'");
  ASSERT_EQ(w.send("POST", "/api/v1/templates/", rent()).status, 200);
  const auto run = run_recurring_for_company(w.api_.pool(), "default", core::Date::parse("2025-01-20"));
  ASSERT_EQ(run.items.size(), 1u);
  // On 20 January only the date of 15 January is due, hence a single booking.
  EXPECT_EQ(run.items[0].created_transaction_ids.size(), 1u);
  ASSERT_EQ(run.failures.size(), 1u);
  EXPECT_EQ(run.failures[0].error.display(), "Validation error: invalid debit_credit 'debit' in template " + run.failures[0].template_id);
  // A failed template keeps its due date, so a later run tries it again.
  EXPECT_EQ(w.text("SELECT next_run_date FROM booking_templates WHERE name = 'A kapot'"), "2025-01-15");
}

// The route answers what ran and, beside it, each template that failed
// with its reason: here one books an account the chart lacks. The failing
// template books nothing and stays due; the good one is booked.
TEST(BookingTemplates, TheRecurringRouteAnswersItsFailures) {
  TemplatesWorld w;
  Json good = rent();
  // This route takes no day from the request, so the template is made due today to give exactly
  // one booking. The date in rent() would make the number of bookings grow with the calendar.
  good["next_run_date"] = core::local_date(core::now()).to_string();
  Json off_chart = good;
  off_chart["name"] = "Buiten het schema";
  const std::string good_id = Json::parse(w.send("POST", "/api/v1/templates/", good).body)["id"];
  const auto saved = w.send("POST", "/api/v1/templates/", off_chart);
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string bad_id = Json::parse(saved.body)["id"];
  // Its account left the chart after it was saved (as an earlier build let it).
  w.api_.exec("UPDATE booking_templates SET lines = replace(lines, '\"1100\"', '\"1199\"') WHERE id = '" + bad_id + "'");

  const auto r = w.send("POST", "/api/v1/templates/run-recurring", Json::object());
  // A failing template does not turn the answer into an error: the status stays 200 and "ok", and
  // count covers only the template that ran.
  ASSERT_EQ(r.status, 200) << r.body;
  const auto reply = Json::parse(r.body);
  EXPECT_EQ(reply["status"], "ok");
  EXPECT_EQ(reply["count"], 1);
  ASSERT_EQ(reply["items"].size(), 1u) << r.body;
  EXPECT_EQ(reply["items"][0]["template_id"], good_id);
  EXPECT_EQ(reply["items"][0]["created_transaction_ids"].size(), 1u);
  EXPECT_EQ(reply["failed"], (Json::array({{{"template_id", bad_id}, {"error", "Not found: LedgerAccount with id '1199'"}}})))
      << r.body;
  // The missing account has no booked line, and the check below shows that the failed template is
  // still due on its old date.
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM transaction_lines WHERE account_id = '1199'"), "0");
  EXPECT_EQ(w.text("SELECT next_run_date FROM booking_templates WHERE id = '" + bad_id + "'"),
            good["next_run_date"].get<std::string>());
}

TEST(BookingTemplates, RunOne) {
  TemplatesWorld w;
  const std::string id = Json::parse(w.send("POST", "/api/v1/templates/", rent()).body)["id"];
  const auto r = w.send("POST", "/api/v1/templates/run-one", {{"id", id}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Json::parse(r.body)["status"], "created");
  EXPECT_EQ(w.send("POST", "/api/v1/templates/run-one", {{"id", "nope"}}).status, 404);
  // Running a template by hand books it but leaves its schedule alone, so the due date is still 15
  // January.
  EXPECT_EQ(w.text("SELECT next_run_date FROM booking_templates"), "2025-01-15");
}

}  // namespace
}  // namespace morvinta::templates
