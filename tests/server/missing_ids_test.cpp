// A write that names an id which does not exist, or which belongs to another
// company than the one acted on, answers not-found and changes nothing; no
// route answers "updated" or "deleted" for a change that touched no row.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::ordered_json;

namespace {

// Sets up two companies, acme and beta, with an admin who may act for both and a handful of rows
// that belong to beta. The test then sends a table of writes that act on acme or on a global id,
// compares each reply with the expected not-found answer, and compares the database before and
// after. One world serves the whole table, which works because each request must leave it
// unchanged; a case that did change something could upset the ones after it.
struct MissingIdsWorld {
  ApiHarness api;
  std::string admin;
  std::string beta_group;
  std::int64_t beta_filter = 0;

  MissingIdsWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    // Rows of company beta that a request acting on acme must not reach.
    api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('beta', 'BJ', 'Beta', "
             "'Memorial')");
    api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('beta', '1000', 'Kas beta', 'Balance')");
    api.exec("INSERT INTO relations (company_id, id, name, tax_registration_country, street_address_country) "
             "VALUES ('beta', 'RB', 'Beta BV', 'NL', 'NL')");
    api.exec("INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('beta', 'BV', 'Beta btw', '21')");
    api.exec("INSERT INTO mailbox_filters (company_id, name) VALUES ('beta', 'Beta filter')");
    // Here count serves to read a number, not to count: the query selects the id of the one filter
    // just inserted. That id goes into the request paths later.
    beta_filter = api.count("SELECT id FROM mailbox_filters WHERE company_id = 'beta'");
    // Relies on the group that came with the company. If the name did not exist, text would give
    // an empty string, and the group case would no longer aim at a real row of beta.
    beta_group = text("SELECT id FROM groups WHERE company_id = 'beta' AND name = 'Boekhouder'");
  }

  // Gives the first column of the first row, or an empty string when there is no row, so a missing
  // row and an empty text look the same to the caller. The connection is taken from the pool for
  // this one query and goes back on return.
  std::string text(const std::string& sql) {
    auto conn = api.pool().acquire();
    SQLite::Statement q(conn.db(), sql);
    return q.executeStep() ? q.getColumn(0).getString() : std::string();
  }

  // A null body means a request without body or content type, as the DELETE cases and the
  // match-rule toggle use it. Any other value is sent as JSON text. The session headers are asked
  // for on each call, so a case does not depend on headers changed by an earlier one.
  HttpResult send(const std::string& method, const std::string& target, const Json& body) {
    auto headers = api.session_headers(admin);
    if (body.is_null()) return api.client().request(method, target, {}, headers);
    headers.emplace("Content-Type", "application/json");
    return api.client().request(method, target, body.dump(), headers);
  }

  std::string database() { return api.database(); }
};

struct Case {
  std::string method;
  std::string target;
  Json body;  // null: none
  // The name expected in error_params.entity of the reply. It tells a not-found for the right kind
  // of row from one raised for something else.
  std::string entity;
};

// Fills in name, countries, address and bank accounts, so that the id is meant to decide the
// answer and not a missing field. The same body serves an id that exists nowhere (NOPE) and one
// that exists in beta (RB).
Json relation(const std::string& company, const std::string& id) {
  return Json{{"company_id", company},
              {"id", id},
              {"name", "Naam"},
              {"tax_registration_country", "NL"},
              {"street_address", {{"street", "x"}, {"city", "x"}, {"postal_code", "x"}, {"country", "NL"}}},
              {"bank_accounts", Json::array()}};
}

