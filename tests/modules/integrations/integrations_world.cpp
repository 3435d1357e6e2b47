/*
 * Seeds two companies with users, ledger accounts and journals, then lets tests act on them by two
 * roads: HTTP requests through the router, and SQL on the same database. The constructor has to
 * finish first, because the request helpers take their sessions from the user members it fills.
 * Drafts are written by SQL, so a test can set any confidence or status without a sync. The free
 * functions at the end read replies and build the suggestion JSON that drafts carry.
 */
#include "integrations_world.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

namespace morvinta::integrations_test {

IntegrationsWorld::IntegrationsWorld(harness::ApiHarnessOptions options) : api(std::move(options)) {
  api.add_companies_with_groups({"acme", "beta"});
  admin = api.add_user("admin", {{"default", "Admin"}});
  booker = api.add_user("booker", {{"acme", "Boekhouder"}}, {"acme"});
  reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
  client = api.add_user("client", {{"acme", "Klant"}}, {"acme"});
  for (const auto* company : {"acme", "beta"}) {
    for (const auto* account : {"1100", "8000", "1300"}) {
      api.exec(std::string("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('") +
               company + "', '" + account + "', 'Rekening " + account + "', 'ProfitLoss')");
    }
    for (const auto* journal : {"MEM", "BNK"}) {
      // Unlike the plain insert of accounts above, OR IGNORE lets this pass when the company
      // already has a journal with that id.
      api.exec(std::string("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('") +
               company + "', '" + journal + "', 'Dagboek', 'Memorial')");
    }
  }
}

// An empty user means the administrator, so a test names a user only when rights matter.
HttpResult IntegrationsWorld::get(const std::string& path, const std::string& user) {
  return api.client().request("GET", path, {}, api.session_headers(user.empty() ? admin : user));
}

HttpResult IntegrationsWorld::post(const std::string& path, const Json& body, const std::string& user) {
  auto headers = api.session_headers(user.empty() ? admin : user, true);
  // A null body is sent as no body at all; dump() would turn it into the text "null". An empty
  // object still goes out as "{}".
  return api.client().request("POST", path, body.is_null() ? std::string() : body.dump(), headers);
}

std::string IntegrationsWorld::create(const Json& body, const std::string& company) {
  const auto r = post("/api/v1/integrations?company_id=" + company, body);
  // EXPECT records a failure without stopping, so an error object that has no id makes this return
  // an empty string.
  EXPECT_EQ(r.status, 200) << r.body;
  return body_of(r).value("id", "");
}

void IntegrationsWorld::add_draft(const std::string& id, const std::string& integration_id, const std::string& date,
                                  const std::string& confidence, const std::string& status,
                                  const std::string& company) {
  auto conn = api.pool().acquire();
  // ?1 fills both id and external_id, so drafts with different ids also differ in external id.
  SQLite::Statement q(conn.db(),
                      "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
                      "event_type, payload_json, processed_at, match_confidence, match_reasons_json, "
                      "suggested_lines_json, match_status) VALUES (?1, ?2, ?3, 'mollie', ?1, 'payment.paid', '{}', "
                      "?4, ?5, '[]', ?6, ?7)");
  q.bind(1, id);
  q.bind(2, integration_id);
  q.bind(3, company);
  q.bind(4, date + "T10:00:00+00:00");
  // bind with only an index stores NULL: an empty confidence means no confidence, not an empty
  // text.
  if (confidence.empty()) q.bind(5); else q.bind(5, confidence);
  q.bind(6, suggestion(date));
  q.bind(7, status);
  q.exec();
}

// Stores the text unparsed, so a test can also plant a malformed suggestion. An unknown draft id
// changes no row and raises nothing.
void IntegrationsWorld::set_suggestion(const std::string& draft_id, const std::string& suggestion_json) {
  auto conn = api.pool().acquire();
  SQLite::Statement q(conn.db(), "UPDATE integration_events SET suggested_lines_json = ?1 WHERE id = ?2");
  q.bind(1, suggestion_json);
  q.bind(2, draft_id);
  q.exec();
}

// Reads only the first column of the first row.
std::string IntegrationsWorld::text(const std::string& sql) {
  auto conn = api.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
}

// Take one snapshot before a request and one after, and compare them as strings. The ORDER BY
// clauses keep equal data equal in text. IFNULL is needed because in SQL one NULL operand makes
// the whole || result NULL, which would hide the other columns of that row.
std::string IntegrationsWorld::state() {
  std::string out;
  auto conn = api.pool().acquire();
  for (const char* sql :
       {"SELECT id || name || enabled || IFNULL(sync_journal_id, '-') || IFNULL(last_sync_status, '-') || "
        "IFNULL(last_cursor, '-') || hex(credentials_encrypted) FROM integrations ORDER BY id",
        "SELECT id || IFNULL(match_status, '-') || IFNULL(transaction_id, '-') || "
        "IFNULL(suggested_lines_json, '-') FROM integration_events ORDER BY id",
        "SELECT id || status FROM integration_runs ORDER BY id",
        "SELECT id || status FROM psd2_consents ORDER BY id",
        "SELECT company_id || id FROM transactions ORDER BY company_id, id",
        "SELECT id || status FROM bank_staging_lines ORDER BY id"}) {
    SQLite::Statement q(conn.db(), sql);
    while (q.executeStep()) out += q.getColumn(0).getString() + "\n";
    out += "--\n";
  }
  return out;
}

// Parsing without exceptions gives a discarded value for a body that is not JSON; that is no
// object, so the key comes back empty.
std::string error_key(const HttpResult& r) {
  const auto doc = nlohmann::json::parse(r.body, nullptr, false);
  return doc.is_object() ? doc.value("error_key", std::string()) : std::string();
}

Json body_of(const HttpResult& r) { return Json::parse(r.body, nullptr, false); }

// The two lines balance: with the defaults, 100 debit on 1100 against 100 credit on 8000. Amounts
// are strings, not JSON numbers.
std::string suggestion(const std::string& date, const std::string& amount, const std::string& debit,
                       const std::string& credit) {
  Json s = Json::object();
  s["date"] = date;
  s["description"] = "Betaling";
  s["lines"] = Json::array({Json{{"account_id", debit}, {"debit", amount}, {"credit", "0"}, {"description", "bank"}},
                            Json{{"account_id", credit}, {"debit", "0"}, {"credit", amount}, {"description", "omzet"}}});
  s["issues"] = Json::array();
  return s.dump();
}

}  // namespace morvinta::integrations_test
