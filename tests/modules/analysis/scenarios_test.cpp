// What-if scenario companies through a real server: the copy of the
// parent's state, its access, the list, the comparison and the deletion.
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "analysis_world_test.hpp"
#include "books/scenario_copy.hpp"
#include "core/api_error.hpp"
#include "support/parallel.hpp"

using namespace morvinta::analysis_test;

namespace {

// The routes under this prefix differ by what follows it: kS + "/" lists and creates, kS + "/" +
// id deletes one scenario, and "/compare" after the id compares it with its parent.
const std::string kS = "/api/v1/scenarios";

// "table=count" of a company in every table a scenario copies.
std::string counts(World& w, const std::string& company) {
  // The tables always come in the order of kScenarioTables, so two companies hold equally many
  // rows per table exactly when their strings are equal, and a failed comparison prints the table
  // that differs. Only row counts are compared, not contents.
  std::string out;
  for (const auto table : morvinta::books::kScenarioTables) {
    out += std::string(table) + "=" +
           std::to_string(w.count("SELECT COUNT(*) FROM \"" + std::string(table) + "\" WHERE company_id = '" +
                                  company + "'")) +
           " ";
  }
  return out;
}

void fill(World& w, const std::string& company) {
  w.add_account(company, "8000", "Omzet");
  w.add_account(company, "4000", "Kosten");
  w.add_account(company, "1100", "Bank", true);
  w.add_account(company, "1600", "Crediteuren", true);
  w.book(company, 2025, 1, {{"8000", "100.00", "Credit"}, {"1100", "100.00", "Debit"}});
  w.book(company, 2025, 2, {{"4000", "40.5", "Debit"}, {"1600", "40.5", "Credit"}});
  w.exec("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('" + company +
         "', 2025, '4000', 1, '10')");
}

}  // namespace

TEST(Scenarios, CreationCopiesTheStateAndItsAccess) {
  World w;
  fill(w, "acme");
  // Taken before the request, so it serves twice below: the parent must still match it, and the
  // scenario must match it too.
  const std::string before = counts(w, "acme");
  // The label has a blank on either side on purpose: the stored label and the company name built
  // from it are expected without them.
  const auto r = w.send("POST", kS + "/?company_id=acme", {{"company_id", "acme"}, {"label", " Invest "}, {"note", nullptr}}, w.keeper);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto created = body_of(r);
  const std::string id = created["scenario_id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("acme__scn_[0-9]{8}_[0-9]{6}"))) << id;
  EXPECT_EQ(created["status"], "created");
  EXPECT_EQ(created["name"], "acme \u2014 Invest");
  EXPECT_EQ(created["label"], "Invest");
  // Each copied table has an entry, even one without rows, which is reported as 0 like
  // ob_rubriek_mapping below.
  EXPECT_EQ(created["rows_copied"].size(), 15u);
  EXPECT_EQ(created["rows_copied"]["transaction_lines"], 4);
  EXPECT_EQ(created["rows_copied"]["ob_rubriek_mapping"], 0);
  EXPECT_EQ(counts(w, "acme"), before);
  EXPECT_EQ(counts(w, id), before);
  // In SQL, NULL joined with || makes the whole text NULL, so IFNULL is needed to see that a null
  // note was stored as NULL while the other columns stay readable.
  EXPECT_EQ(w.text("SELECT is_scenario || '|' || parent_company_id || '|' || IFNULL(scenario_note, '<null>') || '|' || "
                   "scenario_created_by FROM companies WHERE id = '" + id + "'"),
            "1|acme|<null>|" + w.keeper);
  // The parent's groups, grants and members come along, so its users reach
  // the scenario as they reach the parent; outsiders do not.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM groups WHERE company_id = '" + id + "'"),
            w.count("SELECT COUNT(*) FROM groups WHERE company_id = 'acme'"));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM user_companies WHERE company_id = '" + id + "'"), 2);
  EXPECT_EQ(w.get("/api/v1/budgets/?company_id=" + id + "&year=2025", w.keeper).status, 200);
  // A member of beta only. He can neither read the scenario nor make one of acme, even when the
  // query names his own company and only the body names acme.
  const std::string beta_user = w.api.add_user("bert", {{"beta", "Boekhouder"}}, {"beta"});
  EXPECT_EQ(w.get("/api/v1/budgets/?company_id=" + id + "&year=2025", beta_user).status, 403);
  EXPECT_EQ(w.send("POST", kS + "/?company_id=beta", {{"company_id", "acme"}, {"label", "x"}, {"note", nullptr}}, beta_user).status,
            403);

  // The list, the comparison, refusals.
  const auto list = body_of(w.get(kS + "/?parent_company_id=acme&company_id=acme", w.keeper));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["created_by_name"], "keeper");
  EXPECT_EQ(list[0]["note"], nullptr);
  // Without parent_company_id the list is empty, although a scenario exists by now.
  EXPECT_EQ(w.get(kS + "/").body, "[]");
  const auto nested = w.post(kS + "/", {{"company_id", id}, {"label", "x"}, {"note", nullptr}});
  EXPECT_EQ(error_key(nested), "error.scenario.parent_is_scenario");
  const auto blank = w.post(kS + "/", {{"company_id", "acme"}, {"label", "  "}, {"note", nullptr}});
  EXPECT_EQ(error_key(blank), "error.scenario.empty_label");

  // Booked in the scenario alone, so the two sides must part: its result goes from 59.50 to 47.50,
  // its assets from 100.00 to 88.00 and its count from 2 to 3, while the parent's figures and both
  // sides' liabilities stay as they were.
  w.book(id, 2025, 3, {{"4000", "12.00", "Debit"}, {"1100", "12.00", "Credit"}});
  const auto compare = w.get(kS + "/" + id + "/compare?company_id=acme", w.keeper);
  // The whole body is compared as text, so the order of the keys and the way amounts are written
  // count too: 40.5 comes back with one decimal, as it was booked.
  EXPECT_EQ(compare.body,
            R"({"parent":{"company_id":"acme","name":"acme","net_result":"59.50","total_assets":"100.00",)"
            R"("total_liabilities":"40.5","transaction_count":2},"scenario":{"company_id":")" + id +
                R"(","name":"acme — Invest","net_result":"47.50","total_assets":"88.00",)"
                R"("total_liabilities":"40.5","transaction_count":3}})");
  // A company that exists but is no scenario gets an error key of its own; an unknown id is a
  // plain 404.
  EXPECT_EQ(error_key(w.get(kS + "/acme/compare")), "error.scenario.not_a_scenario");
  EXPECT_EQ(w.get(kS + "/ghost/compare").status, 404);
}

