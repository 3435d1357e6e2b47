// Access through a real server, one behaviour at a time: the installation's
// defaults, writes by readers and clients, API keys, and the one company a
// request acts on.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "access_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

struct Case {
  std::string who;
  std::string method;
  std::string target;
  Json body;
  int status;  // 0: anything but a refusal; kRefused: refused
};

// Refused by the company check (403) or for want of the key (400, as the
// permission guard answers).
constexpr int kRefused = -1;

void run(AccessWorld& w, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto res = w.call(c.who, c.method, c.target, c.body);
    const auto doc = Json::parse(res.body, nullptr, false);
    const std::string key = doc.is_object() ? doc.value("error_key", "") : "";
    if (c.status == 0) {
      EXPECT_TRUE(res.status != 403 && res.status != 401) << c.who << " " << c.method << " " << c.target << " "
                                                          << res.body;
      EXPECT_NE(key, "error.permission_denied") << c.who << " " << c.target;
    } else if (c.status == kRefused) {
      EXPECT_TRUE(res.status == 403 || (res.status == 400 && key == "error.permission_denied"))
          << c.who << " " << c.method << " " << c.target << " " << res.status << " " << res.body;
    } else {
      EXPECT_EQ(res.status, c.status) << c.who << " " << c.method << " " << c.target << " " << res.body;
    }
  }
}

}  // namespace

// Company "default" holds what every company inherits: a user in no company
// (as sign-on creates them) keeps their own account and nothing of it, and
// only the installation administrator writes its settings.
TEST(CompanyAccess, InstallationDefaultsBelongToTheInstallationAdministrator) {
  AccessWorld w;
  const Json mail{{"key", "accountant_email"}, {"value", "x@example.test"}};
  run(w, {
             {"loner", "GET", "/api/v1/auth/me", nullptr, 200},
             {"loner", "GET", "/api/v1/settings", nullptr, 403},
             {"loner", "GET", "/api/v1/reports/trial-balance", nullptr, 403},
             {"loner", "POST", "/api/v1/settings", mail, 403},
             {"loner", "POST", "/api/v1/settings", {{"key", "public_base_url"}, {"value", "http://evil"}}, 403},
             {"admin_a", "POST", "/api/v1/settings", mail, kRefused},
             {"book_a", "POST", "/api/v1/settings?company_id=default", mail, kRefused},
             {"key_a", "POST", "/api/v1/settings?company_id=default", mail, 403},
             {"root", "POST", "/api/v1/settings", mail, 200},
         });
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM settings WHERE company_id = 'default' AND value = 'http://evil'"), 0);
}

// A Klant user (session or key) and a user who is Readonly in compa but
// Boekhouder in compb write in compa only through the portal's own routes;
// in compb the mixed user writes as a Boekhouder.
TEST(CompanyAccess, ReadersAndClientsWriteNothingOutsideThePortal) {
  AccessWorld w;
  const Json a{{"company_id", "compa"}};
  std::vector<Case> cases;
  for (const std::string who : {"klant_a", "key_klant", "mixed", "read_a"}) {
    for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/api/v1/settings?company_id=compa"},
             {"POST", "/api/v1/budgets?company_id=compa"},
             {"POST", "/api/v1/budgets/copy-from?company_id=compa"},
             {"DELETE", "/api/v1/budgets/delete?company_id=compa"},
             {"POST", "/api/v1/scenarios?company_id=compa"},
             {"POST", "/api/v1/account-rules/suggestions?company_id=compa"},
             {"POST", "/api/v1/account-rules/copy-from-company?company_id=compa"},
             {"DELETE", "/api/v1/documents/delete?company_id=compa"},
             {"POST", "/api/v1/ocr/learn?company_id=compa"},
             {"POST", "/api/v1/mobile-capture?company_id=compa"},
             {"POST", "/api/v1/anomalies/dismiss?company_id=compa"},
         }) {
      cases.push_back({who, method, target, a, kRefused});
    }
    if (who != "mixed") cases.push_back({who, "GET", "/api/v1/reports/trial-balance?company_id=compa", nullptr, 200});
  }
  cases.push_back({"klant_a", "GET", "/api/v1/client/dashboard?company_id=compa", nullptr, 200});
  cases.push_back({"mixed", "POST", "/api/v1/budgets?company_id=compb", {{"company_id", "compb"}}, 0});
  cases.push_back({"mixed", "POST", "/api/v1/anomalies/dismiss?company_id=compb", {{"company_id", "compb"}}, 0});
  run(w, cases);
}