TEST(MissingIds, WritesNamingNoRowOfTheCompanyAnswerNotFound) {
  MissingIdsWorld w;
  const std::string filter = std::to_string(w.beta_filter);
  // The first part names ids that exist in no company; the last part names rows of beta while the
  // request says acme. Ledger account 1000 is such a row: a lookup by id alone would find "Kas
  // beta", a lookup by company and id finds nothing. Braced key and value pairs become a JSON
  // object, and nullptr becomes the null that send takes as no body.
  const std::vector<Case> missing{
      {"PUT", "/api/v1/vat/codes/update", {{"company_id", "acme"}, {"id", "NOPE"}, {"description", "x"}, {"rate", "1"}},
       "VatCode"},
      {"DELETE", "/api/v1/vat/rates/delete?company_id=acme&id=999999", nullptr, "VatRate"},
      {"PUT", "/api/v1/journals/update",
       {{"company_id", "acme"}, {"id", "NOPE"}, {"description", "x"}, {"journal_type", "Memorial"}}, "Journal"},
      {"DELETE", "/api/v1/journals/delete?company_id=acme&id=NOPE", nullptr, "Journal"},
      {"DELETE", "/api/v1/transactions/delete?company_id=acme&id=999999", nullptr, "Transaction"},
      {"PUT", "/api/v1/ledger/update",
       {{"company_id", "acme"}, {"id", "NOPE"}, {"description", "x"}, {"account_type", "Balance"}}, "LedgerAccount"},
      {"PUT", "/api/v1/relations/update", relation("acme", "NOPE"), "Relation"},
      {"PUT", "/api/v1/auth/users/update", {{"id", "nobody"}, {"display_name", "X"}}, "User"},
      {"PUT", "/api/v1/auth/users/groups", {{"user_id", "nobody"}, {"company_id", "acme"}, {"groups", Json::array()}},
       "User"},
      {"DELETE", "/api/v1/auth/users/delete?id=nobody", nullptr, "User"},
      {"PUT", "/api/v1/auth/users/password", {{"user_id", "nobody"}, {"new_password", "long-enough"}}, "User"},
      {"PUT", "/api/v1/auth/users/reset-password", {{"user_id", "nobody"}}, "User"},
      {"PUT", "/api/v1/auth/users/companies", {{"user_id", "nobody"}, {"companies", Json::array()}}, "User"},
      {"DELETE", "/api/v1/auth/api-keys/revoke?id=nope", nullptr, "ApiKey"},
      {"DELETE", "/api/v1/currency/currencies/delete?code=NOP", nullptr, "Currency"},
      {"POST", "/api/v1/currency/currencies/toggle", {{"code", "NOP"}, {"active", false}}, "Currency"},
      {"PUT", "/api/v1/mailbox/filters/999999?company_id=acme", {{"company_id", "acme"}, {"name", "x"}},
       "MailboxFilter"},
      {"DELETE", "/api/v1/mailbox/filters/999999?company_id=acme", nullptr, "MailboxFilter"},
      {"POST", "/api/v1/groups/update", {{"id", "nope"}, {"company_id", "acme"}, {"name", "X"}}, "Group"},
      {"POST", "/api/v1/groups/remove-user", {{"group_id", "nope"}, {"user_id", "nobody"}, {"company_id", "acme"}},
       "Group"},
      {"DELETE", "/api/v1/bank/profiles/delete?id=nope", nullptr, "BankProfile"},
      {"PUT", "/api/v1/bank/match-rules/999999?company_id=acme",
       {{"company_id", "acme"}, {"name", "x"}, {"description_pattern", "x"}, {"target_account_id", "1000"}},
       "BankMatchRule"},
      {"DELETE", "/api/v1/bank/match-rules/999999?company_id=acme", nullptr, "BankMatchRule"},
      {"POST", "/api/v1/bank/match-rules/999999/toggle?company_id=acme", nullptr, "BankMatchRule"},
      {"POST", "/api/v1/approvals/rules/update?company_id=acme", {{"id", "nope"}, {"company_id", "acme"}},
       "ApprovalRule"},
      {"POST", "/api/v1/approvals/rules/delete?company_id=acme", {{"id", "nope"}, {"company_id", "acme"}},
       "ApprovalRule"},
      {"POST", "/api/v1/analysis/dimensions/update", {{"id", "nope"}, {"company_id", "acme"}, {"name", "X"}},
       "AnalysisDimension"},
      {"POST", "/api/v1/analysis/values/update", {{"id", "nope"}, {"company_id", "acme"}, {"name", "X"}},
       "AnalysisValue"},
      {"POST", "/api/v1/analysis/lines/untag",
       {{"company_id", "acme"}, {"transaction_id", 999999}, {"line_nr", 1}, {"dimension_id", "nope"}}, "LineTag"},
      {"DELETE", "/api/v1/budgets/delete?company_id=acme&fiscal_year=2025&account_id=NOPE&month=1", nullptr,
       "Budget"},
      {"POST", "/api/v1/anomalies/dismiss",
       {{"company_id", "acme"}, {"transaction_id", 999999}, {"anomaly_type", "possible_duplicate"}}, "Transaction"},
      {"POST", "/api/v1/annual-report/sections/reorder",
       {{"company_id", "acme"}, {"items", Json::array({Json{{"id", 999999}, {"sort_order", 1}}})}},
       "AnnualReportSection"},
      // Rows that exist, but in company beta while the request acts on acme.
      {"PUT", "/api/v1/journals/update",
       {{"company_id", "acme"}, {"id", "BJ"}, {"description", "Overgenomen"}, {"journal_type", "Memorial"}}, "Journal"},
      {"DELETE", "/api/v1/journals/delete?company_id=acme&id=BJ", nullptr, "Journal"},
      {"PUT", "/api/v1/ledger/update",
       {{"company_id", "acme"}, {"id", "1000"}, {"description", "Overgenomen"}, {"account_type", "Balance"}},
       "LedgerAccount"},
      {"PUT", "/api/v1/relations/update", relation("acme", "RB"), "Relation"},
      {"PUT", "/api/v1/vat/codes/update",
       {{"company_id", "acme"}, {"id", "BV"}, {"description", "Overgenomen"}, {"rate", "0"}}, "VatCode"},
      {"PUT", "/api/v1/mailbox/filters/" + filter + "?company_id=acme", {{"company_id", "acme"}, {"name", "Over"}},
       "MailboxFilter"},
      {"DELETE", "/api/v1/mailbox/filters/" + filter + "?company_id=acme", nullptr, "MailboxFilter"},
      {"POST", "/api/v1/groups/update", {{"id", w.beta_group}, {"company_id", "acme"}, {"name", "Over"}}, "Group"},
  };
  for (const auto& c : missing) {
    // Taken anew for each case, so a change is reported at the request that made it and not again
    // at the ones that follow.
    const std::string before = w.database();
    const auto r = w.send(c.method, c.target, c.body);
    EXPECT_EQ(r.status, 404) << c.method << " " << c.target << " " << c.body.dump() << "\n" << r.body;
    // A reply with another status may not be JSON, and parse would then throw and end the test
    // before the remaining cases ran. The status check above has already reported the failure.
    if (r.status == 404) {
      const auto reply = Json::parse(r.body);
      EXPECT_EQ(reply["error_key"], "error.not_found") << c.target << " " << r.body;
      EXPECT_EQ(reply["error_params"]["entity"], c.entity) << c.target << " " << r.body;
    }
    // Checked whatever the status was, because a route could store part of its work first and
    // answer 404 afterwards. The status alone would not show that.
    EXPECT_EQ(w.database(), before) << c.method << " " << c.target << " " << c.body.dump();
  }
  // Looks at beta directly: an update that reached the journal would leave "Overgenomen" here, and
  // a delete would leave an empty text.
  EXPECT_EQ(w.text("SELECT description FROM journals WHERE company_id = 'beta' AND id = 'BJ'"), "Beta");
}

}  // namespace
