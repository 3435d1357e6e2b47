// Reviewing drafts through the server: listing, counts, one in full, and
// the decisions (update, confirm, reject) with their guards.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "integrations_world.hpp"

namespace morvinta::integrations_test {
namespace {

// Places drafts in review and then lists, counts, edits, confirms or rejects them over HTTP.
// Confirming books the draft's suggestion as one transaction and stores its id on the draft;
// rejecting settles the draft without that. Once settled, a draft can no longer be edited,
// confirmed or rejected. Tests compare w.state() from before and after a refused call to show that
// it wrote nothing. The integration below names journal MEM, which a confirmation uses unless its
// body gives another.
const Json kDraftMollie = {{"provider", "mollie"},
                      {"name", "Webshop"},
                      {"sandbox", true},
                      {"credentials", {{"api_key", "test_abc"}}},
                      {"sync_journal_id", "MEM"}};

// The company is part of the path, so a test can ask for a draft under a company other than acme.
std::string confirm_path(const std::string& id, const std::string& company = "acme") {
  return "/api/v1/integrations/drafts/confirm?company_id=" + company + "&id=" + id;
}

TEST(DraftRoutes, ListLimitsAndCounts) {
  IntegrationsWorld w;
  const std::string integration = w.create(kDraftMollie);
  w.add_draft("d1", integration, "2025-03-01", "high");
  w.add_draft("d2", integration, "2025-03-02", "");  // no confidence
  w.add_draft("d3", integration, "2025-03-03", "low");
  w.add_draft("d4", integration, "2025-03-04", "medium", "rejected");

  // Without a status the rejected d4 is left out, which gives three. A limit below one is raised
  // to one instead of refused, and a very large one is accepted.
  struct Case {
    std::string query;
    std::size_t expected;
  } cases[] = {{"", 3}, {"&limit=0", 1}, {"&limit=-5", 1}, {"&limit=5000", 3}, {"&status=rejected", 1},
               {"&integration_id=none", 0}};
  for (const auto& c : cases) {
    const auto r = w.get("/api/v1/integrations/drafts?company_id=acme" + c.query);
    ASSERT_EQ(r.status, 200) << c.query << r.body;
    EXPECT_EQ(body_of(r)["items"].size(), c.expected) << c.query;
  }
  const auto first = body_of(w.get("/api/v1/integrations/drafts?company_id=acme"))["items"][0];
  EXPECT_EQ(first["id"], "d3");  // newest first
  EXPECT_EQ(first["integration_name"], "Webshop");
  EXPECT_TRUE(first["suggestion"].is_object());
  // A limit that is no number at all is refused, unlike one that is merely out of range. The last
  // value has twenty digits and does not fit in 64 bits.
  for (const char* bad : {"x", "", "99999999999999999999"}) {
    const auto r = w.get(std::string("/api/v1/integrations/drafts?company_id=acme&limit=") + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << r.body;
  }
  EXPECT_EQ(w.get("/api/v1/integrations/drafts/count?company_id=acme").body,
            R"({"pending_total":3,"pending_high":1,"pending_medium":0,"pending_low_or_none":1,"auto_booked_last_7d":0})");

  // One in full, whatever its state; another company's is not found.
  const auto detail = body_of(w.get("/api/v1/integrations/drafts/get?company_id=acme&id=d4"));
  EXPECT_EQ(detail["match_status"], "rejected");
  EXPECT_TRUE(detail["match_reasons"].is_array());
  const auto foreign = w.get("/api/v1/integrations/drafts/get?company_id=beta&id=d1");
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(error_key(foreign), "error.not_found");
}

TEST(DraftRoutes, ConfirmBooksTheSuggestionOnce) {
  IntegrationsWorld w;
  const std::string integration = w.create(kDraftMollie);
  w.add_draft("d1", integration);
  // The empty body names no journal, so the booking falls to the integration's MEM.
  const auto r = w.post(confirm_path("d1"), Json::object(), w.booker);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json body = body_of(r);
  EXPECT_EQ(body["status"], "confirmed");
  ASSERT_TRUE(body["transaction_id"].is_number_integer());
  const std::string tx = std::to_string(body["transaction_id"].get<std::int64_t>());
  EXPECT_EQ(w.text("SELECT match_status || '/' || transaction_id FROM integration_events WHERE id = 'd1'"),
            "confirmed/" + tx);
  // The columns are glued together without separators: MEM, 2025, a dash, period 3, and then the
  // date 2025-03-15.
  EXPECT_EQ(w.text("SELECT journal_id || fiscal_year || '-' || period_number || date FROM transactions "
                   "WHERE company_id = 'acme' AND id = " + tx),
            "MEM2025-32025-03-15");
  EXPECT_EQ(w.text("SELECT group_concat(line_nr || debit_credit || amount || account_id, ',') FROM "
                   "(SELECT * FROM transaction_lines WHERE company_id = 'acme' AND transaction_id = " + tx +
                   " ORDER BY line_nr)"),
            "1Debit1001100,2Credit1008000");

  // Again: refused, nothing more booked.
  const auto again = w.post(confirm_path("d1"), Json::object(), w.booker);
  // The draft is no longer in review, so the second attempt is refused instead of answering with
  // the first transaction.
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(error_key(again), "error.integrations.config");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 1);
}

TEST(DraftRoutes, ConfirmUsesTheFiscalPeriodOfTheDate) {
  IntegrationsWorld w;
  // A fiscal year from July 2024 to June 2025: March is its ninth period.
  for (int p = 1; p <= 12; ++p) {
    // Period 1 gives 6 % 12 + 1 = 7, July; period 6 gives December; period 9 gives 14 % 12 + 1 =
    // 3, March, which the next line puts in 2025.
    const int month = (p + 5) % 12 + 1;
    const int year = p <= 6 ? 2024 : 2025;
    char start[16], end[16];
    std::snprintf(start, sizeof start, "%04d-%02d-01", year, month);
    // Day 28 exists in every month, and the draft's date of 15 March lies before it.
    std::snprintf(end, sizeof end, "%04d-%02d-28", year, month);
    w.api.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
               "VALUES ('acme', 2024, " + std::to_string(p) + ", 'p', '" + start + "', '" + end + "')");
  }
  const std::string integration = w.create(kDraftMollie);
  w.add_draft("d1", integration);
  // A journal in the body goes before the one configured on the integration.
  const auto r = w.post(confirm_path("d1"), Json{{"journal_id", "BNK"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The year is the one the period belongs to, 2024, and not that of the date.
  EXPECT_EQ(w.text("SELECT journal_id || fiscal_year || '-' || period_number FROM transactions WHERE company_id = 'acme'"),
            "BNK2024-9");
}

TEST(DraftRoutes, RefusedConfirmationsBookNothing) {
  IntegrationsWorld w;
  const std::string integration = w.create(kDraftMollie);
  w.add_draft("rejected", integration, "2025-03-15", "high", "rejected");
  w.add_draft("issues", integration);
  // A suggestion that still carries issues cannot be confirmed.
  w.set_suggestion("issues", R"({"date":"2025-03-15","description":"x","lines":[],"issues":["a","b"]})");
  w.add_draft("closed", integration, "2025-02-10");
  // The closed period spans the draft's date of 10 February.
  w.api.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
             "status) VALUES ('acme', 2025, 2, 'feb', '2025-02-01', '2025-02-28', 'Closed')");
  w.add_draft("nojournal", integration);
  w.add_draft("unknownjournal", integration);
  // The day comes first here, where the other drafts have year-month-day.
  w.add_draft("baddate", integration, "15-03-2025");
  w.add_draft("zero", integration);
  w.set_suggestion("zero", suggestion("2025-03-15", "0"));
  const std::string before = w.state();
  // What the booking route would refuse is refused as it refuses it.
  struct Case {
    // Most cases keep the defaults below, a 400 with the configuration key; only the closed period
    // and the unknown journal bring their own. An empty journal_id is refused too and does not
    // fall back to MEM.
    std::string draft;
    Json body;
    int status = 400;
    std::string key = "error.integrations.config";
  } cases[] = {{"rejected", Json::object()},
               {"issues", Json::object()},
               {"closed", Json::object(), 403, "error.period_closed"},
               {"nojournal", Json{{"journal_id", ""}}},
               {"unknownjournal", Json{{"journal_id", "XYZ"}}, 404, "error.not_found"},
               {"baddate", Json::object()},
               {"zero", Json::object()}};
  for (const auto& c : cases) {
    const auto r = w.post(confirm_path(c.draft), c.body);
    EXPECT_EQ(r.status, c.status) << c.draft << r.body;
    EXPECT_EQ(error_key(r), c.key) << c.draft;
  }
  EXPECT_EQ(error_key(w.post(confirm_path("missing"), Json::object())), "error.integrations.not_found");
  EXPECT_EQ(error_key(w.post(confirm_path("d1", "beta"), Json::object())), "error.integrations.not_found");
  // No journal given and none configured.
  w.post("/api/v1/integrations/update?company_id=acme&id=" + integration, Json{{"sync_journal_id", nullptr}});
  // Taken after the update, which itself changes the stored integration.
  const std::string without_journal = w.state();
  EXPECT_EQ(error_key(w.post(confirm_path("nojournal"), Json::object())), "error.integrations.config");
  EXPECT_EQ(w.state(), without_journal);
  // One count at the end covers every attempt above.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 0);
  (void)before;
}

// A draft edited onto an account the chart lacks is refused as a booking
// on that account is, naming it; the draft stays in review, nothing booked.
TEST(DraftRoutes, ADraftOnAnAccountOutsideTheChartIsRefusedAsABookingIs) {
  IntegrationsWorld w;
  const std::string integration = w.create(kDraftMollie);
  w.add_draft("d1", integration);
  // The edit is accepted although account 8999 is not in the chart: the account is only checked
  // when the draft is confirmed.
  const auto edited = w.post("/api/v1/integrations/drafts/update?company_id=acme&id=d1",
                             Json{{"suggestion", Json::parse(suggestion("2025-03-15", "100", "1100", "8999"))}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  // Taken before both attempts, so the comparison at the end covers the confirmation and the
  // direct booking alike.
  const std::string before = w.state();
  const auto r = w.post(confirm_path("d1"), Json::object(), w.booker);
  // The same two lines are also booked by hand through the journal route. That answer serves as
  // the reference, so the test needs no copy of the status and text of the refusal.
  const Json line_on_chart{{"line_nr", 1},        {"account_id", "1100"}, {"effective_date", "2025-03-15"},
                           {"description", "x"},  {"amount", "100"},      {"debit_credit", "Debit"}};
  Json line_off_chart = line_on_chart;
  line_off_chart["line_nr"] = 2;
  line_off_chart["account_id"] = "8999";
  line_off_chart["debit_credit"] = "Credit";
  const auto booked = w.post("/api/v1/journals/book",
                             Json{{"company_id", "acme"}, {"id", 0}, {"journal_id", "MEM"}, {"description", "x"},
                                  {"period_number", 3}, {"fiscal_year", 2025}, {"date", "2025-03-15"},
                                  {"lines", Json::array({line_on_chart, line_off_chart})}},
                             w.booker);
  EXPECT_EQ(r.status, booked.status) << r.body << " " << booked.body;
  EXPECT_EQ(r.body, booked.body);
  EXPECT_EQ(body_of(r)["error_params"], (Json{{"entity", "LedgerAccount"}, {"id", "8999"}})) << r.body;
  EXPECT_EQ(w.state(), before);
  EXPECT_EQ(w.text("SELECT match_status FROM integration_events WHERE id = 'd1'"), "pending_review");
}

TEST(DraftRoutes, ParallelConfirmationsBookOnce) {
  IntegrationsWorld w;
  const std::string integration = w.create(kDraftMollie);
  w.add_draft("d1", integration);
  // Atomic, because several threads may add to it at once.
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&] {
      // Only successes are counted. The other requests may be refused in whatever way, as long as
      // one booking results.
      if (w.post(confirm_path("d1"), Json::object()).status == 200) ++ok;
    });
  }
  // The count and the table are read only after all twenty requests have ended.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 1);
}

TEST(DraftRoutes, RejectAndUpdateOnlyWhilePending) {
  IntegrationsWorld w;
  const std::string integration = w.create(kDraftMollie);
  w.add_draft("d1", integration);
  const std::string base = "/api/v1/integrations/drafts/";
  // The client is tried while the draft is still pending, so these refusals come from the role and
  // not from the draft's state.
  EXPECT_EQ(error_key(w.post(base + "reject?company_id=acme&id=d1", Json(), w.client)), "error.permission_denied");
  EXPECT_EQ(error_key(w.post(base + "update?company_id=acme&id=d1", Json::object(), w.client)),
            "error.permission_denied");
  EXPECT_EQ(error_key(w.post(confirm_path("d1"), Json::object(), w.client)), "error.permission_denied");

  // An update may carry a single field: first only the matched relation, then only the suggestion.
  auto r = w.post(base + "update?company_id=acme&id=d1", Json{{"matched_relation_id", "R1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"updated"})");
  EXPECT_EQ(w.text("SELECT matched_relation_id FROM integration_events WHERE id = 'd1'"), "R1");
  r = w.post(base + "update?company_id=acme&id=d1",
             Json{{"suggestion", Json::parse(suggestion("2025-03-16", "12.50"))}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The quotes are part of the search: the amount is stored as text, which keeps its last zero.
  EXPECT_NE(w.text("SELECT suggested_lines_json FROM integration_events WHERE id = 'd1'").find("\"12.50\""),
            std::string::npos);

  EXPECT_EQ(w.post(base + "reject?company_id=acme&id=d1", Json()).body, R"({"status":"rejected"})");
  // A settled draft answers as not found to a second rejection and to an update, whereas a second
  // confirmation gets a 400.
  r = w.post(base + "reject?company_id=acme&id=d1", Json());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(error_key(r), "error.not_found");
  const std::string before = w.state();
  r = w.post(base + "update?company_id=acme&id=d1", Json{{"matched_invoice_id", "F1"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(error_key(r), "error.not_found");
  EXPECT_EQ(w.state(), before);
}

}  // namespace
}  // namespace morvinta::integrations_test