TEST(Scenarios, AFailedCopyLeavesNothing) {
  World w;
  // SQLite fires a trigger per row, so the refusal below needs acme to have at least one sequences
  // row to copy.
  fill(w, "acme");
  // A copy that fails in a late table (the database refuses the number
  // sequences of a scenario).
  w.exec("CREATE TRIGGER refuse_scenario_sequences BEFORE INSERT ON sequences WHEN NEW.company_id LIKE "
         "'%scn%' BEGIN SELECT RAISE(ABORT, 'refused | for & test'); END");
  // Counted over all companies, after the fill and before the request, so a leftover row shows
  // whatever id it was stored under.
  const std::int64_t companies = w.count("SELECT COUNT(*) FROM companies");
  const std::int64_t lines = w.count("SELECT COUNT(*) FROM transaction_lines");
  const auto r = w.post(kS + "/", {{"company_id", "acme"}, {"label", "Fout"}, {"note", ""}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.scenario.copy_failed");
  EXPECT_EQ(body_of(r)["error_params"]["table"], "sequences");
  // The database's text as it was, its "|" and "&" kept.
  EXPECT_NE(body_of(r)["error_params"]["detail"].get<std::string>().find("refused | for & test"), std::string::npos)
      << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies"), companies);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines"), lines);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM groups WHERE company_id LIKE 'acme__scn_%'"), 0);
}

TEST(Scenarios, DeletionRemovesTheWholeScenarioOnly) {
  World w;
  fill(w, "acme");
  const auto created = body_of(w.post(kS + "/", {{"company_id", "acme"}, {"label", "Weg"}, {"note", "n"}}));
  // The dimension, its value and the tag are made in this order because each needs the ids
  // returned before it.
  const std::string id = created["scenario_id"];
  // Rows made while the scenario was in use go too, tags included.
  const auto dim = body_of(w.post("/api/v1/analysis/dimensions?company_id=" + id, {{"code", "CC"}, {"name", "c"}}));
  const auto val = body_of(w.post("/api/v1/analysis/values?company_id=" + id,
                                  {{"dimension_id", dim["id"]}, {"code", "A"}, {"name", "a"}}));
  // An ASSERT, because without a stored tag the check that transaction_line_analysis is empty
  // after the deletion would prove nothing.
  ASSERT_EQ(w.post("/api/v1/analysis/lines/tag?company_id=" + id,
                   {{"transaction_id", 1}, {"line_nr", 1}, {"dimension_id", dim["id"]}, {"value_id", val["id"]}})
                .status,
            200);
  const std::string parent_state = counts(w, "acme");

  const auto outsider = w.api.add_user("bert", {{"beta", "Boekhouder"}}, {"beta"});
  // The scenario belongs to acme: in beta it is not found.
  EXPECT_EQ(w.del(kS + "/" + id + "?company_id=beta", outsider).status, 404);
  // The scenario route must not delete an ordinary company: it refuses, and the row of acme is
  // still there.
  EXPECT_EQ(error_key(w.del(kS + "/acme")), "error.scenario.not_a_scenario");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies WHERE id = 'acme'"), 1);

  EXPECT_EQ(w.del(kS + "/" + id + "?company_id=acme", w.keeper).body, R"({"status":"deleted","scenario_id":")" + id + "\"}");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies WHERE id = '" + id + "'"), 0);
  for (const std::string table : {"transactions", "transaction_lines", "settings", "analysis_dimensions",
                                  "transaction_line_analysis", "groups", "user_companies"}) {
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM " + table + " WHERE company_id = '" + id + "'"), 0) << table;
  }
  EXPECT_EQ(counts(w, "acme"), parent_state);
  const auto again = w.del(kS + "/" + id);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(body_of(again)["error_params"]["entity"], "Scenario");
  w.api.drain();
  EXPECT_EQ(w.text("SELECT details FROM audit_log WHERE action = 'scenario_delete'"),
            "user=Some(\"" + w.keeper + "\")");
  // The creation is logged under the parent, and its row outlives the deleted scenario.
  EXPECT_EQ(w.text("SELECT company_id FROM audit_log WHERE action = 'scenario_create'"), "acme");
}

