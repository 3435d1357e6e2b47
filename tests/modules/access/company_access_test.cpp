// Access through a real server, one behaviour at a time: the installation's
// defaults, writes by readers and clients, API keys, and the one company a
// request acts on.
#include <gtest/gtest.h>

#include <ctime>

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

namespace {

// The number of compa's first booking.
std::int64_t first_booking(AccessWorld& w) {
  auto conn = w.api.pool().acquire();
  SQLite::Statement q(conn.db(), "SELECT MIN(id) FROM transactions WHERE company_id = 'compa'");
  return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

}  // namespace

// A month of ordinary work in compa by a company administrator, a
// bookkeeper and the bookkeeper's API key: every call is answered without a
// refusal, most with 200. A later tightening that refuses normal work fails
// here.
TEST(CompanyAccess, AMonthOfNormalWorkIsNeverRefused) {
  AccessWorld w;
  w.callers["key_book"] = {"key_book", {{"authorization", "Bearer " + w.api.add_api_key(w.users["book_a"], "compa")}}};
  const std::string y = std::to_string(this_year());
  const std::string booking = std::to_string(first_booking(w));
  ASSERT_NE(booking, "0");
  const std::string q = "?company_id=compa";
  struct Work {
    std::string method, target;
    Json body;
    int status;         // 0: anything but a refusal
    bool by_key = true;  // also done with the bookkeeper's API key
  };
  const auto booking_body = [&](const std::string& who) {
    const auto line = [&](int nr, const char* account, const char* side) {
      return Json{{"line_nr", nr},        {"account_id", account}, {"amount", "121.00"},       {"debit_credit", side},
                  {"description", who},   {"effective_date", y + "-01-15"}, {"doc_ref", nullptr},
                  {"relation_id", nullptr}, {"invoice_ref", nullptr}};
    };
    return Json{{"company_id", "compa"}, {"id", 0},          {"journal_id", "BANK"},   {"description", "Kas " + who},
                {"period_number", 1},    {"fiscal_year", this_year()}, {"date", y + "-01-15"},
                {"lines", Json::array({line(1, "11001", "Debit"), line(2, "80002", "Credit")})}};
  };
  const auto work = [&](const std::string& who) {
    const Json relation{{"company_id", "compa"},
                        {"id", "REL-" + who},
                        {"name", "Klant " + who},
                        {"tax_registration_country", "NL"},
                        {"street_address", {{"street", ""}, {"city", ""}, {"postal_code", ""}, {"country", "NL"}}},
                        {"bank_accounts", Json::array()}};
    return std::vector<Work>{
        {"GET", "/api/v1/ledger" + q, nullptr, 200},
        {"GET", "/api/v1/journals" + q, nullptr, 200},
        {"GET", "/api/v1/transactions" + q, nullptr, 200},
        {"GET", "/api/v1/relations" + q, nullptr, 200},
        {"GET", "/api/v1/reports/trial-balance" + q, nullptr, 200},
        {"GET", "/api/v1/settings" + q, nullptr, 200},
        {"GET", "/api/v1/settings/country-profile" + q, nullptr, 200},
        {"GET", "/api/v1/vat/codes" + q, nullptr, 200},
        {"GET", "/api/v1/documents" + q, nullptr, 0},
        {"GET", "/api/v1/companies" + q, nullptr, 200},
        {"POST", "/api/v1/periods" + q + "&year=" + y, nullptr, 0},
        {"POST", "/api/v1/relations" + q, relation, 200},
        {"POST", "/api/v1/journals/book" + q + "&force=true", booking_body(who), 200},
        {"POST", "/api/v1/transactions/review" + q,
         {{"company_id", "compa"}, {"id", std::stoll(booking)}, {"status", "approved"}}, 200},
        {"POST", "/api/v1/time-entries" + q, {{"company_id", "compa"}, {"action", "controle"}, {"minutes", 30}}, 200},
        {"POST", "/api/v1/vat/return-status" + q,
         {{"company_id", "compa"}, {"fiscal_year", this_year()}, {"period_type", "quarter"}, {"period_number", 1}}, 200},
        {"GET", "/api/v1/vat/return-status" + q + "&fiscal_year=" + y, nullptr, 200},
        {"DELETE", "/api/v1/vat/return-status" + q + "&fiscal_year=" + y + "&period_type=quarter&period_number=1",
         nullptr, 200},
        {"POST", "/api/v1/transactions/" + booking + "/questions" + q, {{"company_id", "compa"}, {"body", "Bon?"}}, 200,
         false},
        {"GET", "/api/v1/transactions/" + booking + "/questions" + q, nullptr, 200, false},
        {"GET", "/api/v1/questions/threads" + q, nullptr, 200, false},
        {"POST", "/api/v1/workbench/bulk-workflow" + q, {{"company_ids", {"compa"}}, {"status", "intake"}}, 200},
        {"POST", "/api/v1/email/send-monthly-pl" + q,
         {{"company_id", "compa"}, {"year", this_year()}, {"month", 1}, {"to", "boss@example.test"}}, 0},
        {"POST", "/api/v1/journals/parse-saldibalans" + q, nullptr, 0},
    };
  };
  std::vector<Case> cases;
  for (const std::string who : {"admin_a", "book_a", "key_book"}) {
    for (auto& step : work(who)) {
      if (who == "key_book" && !step.by_key) continue;
      cases.push_back({who, step.method, step.target, step.body, step.status});
    }
  }
  run(w, cases);
  // The saldibalans upload reads no company of its own: a session user gets
  // as far as the missing file, as a key does.
  HeaderList headers = w.callers.at("book_a").headers;
  headers.emplace("content-type", "multipart/form-data; boundary=xx");
  const auto upload = w.api.client().request("POST", "/api/v1/journals/parse-saldibalans" + q, "--xx--\r\n", headers);
  EXPECT_EQ(upload.json()["error"], "error.no_file_uploaded") << upload.status << " " << upload.body;
}

// Bookings are deleted by the installation's right: "booking.delete" held in
// "default", by a person. A company's administrator deletes none, by session
// or key, singly or in bulk; the review actions of the bulk route stay theirs.
TEST(CompanyAccess, DeletingBookingsTakesTheInstallationsRight) {
  AccessWorld w;
  const std::string id = std::to_string(first_booking(w));
  const auto count = [&] { return w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'compa'"); };
  const auto before = count();
  const Json bulk_delete{{"company_id", "compa"}, {"ids", {std::stoll(id)}}, {"action", "delete"}};
  for (const std::string who : {"admin_a", "key_a", "book_a"}) {
    const auto single = w.call(who, "DELETE", "/api/v1/transactions/delete?company_id=compa&id=" + id);
    EXPECT_TRUE(single.status == 403 || single.status == 401) << who << " " << single.status << " " << single.body;
    const auto bulk = w.call(who, "POST", "/api/v1/transactions/bulk?company_id=compa", bulk_delete);
    EXPECT_TRUE(bulk.status == 403 || bulk.status == 401) << who << " " << bulk.status << " " << bulk.body;
  }
  EXPECT_EQ(w.call("admin_a", "DELETE", "/api/v1/transactions/delete?company_id=compa&id=" + id).json()["error"],
            "error.access_denied.admin_only");
  EXPECT_EQ(w.call("key_root", "DELETE", "/api/v1/transactions/delete?company_id=compa&id=" + id).status, 401);
  EXPECT_EQ(w.call("key_root", "POST", "/api/v1/transactions/bulk?company_id=default",
                   {{"company_id", "default"}, {"ids", {1}}, {"action", "delete"}})
                .status,
            401);
  EXPECT_EQ(count(), before);
  const auto approved = w.call("admin_a", "POST", "/api/v1/transactions/bulk?company_id=compa",
                               {{"company_id", "compa"}, {"ids", {std::stoll(id)}}, {"action", "approve"}});
  EXPECT_EQ(approved.status, 200) << approved.body;
  const auto deleted = w.call("root", "DELETE", "/api/v1/transactions/delete?company_id=compa&id=" + id);
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(count(), before - 1);
}

// Mail that carries the company's figures is sent by those who may change
// something in the company: a Readonly user, a Klant and their keys send
// nothing; a bookkeeper's call gets past the rule (to the missing mail
// server).
TEST(CompanyAccess, ReadersAndClientsSendNoCompanyMail) {
  AccessWorld w;
  const int year = this_year();
  const std::vector<std::pair<std::string, Json>> mails = {
      {"/api/v1/email/send-monthly-pl", {{"company_id", "compa"}, {"year", year}, {"month", 1}, {"to", "x@example.test"}}},
      {"/api/v1/email/send-weekly-summary", {{"company_id", "compa"}, {"to", "x@example.test"}}},
      {"/api/v1/exports/accountant/email", {{"company_id", "compa"}, {"year", year}, {"to", "x@example.test"}}},
  };
  std::vector<Case> cases;
  for (const auto& [target, body] : mails) {
    for (const std::string who : {"read_a", "klant_a", "key_klant", "mixed"}) {
      cases.push_back({who, "POST", target + "?company_id=compa", body, kRefused});
    }
    cases.push_back({"book_a", "POST", target + "?company_id=compa", body, 0});
  }
  run(w, cases);
}

// One request, one company, also where a route acts on a list of them: a
// list that disagrees with the query is refused, each listed company is
// checked, and a body in the array form names the request's company.
TEST(CompanyAccess, ListsAndArrayBodiesNameTheRequestsCompany) {
  AccessWorld w;
  const auto status_of = [&](const std::string& company) {
    auto conn = w.api.pool().acquire();
    SQLite::Statement q(conn.db(), "SELECT COALESCE(workflow_status, '') FROM companies WHERE id = ?1");
    q.bind(1, company);
    return q.executeStep() ? q.getColumn(0).getString() : std::string("?");
  };
  const std::string a_before = status_of("compa");
  const Json to_a{{"company_ids", {"compa"}}, {"status", "intake"}};
  run(w, {
             {"mixed", "POST", "/api/v1/workbench/bulk-workflow?company_id=compb", to_a, 403},
             {"root", "POST", "/api/v1/workbench/bulk-workflow?company_id=compb", to_a, 403},
             {"admin_a", "POST", "/api/v1/workbench/bulk-workflow", {{"company_ids", {"compa", "compb"}}, {"status", "intake"}}, 403},
             {"key_a", "POST", "/api/v1/workbench/bulk-workflow?company_id=compa",
              {{"company_ids", {"compa", "compb"}}, {"status", "intake"}}, 403},
             // Readonly in compa: no write there, whatever compb allows.
             {"mixed", "POST", "/api/v1/workbench/bulk-workflow", {{"company_ids", {"compa", "compb"}}, {"status", "intake"}}, kRefused},
         });
  EXPECT_EQ(status_of("compa"), a_before);

  // Bodies in the array form, with no company in the query.
  run(w, {
             {"root", "POST", "/api/v1/settings", Json::array({"compa", "k2", "v", nullptr}), 200},
             {"root", "POST", "/api/v1/groups/create", Json::array({"compa", "arr group"}), 200},
             {"root", "POST", "/api/v1/demo/seed", Json::array({"compb", false}), 200},
             {"admin_a", "POST", "/api/v1/settings", Json::array({"compa", "k3", "v", nullptr}), 200},
             {"admin_a", "POST", "/api/v1/settings", Json::array({"compb", "k4", "v", nullptr}), 403},
             {"key_a", "POST", "/api/v1/settings", Json::array({"compa", "k5", "v", nullptr}), 200},
             {"key_a", "POST", "/api/v1/settings", Json::array({"compb", "k6", "v", nullptr}), 403},
             {"admin_a", "POST", "/api/v1/settings", Json::array({nullptr, "k7", "v", nullptr}), 403},
         });
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM settings WHERE company_id = 'compa' AND key IN ('k2', 'k3', 'k5')"), 3);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM settings WHERE key IN ('k4', 'k6', 'k7')"), 0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM groups WHERE company_id = 'compa' AND name = 'arr group'"), 1);
}

// A shared report saved without an owner belongs to the company: any
// colleague with the right to design reports changes it. One with an owner
// stays the owner's.
TEST(CompanyAccess, ReportsWithoutAnOwnerAreEveryColleagues) {
  AccessWorld w;
  w.api.exec(
      "INSERT INTO saved_reports (id, company_id, name, report_type, config_json, visibility, owner_user_id, "
      "chart_type) VALUES ('r-open', 'compa', 'Open', 'ledger', '{}', 'shared', NULL, 'none'), ('r-own', 'compa', "
      "'Own', 'ledger', '{}', 'shared', '" + w.users["admin_a"] + "', 'none')");
  run(w, {
             {"book_a", "POST", "/api/v1/custom-reports/update?company_id=compa", {{"id", "r-open"}, {"name", "Open 2"}}, 200},
             {"admin_a", "POST", "/api/v1/custom-reports/update?company_id=compa", {{"id", "r-open"}, {"name", "Open 3"}}, 200},
             {"book_a", "POST", "/api/v1/custom-reports/update?company_id=compa", {{"id", "r-own"}, {"name", "Mine"}}, 400},
             {"book_a", "POST", "/api/v1/custom-reports/delete?company_id=compa", {{"id", "r-open"}}, 200},
         });
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM saved_reports WHERE id = 'r-own' AND name = 'Own'"), 1);
}

// Reading a mailed message needs the OCR service; one that cannot be
// reached is the service's failure, answered with its own key, and the
// message is marked as failed.
TEST(CompanyAccess, MailboxProcessingWithoutTheOcrServiceSaysSo) {
  AccessWorld w;
  ASSERT_EQ(w.call("root", "POST", "/api/v1/settings", {{"key", "kestrum_service_url"}, {"value", "http://127.0.0.1:1"}}).status,
            200);
  w.api.exec(
      "INSERT INTO mailbox_messages (id, company_id, imap_uid, received_at, attachment_count) VALUES (77, 'compa', 1, "
      "'2026-01-01T00:00:00Z', 1)");
  w.api.exec(
      "INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) VALUES (77, 'bon.pdf', "
      "'application/pdf', X'255044462D312E340A')");
  const auto res = w.call("book_a", "POST", "/api/v1/mailbox/messages/77/process?company_id=compa", Json::object());
  EXPECT_EQ(res.status, 400) << res.body;
  EXPECT_EQ(res.json()["error"].get<std::string>().rfind("error.mailbox.ocr_failed", 0), 0u) << res.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_messages WHERE id = 77 AND status = 'error'"), 1);
}
