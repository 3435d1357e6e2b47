// A company that an import is still making, or whose purge has begun, is
// closed on every route that names it: by the query, by a list of
// companies, by an item of a list, as a second company, by a body in the
// array form. Only a caller who may act on it is told so; anyone else is
// refused as for any other company, and a refusal changes nothing.
#include <gtest/gtest.h>

#include "world.hpp"

using namespace workbench_test;

namespace {

enum class Closure { creation, purge };

struct Call {
  std::string name;
  std::string method, path;
  std::string body;  // JSON text
  bool write;        // refused while the company is being made
  bool names_k = false;  // acts on K as well: only the administrator may
};

std::string error_key(const HttpResult& r) {
  try {
    return r.json().value("error_key", "");
  } catch (const std::exception&) {
    return r.body;
  }
}

// O is the closed company; K stays open. `other` acts on O only, `boek` on
// K only, `admin` everywhere.
struct ClosedWorld : World {
  ClosedWorld() {
    api.exec("INSERT INTO annual_report_sections (company_id, parent, label) VALUES ('K', 'pl_expenses', 'Kosten')");
    api.exec("INSERT INTO account_suggestion_rules (scope, company_id, prefix, section_label) VALUES "
             "('company', 'O', '4', 'Kosten')");
  }
  void close(Closure how) {
    api.exec(std::string("INSERT INTO ") + (how == Closure::purge ? "companies_being_purged" : "companies_in_creation") +
             " (company, started_at) VALUES ('O', '2026-01-01T00:00:00Z')");
  }
  HttpResult send(const std::string& user, const Call& call) {
    return api.client().request(call.method, call.path, call.body, as(user, true));
  }
  // Everything these routes could change.
  std::string fingerprint() {
    std::string out = state();
    for (const char* sql : {"SELECT COUNT(*) FROM annual_report_section_accounts",
                            "SELECT COUNT(*) FROM account_suggestion_rules",
                            "SELECT group_concat(id || COALESCE(workflow_note, '-')) FROM companies",
                            "SELECT group_concat(user_id || '/' || company_id) FROM user_companies"}) {
      out += text(sql) + "|";
    }
    return out;
  }
};

std::vector<Call> calls_naming_o() {
  return {
      {"bulk workflow", "POST", "/api/v1/workbench/bulk-workflow",
       R"({"company_ids":["O"],"status":"intake","note":"n"})", true},
      {"bulk workflow, two listed", "POST", "/api/v1/workbench/bulk-workflow",
       R"({"company_ids":["O","O "],"status":"intake"})", true},
      {"bulk annual reports", "POST", "/api/v1/workbench/bulk-jaarrekening",
       R"({"company_ids":["O"],"fiscal_year":2024})", true},
      {"query", "GET", "/api/v1/time-entries?company_id=O", "", false},
      {"body in the array form", "POST", "/api/v1/time-entries", R"(["O","controle",30,null,null])", true},
      {"account rules copied from a second company", "POST", "/api/v1/account-rules/copy-from-company?company_id=K",
       R"({"source_company_id":"O","target_company_id":"K"})", true, true},
      {"a user's companies, the closed one among them", "PUT", "/api/v1/auth/users/companies",
       R"({"user_id":"user-boek","companies":["K","O"]})", true, true},
  };
}

}  // namespace

TEST(ClosedCompanies, ListRoutesAnswerBusyToWhoMayActThere) {
  for (const auto how : {Closure::creation, Closure::purge}) {
    ClosedWorld w;
    w.close(how);
    const std::string before = w.fingerprint();
    for (const auto& call : calls_naming_o()) {
      SCOPED_TRACE(call.name + (how == Closure::purge ? " during a purge" : " during its making"));
      for (const auto& user : {w.other, w.admin}) {
        if (call.names_k && user != w.admin) continue;
        const auto r = w.send(user, call);
        if (how == Closure::creation && !call.write) {
          EXPECT_EQ(r.status, 200) << r.body;  // readers may look while it is made
          continue;
        }
        EXPECT_EQ(r.status, 503) << user << ": " << r.body;
        EXPECT_EQ(error_key(r), "error.storage_busy");
        EXPECT_EQ(w.fingerprint(), before);
      }
    }
  }
}

TEST(ClosedCompanies, ACallerWithoutRightsThereIsRefusedAsAnywhereElse) {
  for (const auto how : {Closure::creation, Closure::purge}) {
    ClosedWorld w;
    w.close(how);
    const std::string before = w.fingerprint();
    auto calls = calls_naming_o();
    // O listed after a company of the caller's own.
    calls.push_back({"bulk workflow, own company first", "POST", "/api/v1/workbench/bulk-workflow",
                     R"({"company_ids":["K","O"],"status":"intake"})", true});
    calls.push_back({"bulk annual reports, own company first", "POST", "/api/v1/workbench/bulk-jaarrekening",
                     R"({"company_ids":["K","O"],"fiscal_year":2024})", true});
    for (const auto& call : calls) {
      SCOPED_TRACE(call.name);
      const auto r = w.send(w.boek, call);
      EXPECT_EQ(r.status, 403) << r.body;
      EXPECT_NE(error_key(r), "error.storage_busy");
      EXPECT_EQ(w.fingerprint(), before);
    }
    // The same answer as for a company that is not closed at all.
    ClosedWorld open;
    for (const auto& call : calls) EXPECT_EQ(open.send(open.boek, call).status, 403) << call.name;
  }
}

TEST(ClosedCompanies, AnItemOfAListNamingAClosedCompany) {
  ClosedWorld w;
  const std::string section = w.text("SELECT id FROM annual_report_sections WHERE company_id = 'K'");
  const Call bulk{"section accounts", "POST", "/api/v1/annual-report/sections/accounts/bulk",
                  R"({"company_id":"K","mappings":[{"section_id":)" + section +
                      R"(,"account_id":"1000"},{"section_id":)" + section + R"(,"company_id":"O","account_id":"2000"}]})",
                  true};
  w.close(Closure::purge);
  const std::string before = w.fingerprint();
  const auto busy = w.send(w.admin, bulk);
  EXPECT_EQ(busy.status, 503) << busy.body;
  EXPECT_EQ(error_key(busy), "error.storage_busy");
  const auto refused = w.send(w.boek, bulk);
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_EQ(w.fingerprint(), before);
}

TEST(ClosedCompanies, TheListIsActedOnOnceTheClosureEnds) {
  ClosedWorld w;
  w.close(Closure::purge);
  const Call call = calls_naming_o()[0];
  ASSERT_EQ(w.send(w.other, call).status, 503);
  w.api.exec("DELETE FROM companies_being_purged");
  const auto r = w.send(w.other, call);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["status"], "applied");
  EXPECT_EQ(w.text("SELECT workflow_status FROM companies WHERE id = 'O'"), "intake");
}
