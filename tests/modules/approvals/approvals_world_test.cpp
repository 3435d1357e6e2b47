/*
 * Prepares "acme" with users, accounts and a journal, then drives approvals through the HTTP
 * routes. A typical path is add_rule() to make a rule for the Boekhouder group, book() to post an
 * entry as the booker, and decide() to answer a request as a chosen user. The SQL helpers read the
 * outcome straight from the database, and state() turns it into one comparable text. Requests use
 * a kept session if there is one for the user.
 */
#include "approvals_world_test.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

namespace morvinta::approvals_test {

// booker, approver and second share the group that add_rule() names as approvers, while outsider
// is an Admin of the same company outside that group. The group id can be looked up only after the
// companies and their groups exist.
ApprovalsWorld::ApprovalsWorld() {
  api.add_companies_with_groups({"acme", "beta"});
  admin = api.add_user("admin", {{"default", "Admin"}});
  booker = api.add_user("booker", {{"acme", "Boekhouder"}}, {"acme"});
  approver = api.add_user("approver", {{"acme", "Boekhouder"}}, {"acme"});
  second = api.add_user("second", {{"acme", "Boekhouder"}}, {"acme"});
  outsider = api.add_user("outsider", {{"acme", "Admin"}}, {"acme"});
  group = text("SELECT id FROM groups WHERE company_id = 'acme' AND name = 'Boekhouder'");
  for (const auto* account : {"4000", "4100", "1100", "1300"}) {
    api.exec(std::string("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '") +
             account + "', 'Rekening " + account + "', 'ProfitLoss')");
  }
  // OR IGNORE leaves a journal "MEM" that is already there as it is.
  api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
           "VALUES ('acme', 'MEM', 'Memoriaal', 'Memorial')");
}

// Stores the headers so that later requests by this user reuse the same session; a second call
// replaces them.
void ApprovalsWorld::keep_session(const std::string& user) { kept_sessions_[user] = api.session_headers(user); }

// Without a kept session the headers are requested from the harness again at each call.
HeaderList ApprovalsWorld::session_of(const std::string& user) {
  const auto kept = kept_sessions_.find(user);
  return kept != kept_sessions_.end() ? kept->second : api.session_headers(user);
}

HttpResult ApprovalsWorld::get(const std::string& path, const std::string& user) {
  return api.client().request("GET", path, {}, session_of(user));
}

HttpResult ApprovalsWorld::post(const std::string& path, const Json& body, const std::string& user) {
  return post(path, body, session_of(user));
}

HttpResult ApprovalsWorld::post(const std::string& path, const Json& body, const HeaderList& headers) {
  // The content type is added to a copy, so the caller's headers can be used again for a request
  // without a body.
  HeaderList h = headers;
  h.emplace("Content-Type", "application/json");
  return api.client().request("POST", path, body.dump(), h);
}

// The sort order also makes the name, so 10 gives "Regel 10". The rule is created by the
// administrator.
std::string ApprovalsWorld::add_rule(const Json& trigger, const std::string& mode, int sort_order) {
  const auto r = post("/api/v1/approvals/rules/create?company_id=acme",
                      Json{{"company_id", "acme"}, {"name", "Regel " + std::to_string(sort_order)},
                           {"trigger", trigger}, {"approver_group_id", group}, {"mode", mode},
                           {"sort_order", sort_order}},
                      admin);
  EXPECT_EQ(r.status, 200) << r.body;
  // An object without an id gives "", but a reply that is not a JSON object makes value() throw.
  return body_of(r).value("id", "");
}

Json ApprovalsWorld::book(const std::vector<std::pair<std::string, std::string>>& debits,
                          const std::vector<std::pair<std::string, std::string>>& credits,
                          const std::string& description) {
  Json lines = Json::array();
  // The line number follows from the size of the shared array and so runs on across both sides:
  // two debits and one credit become 1, 2 and 3.
  const auto add = [&](const auto& side, const std::string& dc) {
    for (const auto& [account, amount] : side) {
      lines.push_back(Json{{"line_nr", lines.size() + 1}, {"account_id", account}, {"doc_ref", nullptr},
                           {"effective_date", "2025-03-14"}, {"description", "regel"}, {"amount", amount},
                           {"debit_credit", dc}, {"relation_id", nullptr}, {"invoice_ref", nullptr}});
    }
  };
  add(debits, "Debit");
  add(credits, "Credit");
  const Json body{{"company_id", "acme"}, {"id", 0},           {"journal_id", "MEM"},   {"description", description},
                  {"period_number", 3},   {"fiscal_year", 2025}, {"date", "2025-03-14"}, {"lines", lines}};
  const auto r = post("/api/v1/journals/book?force=true&company_id=acme", body, booker);
  EXPECT_EQ(r.status, 200) << r.body;
  return body_of(r);
}

// The company goes into both the query and the body, so the two always agree here.
HttpResult ApprovalsWorld::decide(const std::string& request_id, const std::string& decision,
                                  const std::string& user, const std::string& company) {
  return post("/api/v1/approvals/decide?company_id=" + company, Json{{"company_id", company}, {"id", request_id}, {"decision", decision}},
              user);
}

std::string ApprovalsWorld::text(const std::string& sql) {
  auto conn = api.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "" : q.getColumn(0).getString();
}

std::vector<std::string> ApprovalsWorld::column(const std::string& sql) {
  auto conn = api.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).isNull() ? "" : q.getColumn(0).getString());
  return out;
}

// Two calls can be compared to see whether anything changed in these tables. Every query has an
// ORDER BY, as the comparison would otherwise depend on the order in which rows happen to come
// back.
std::string ApprovalsWorld::state() {
  std::string out;
  // In SQL, joining text with NULL gives NULL, and column() would turn that into an empty row.
  // IFNULL puts "-" in its place, so an undecided request still shows its id and status.
  for (const char* sql :
       {"SELECT id || status || IFNULL(decided_by, '-') || IFNULL(decided_at, '-') FROM approval_requests ORDER BY id",
        "SELECT id || status || IFNULL(decided_by, '-') FROM pending_changes ORDER BY id",
        "SELECT company_id || id || is_posted FROM transactions ORDER BY company_id, id",
        "SELECT company_id || id || description FROM ledger_accounts ORDER BY company_id, id",
        "SELECT company_id || id FROM journals ORDER BY company_id, id",
        "SELECT company_id || id FROM relations ORDER BY company_id, id"}) {
    for (const auto& row : column(sql)) out += row + "\n";
    // The separator is written even when a table is empty, which keeps the sections apart.
    out += "--\n";
  }
  return out;
}

std::string error_key(const HttpResult& r) {
  const auto j = body_of(r);
  return j.is_object() ? j.value("error_key", "") : "";
}

Json body_of(const HttpResult& r) {
  // The third argument turns exceptions off: invalid JSON gives a discarded value, returned below
  // as null, so error_key() answers "" for it.
  const auto j = Json::parse(r.body, nullptr, false);
  return j.is_discarded() ? Json() : j;
}

}  // namespace morvinta::approvals_test