// The match is exact in case: company_id becomes a parameter, while Company_Id is quoted like any
// other column.
TEST(ScenarioCopy, SelectListReplacesOnlyTheCompany) {
  EXPECT_EQ(morvinta::books::scenario_copy_select_columns({"id", "company_id", "name", "Company_Id"}),
            (std::vector<std::string>{"\"id\"", "?", "\"name\"", "\"Company_Id\""}));
  // Encoded for the refusal's text, and read back as it was.
  EXPECT_EQ(morvinta::books::error_param_text("a|b&c"), "a%7Cb%26c");
  // A refusal separates its key and parameters with "|", so an unencoded "a|b&c" would be cut at
  // its own bar.
  EXPECT_EQ(morvinta::core::read_refusal("error.x|detail=" + morvinta::books::error_param_text("a|b&c"))->params,
            (std::vector<std::pair<std::string, std::string>>{{"detail", "a|b&c"}}));
}

// Scenarios made at the same moment (within one second) get ids of their own.
TEST(Scenarios, MadeTogetherTheyGetIdsOfTheirOwn) {
  World w;
  fill(w, "acme");
  const auto results = morvinta::harness::in_parallel(4, [&](std::size_t i) {
    return w.send("POST", kS + "/?company_id=acme",
                  {{"company_id", "acme"}, {"label", "Plan " + std::to_string(i)}, {"note", nullptr}}, w.keeper);
  });
  std::set<std::string> ids;
  for (const auto& r : results) {
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = body_of(r)["scenario_id"];
    // The suffix is optional because the requests may or may not fall in one second: four in the
    // same second need three suffixed ids, four in different seconds need none.
    EXPECT_TRUE(std::regex_match(id, std::regex("acme__scn_[0-9]{8}_[0-9]{6}(_[2-9])?"))) << id;
    ids.insert(id);
  }
  // The set drops duplicates, so a size of 4 means that no two requests got the same id.
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies WHERE parent_company_id = 'acme' AND is_scenario = 1"), 4);
}

// An id is never given twice: a scenario made in the same second as one of
// its parent that was deleted gets an id of its own, so that a retried
// delete of the old id finds nothing and never takes the new scenario, and
// the audit trail holds one creation per id.
TEST(Scenarios, AfterADeletionItsIdIsNeverGivenAgain) {
  World w;
  fill(w, "acme");
  const auto create = [&](const std::string& label) {
    const auto r = w.post(kS + "/", {{"company_id", "acme"}, {"label", label}, {"note", nullptr}});
    // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and this lambda
    // returns a string.
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r)["scenario_id"].get<std::string>();
  };
  // 25 characters, the id up to its seconds; cutting there drops a suffix such as "_2", so two ids
  // made in one second compare equal.
  const std::size_t stem = std::string("acme__scn_20250102_030405").size();
  bool same_second = false;
  // A pair made in different seconds has different ids anyway, so the loop tries again until a
  // deletion and the next creation share a second, 20 times at most. The checks hold for every
  // pair.
  for (int attempt = 0; attempt < 20 && !same_second; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string a = create("A");
    ASSERT_EQ(w.del(kS + "/" + a).status, 200);
    const std::string b = create("B");
    same_second = a.substr(0, stem) == b.substr(0, stem);
    EXPECT_NE(a, b);
    const auto retried = w.del(kS + "/" + a);
    EXPECT_EQ(retried.status, 404) << retried.body;
    EXPECT_EQ(body_of(retried)["error_params"]["entity"], "Scenario");
    // The retried delete of the old id has left the new scenario whole, with its 4 lines.
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies WHERE id = '" + b + "' AND is_scenario = 1"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = '" + b + "'"), 4);
  }
  // Fails when the case was never met, instead of passing untested.
  EXPECT_TRUE(same_second) << "no two creations fell in one second";
  w.api.drain();
  // The inner query keeps ids with more than one creation, over all attempts of the loop, so 0
  // means each was logged once.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM (SELECT entity_id FROM audit_log WHERE action = 'scenario_create' "
                    "GROUP BY entity_id HAVING COUNT(*) > 1)"),
            0);
}
