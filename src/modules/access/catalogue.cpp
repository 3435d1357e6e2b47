/*
 * Decides which permission keys each system group holds and brings the database into line with
 * that. Seeding first updates the catalogue rows, then creates or resets the groups of each
 * company, and last lets the backfill place older users in them. The per-company step also works
 * alone on a caller's connection and opens no transaction itself. Groups are matched by name and
 * their grants compared as sets, so a repeated run writes only what differs.
 */
#include "modules/access/catalogue.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/random_id.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::access {

std::vector<std::string_view> system_group_permissions(std::string_view group_name) {
  // The views point at string constants, so they stay valid after the call.
  std::vector<std::string_view> keys;
  if (group_name == "Admin") {
    for (const auto& p : ALL_PERMISSIONS) keys.push_back(p.key);
  } else if (group_name == "Boekhouder") {
    // A list of exceptions, so a key added to the catalogue goes to this group unless it is also
    // named here. With 27 keys and these 6 withheld it gets 21, "admin.audit" among them.
    static constexpr std::array<std::string_view, 6> withheld = {
        "admin.users", "admin.groups", "admin.companies", "admin.api_keys", "admin.settings", "booking.delete"};
    for (const auto& p : ALL_PERMISSIONS) {
      if (std::find(withheld.begin(), withheld.end(), p.key) == withheld.end()) keys.push_back(p.key);
    }
  } else if (group_name == "Readonly") {
    keys = {"report.view", "report.export"};
  } else if (group_name == "Api") {
    keys = {"booking.create", "booking.update", "report.view", "report.export", "relations.manage",
            "integration.confirm"};
  } else if (group_name == "Klant") {
    keys = {"client.view", "client.upload", "client.tag_private", "report.view", "report.export"};
  }
  return keys;
}

namespace {

std::vector<std::string> company_ids(storage::Pool& pool) {
  // Unreadable companies mean no groups to touch this time, not a failure.
  try {
    auto conn = pool.acquire();
    auto stmt = conn.cached("SELECT id FROM companies");
    std::vector<std::string> ids;
    while (stmt->executeStep()) ids.push_back(stmt->getColumn(0).getString());
    stmt->reset();
    return ids;
  } catch (const std::exception&) {
    return {};
  }
}

// The keys granted to one group now.
std::set<std::string> grants_of(SQLite::Database& db, const std::string& company, const std::string& group_id) {
  SQLite::Statement q(db, "SELECT permission_key FROM group_permissions WHERE company_id = ?1 AND group_id = ?2");
  q.bind(1, company);
  q.bind(2, group_id);
  std::set<std::string> keys;
  while (q.executeStep()) keys.insert(q.getColumn(0).getString());
  return keys;
}

}  // namespace

void seed_permissions_and_groups(storage::Pool& pool) {
  // Read before this function takes its own connection, so it does not hold two from the pool at
  // once.
  const auto companies = company_ids(pool);
  auto conn = pool.acquire();
  // One write transaction: a start that finds everything in place commits
  // once instead of once per row. What was written before a failure is kept,
  // as when every statement committed alone.
  storage::WriteTransaction tx(conn);
  try {
    for (const auto& p : ALL_PERMISSIONS) {
      // The WHERE clause turns the update into a no-op for a row that already matches, and IS NOT
      // also counts a NULL against a text as a difference. Rows whose key has left the catalogue
      // are not deleted.
      auto stmt = conn.cached("INSERT INTO permissions (key, namespace, description) VALUES (?1, ?2, ?3) "
                              "ON CONFLICT (key) DO UPDATE SET namespace = excluded.namespace, "
                              "description = excluded.description WHERE namespace IS NOT excluded.namespace "
                              "OR description IS NOT excluded.description");
      stmt->bind(1, std::string(p.key));
      stmt->bind(2, std::string(p.namespace_name));
      stmt->bind(3, std::string(p.description));
      stmt->exec();
    }
    // The groups must exist before the backfill, which makes users members of them.
    for (const auto& company : companies) seed_company_groups(conn.db(), company);
    storage::finish_role_group_backfill(conn.db());
  } catch (const std::exception&) {
    tx.commit();
    throw;
  }
  tx.commit();
}

void seed_company_groups(SQLite::Database& db, const std::string& company) {
  for (const auto& group : SYSTEM_GROUPS) {
    // Found by name alone: a renamed system group is no longer reset, and
    // the standard name gets a new group.
    std::optional<std::string> id;
    {
      SQLite::Statement find(db, "SELECT id FROM groups WHERE company_id = ?1 AND name = ?2");
      find.bind(1, company);
      find.bind(2, std::string(group.name));
      if (find.executeStep()) id = find.getColumn(0).getString();
    }
    if (!id) {
      // Only a missing group gets a new id and the standard description; an existing one keeps
      // both, and just its grants are reset below.
      id = core::random_prefixed_id("grp_");
      SQLite::Statement insert(db,
                               "INSERT INTO groups (id, company_id, name, description, is_system) VALUES (?1, ?2, ?3, ?4, 1)");
      insert.bind(1, *id);
      insert.bind(2, company);
      insert.bind(3, std::string(group.name));
      insert.bind(4, std::string(group.description));
      insert.exec();
    }
    const auto wanted = system_group_permissions(group.name);
    // Extra grants count as a difference too. If "Readonly" also holds "booking.create", its three
    // rows are deleted and "report.view" and "report.export" are written again, so a manual change
    // to a system group lasts until the next run.
    if (grants_of(db, company, *id) == std::set<std::string>(wanted.begin(), wanted.end())) continue;
    SQLite::Statement clear(db, "DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2");
    clear.bind(1, company);
    clear.bind(2, *id);
    // The old rows go first, so a key that stays granted is not inserted beside its existing row.
    clear.exec();
    for (const auto key : wanted) {
      SQLite::Statement grant(db,
                              "INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES (?1, ?2, ?3)");
      grant.bind(1, company);
      grant.bind(2, *id);
      grant.bind(3, std::string(key));
      grant.exec();
    }
  }
}

bool is_known_permission_key(std::string_view key) noexcept {
  return std::any_of(ALL_PERMISSIONS.begin(), ALL_PERMISSIONS.end(), [&](const Permission& p) { return p.key == key; });
}

}  // namespace morvinta::access