// An API key acts in its own company only, whatever else the request names,
// and only while its owner still belongs there; session-only routes refuse it.
TEST(CompanyAccess, ApiKeysAreBoundToTheirCompanyAndTheirOwner) {
  AccessWorld w;
  const auto admin_group_a = [&] {
    auto conn = w.api.pool().acquire();
    SQLite::Statement q(conn.db(), "SELECT id FROM groups WHERE company_id = 'compa' AND name = 'Admin'");
    return q.executeStep() ? q.getColumn(0).getString() : std::string();
  }();
  const auto members_a = w.api.count("SELECT COUNT(*) FROM user_groups WHERE company_id = 'compa'");
  run(w, {
             {"key_b", "POST", "/api/v1/groups/add-user?company_id=compb",
              {{"company_id", "compa"}, {"group_id", admin_group_a}, {"user_id", w.users["admin_b"]}}, 403},
             {"key_b", "POST", "/api/v1/approvals/rules/create?company_id=compb",
              {{"company_id", "compa"}, {"name", "x"}}, 403},
             {"key_b", "POST", "/api/v1/budgets", {{"company_id", "compa"}}, 403},
             {"key_b", "GET", "/api/v1/ledger?company_id=compa", nullptr, 403},
             {"key_b", "GET", "/api/v1/ledger?company_id=compa&x=1", nullptr, 403},
             {"key_b", "GET", "/api/v1/ledger?company_id=compb", nullptr, 200},
             // Routes of the installation's administration take sessions only.
             {"key_root", "GET", "/api/v1/auth/users", nullptr, 401},
             {"key_root", "GET", "/api/v1/audit", nullptr, 401},
         });
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM user_groups WHERE company_id = 'compa'"), members_a);

  // The owner leaves compa: the key stops there at once.
  w.callers["key_book"] = {"key_book", {{"authorization", "Bearer " + w.api.add_api_key(w.users["book_a"], "compa")}}};
  EXPECT_EQ(w.call("key_book", "GET", "/api/v1/ledger?company_id=compa").status, 200);
  const auto moved = w.call("root", "PUT", "/api/v1/auth/users/companies",
                            {{"user_id", w.users["book_a"]}, {"companies", Json::array({"compb"})}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(w.call("key_book", "GET", "/api/v1/ledger?company_id=compa").status, 403);
}

// One request, one company: the query, the body and the path must name the
// same one, and the handler acts on the company that was checked.
TEST(CompanyAccess, ARequestActsOnTheOneCompanyItNames) {
  AccessWorld w;
  run(w, {
             {"mixed", "POST", "/api/v1/budgets?company_id=compb", {{"company_id", "compa"}}, 403},
             {"mixed", "GET", "/api/v1/ledger?company_id=compb&company_id=compa", nullptr, 403},
             {"root", "PUT", "/api/v1/companies/compb/workflow?company_id=compa", {{"status", "done"}}, 403},
             {"admin_a", "GET", "/api/v1/companies/compb", nullptr, 403},
             {"admin_a", "GET", "/api/v1/companies/compa", nullptr, 200},
             // An object of another company is not found in one's own.
             {"admin_a", "DELETE", "/api/v1/account-rules/suggestions/900?company_id=compa", nullptr, 404},
             {"admin_a", "DELETE", "/api/v1/time-entries/900?company_id=compa", nullptr, 404},
             {"admin_a", "DELETE", "/api/v1/bank/match-rules/rule-b?company_id=compa", nullptr, 404},
             {"admin_a", "DELETE", "/api/v1/scenarios/scen-b?company_id=compa", nullptr, 404},
             {"admin_a", "DELETE", "/api/v1/scenarios/scen-b", nullptr, 403},
             // The company a copy goes to, and the company a scenario copies.
             {"mixed", "POST", "/api/v1/account-rules/copy-from-company?company_id=compb",
              {{"source_company_id", "compb"}, {"target_company_id", "compa"}}, 403},
             {"mixed", "POST", "/api/v1/scenarios?parent_company_id=compa", {{"name", "x"}}, kRefused},
             // A body in the array form names its company by position.
             {"mixed", "POST", "/api/v1/budgets/copy-from?company_id=compb",
              Json::array({"compa", 2025, 2026, nullptr, true}), 403},
         });
  // Refused when the handler reads its record, not before.
  const auto positional = w.call("mixed", "POST", "/api/v1/budgets/copy-from?company_id=compb",
                                 Json::array({"compa", 2025, 2026, nullptr, true}));
  EXPECT_EQ(positional.json()["error"], "error.access_denied.company") << positional.body;
  // A company named in the body alone is the company the handler uses.
  const auto listed = w.call("admin_b", "POST", "/api/v1/analysis/dimensions",
                             {{"company_id", "compb"}, {"code", "CC"}, {"name", "Kostenplaats"}});
  EXPECT_NE(listed.status, 403) << listed.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM time_entries WHERE id = 900"), 1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM bank_match_rules WHERE id = 'rule-b'"), 1);
}
