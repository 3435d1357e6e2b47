/*
 * Builds the test world that the access tests call into, and takes the snapshots they compare. The
 * constructor creates companies, users, sessions and keys, then seeds both companies through the
 * same call() the tests use, so the callers must exist before the seeding starts. Two kinds of
 * snapshot map a table name to the text of its rows: one limited to a single company, read through
 * the pool, and one of the whole database, read through a separate read-only connection.
 * changed_tables() compares two maps of either kind.
 */
#include "access_world.hpp"

#include <algorithm>
#include <stdexcept>

#include <SQLiteCpp/SQLiteCpp.h>

#include "server/route_modules.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::harness {

namespace {

// Every row the statement gives, its columns joined, in sorted order: equal
// texts mean equal tables, whatever order the rows came in.
std::string rows_text(SQLite::Statement& q) {
  std::vector<std::string> rows;
  while (q.executeStep()) {
    std::string row;
    for (int i = 0; i < q.getColumnCount(); ++i) {
      // A NULL is written as \N, so that a column going from NULL to an empty string still shows
      // as a change.
      row += q.getColumn(i).isNull() ? std::string("\\N") : q.getColumn(i).getString();
      // The separator keeps column borders visible: without it the rows ("ab", "c") and ("a",
      // "bc") would give the same text.
      row += '\x1f';
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  std::string all;
  for (const auto& r : rows) all += r + '\n';
  return all;
}

}  // namespace

std::vector<http::RouteInfo> api_route_table() {
  std::vector<http::RouteInfo> out;
  for (auto& [prefix, router] : server::route_modules()) {
    for (auto route : router.routes()) {
      // A module's root route takes the bare prefix, without a trailing slash: prefix "/x" with
      // "/" gives "/x", with "/seen" it gives "/x/seen".
      route.pattern = prefix + (route.pattern == "/" ? "" : route.pattern);
      out.push_back(std::move(route));
    }
  }
  return out;
}

AccessWorld::AccessWorld() {
  api.add_companies_with_groups({"compa", "compb"});
  users["root"] = api.add_user("root", {{"default", "Admin"}});
  users["admin_a"] = api.add_user("admin-a", {{"compa", "Admin"}}, {"compa"});
  users["admin_b"] = api.add_user("admin-b", {{"compb", "Admin"}}, {"compb"});
  users["book_a"] = api.add_user("book-a", {{"compa", "Boekhouder"}}, {"compa"});
  users["read_a"] = api.add_user("read-a", {{"compa", "Readonly"}}, {"compa"});
  users["klant_a"] = api.add_user("klant-a", {{"compa", "Klant"}}, {"compa"});
  users["loner"] = api.add_user("loner");
  // Holds a different role in each company, so a test can tell whether a right in compb leaks into
  // compa.
  users["mixed"] = api.add_user("mixed", {{"compa", "Readonly"}, {"compb", "Boekhouder"}}, {"compa", "compb"});
  for (const auto& [name, id] : users) callers[name] = {name, api.session_headers(id)};
  // The user must already be in `users`: operator[] would otherwise add an empty id under a
  // mistyped name.
  auto key = [&](const std::string& name, const std::string& user, const std::string& company) {
    callers[name] = {name, {{"authorization", "Bearer " + api.add_api_key(users[user], company)}}};
  };
  key("key_a", "admin_a", "compa");
  key("key_b", "admin_b", "compb");
  key("key_klant", "klant_a", "compa");
  key("key_root", "root", "default");

  // Books in both companies, and objects that routes name by id.
  for (const std::string company : {"compa", "compb"}) {
    const auto seeded = call("root", "POST", "/api/v1/demo/seed", {{"company_id", company}});
    if (seeded.status != 200) throw std::runtime_error("demo seed failed: " + std::to_string(seeded.status) + " " + seeded.body);
  }
  // These rows go straight into the database under fixed ids, so that a request path can name
  // them; all belong to compb.
  api.exec(
      "INSERT INTO bank_match_rules (id, company_id, name, target_account_id) VALUES ('rule-b', 'compb', 'B', "
      "'1000')");
  api.exec(
      "INSERT INTO time_entries (id, company_id, user_id, action, minutes, entry_date) VALUES (900, 'compb', "
      "'x', 'review', 5, '2026-01-01')");
  api.exec(
      "INSERT INTO account_suggestion_rules (id, scope, company_id, prefix, section_label) VALUES (900, 'company', "
      "'compb', '9', 'B')");
  api.exec(
      "INSERT INTO account_exclusion_rules (id, scope, company_id, match_type, pattern) VALUES (900, 'company', "
      "'compb', 'prefix', '9')");
  api.exec("INSERT INTO companies (id, name, parent_company_id, is_scenario) VALUES ('scen-b', 'S', 'compb', 1)");
  // Keyed by the route rule's object_kind. The tests look kinds up with at(), which throws on a
  // missing one, so a new kind needs a row above and an entry here.
  b_objects = {{"scenario", "scen-b"},
               {"bank_match_rule", "rule-b"},
               {"time_entry", "900"},
               {"suggestion_rule", "900"},
               {"exclusion_rule", "900"}};
}

HttpResult AccessWorld::call(const std::string& caller, const std::string& method, const std::string& target,
                             const nlohmann::json& body) const {
  // A copy, so the content type added below stays out of later calls. An unknown caller name
  // throws.
  HeaderList headers = callers.at(caller).headers;
  std::string text;
  // Only a null body is sent as no body; an empty array is not null and goes out as "[]" with a
  // content type.
  if (!body.is_null()) {
    headers.emplace("content-type", "application/json");
    text = body.dump();
  }
  return api.client().request(method, target, text, headers);
}

std::map<std::string, std::string> AccessWorld::company_rows(const std::string& company,
                                                             const std::vector<std::string>& skip) {
  auto conn = api.pool().acquire();
  std::vector<std::string> tables;
  {
    SQLite::Statement q(conn.db(),
                        "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND EXISTS (SELECT 1 FROM "
                        "pragma_table_info(m.name) c WHERE c.name = 'company_id') ORDER BY m.name");
    while (q.executeStep()) tables.push_back(q.getColumn(0).getString());
  }
  // This table names a company by its own id, so the column search above is not relied on to find
  // it. Its filter also takes child rows: for compb that includes scen-b.
  tables.push_back("companies");
  std::map<std::string, std::string> out;
  for (const auto& table : tables) {
    if (std::find(skip.begin(), skip.end(), table) != skip.end()) continue;
    // Table names come from the schema itself, never from a request.
    const std::string where =
        table == "companies" ? "id = ?1 OR parent_company_id = ?1" : "company_id = ?1";
    SQLite::Statement q(conn.db(), "SELECT * FROM \"" + table + "\" WHERE " + where);
    q.bind(1, company);
    out[table] = rows_text(q);
  }
  return out;
}

void AccessWorld::seed_default() {
  const auto seeded = call("root", "POST", "/api/v1/demo/seed", {{"company_id", "default"}});
  if (seeded.status != 200) throw std::runtime_error("demo seed of default failed: " + seeded.body);
}

// A connection of its own is needed because data_version does not move for commits made on the
// connection that asks.
TableWatch AccessWorld::watch() { return TableWatch(storage::database_file_path(api.pool().url())); }

TableWatch::TableWatch(const std::string& database_file)
    : db_(std::make_unique<SQLite::Database>(database_file, SQLite::OPEN_READONLY)) {
  db_->setBusyTimeout(10000);
  // Sets the baseline, so that the first question from outside reports only commits made after
  // opening.
  committed_since();
}

TableWatch::TableWatch(TableWatch&&) noexcept = default;
TableWatch::~TableWatch() = default;

// Each call moves the baseline: after one commit the first call gives true and the next false.
// Only equality matters, not the size of the number.
bool TableWatch::committed_since() {
  const std::int64_t now = db_->execAndGet("PRAGMA data_version").getInt64();
  const bool changed = now != version_;
  version_ = now;
  return changed;
}

std::map<std::string, std::string> TableWatch::digest() {
  // What commits after this is seen by the next look, even when the digest
  // below already holds it.
  committed_since();
  std::vector<std::string> tables;
  {
    SQLite::Statement q(*db_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (q.executeStep()) tables.push_back(q.getColumn(0).getString());
  }
  std::map<std::string, std::string> out;
  // One read transaction, so that every table is seen at the same moment.
  db_->exec("BEGIN");
  try {
    for (const auto& table : tables) {
      // Table names come from the schema itself, never from a request.
      SQLite::Statement q(*db_, "SELECT * FROM \"" + table + "\"");
      out[table] = rows_text(q);
    }
  } catch (...) {
    // Ends the transaction before passing the error on; left open, it would make the next digest's
    // BEGIN fail.
    db_->exec("ROLLBACK");
    throw;
  }
  db_->exec("COMMIT");
  return out;
}

// Both maps should come from the same kind of snapshot with the same skip list, since a table
// found only in `after` counts as changed, even when it has no rows.
std::vector<std::string> changed_tables(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [table, rows] : after) {
    const auto it = before.find(table);
    if (it == before.end() || it->second != rows) out.push_back(table);
  }
  return out;
}

}  // namespace morvinta::harness
