// The "/api/v1/groups" routes: a company's groups, their permission sets and
// members, the permission catalogue and the caller's own keys.
#include <algorithm>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/rows.hpp"
#include "modules/access/catalogue.hpp"
#include "modules/access/handlers.hpp"
#include "modules/access/records.hpp"
#include "storage-sqlite/installation_admins.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::access {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;
constexpr std::string_view kGroupsKey = "admin.groups";

// The body's company when it names one, else the query's, else "default".
std::string request_company(const RequestContext& ctx, const std::optional<std::string>& body_company) {
  const auto q = ctx.query<CompanyQuery>();
  // The handlers use this one result for both the permission check and their statements, so the
  // company that is checked is also the one that is changed.
  if (body_company) return *body_company;
  return q.company_id.value_or("default");
}

// Any value not stored as text, a number or blob as well as NULL, reads as empty.
std::string text_or_empty(const SQLite::Column& c) { return c.isText() ? c.getString() : std::string(); }

// A group of the list with its member and grant counts; a description or
// count that cannot be read gives its empty value.
struct GroupRow {
  std::string id;
  std::string name;
  std::string description;
  bool is_system = false;
  std::string created_at;
  std::int64_t member_count = 0;
  std::int64_t permission_count = 0;

  static constexpr std::string_view record_name = "GroupRow";
  static constexpr auto record_fields() {
    using R = GroupRow;
    // The id, name and creation time have no fallback value here, unlike the other fields. The
    // "perm_count" name must match the alias in the query of list_groups.
    return std::make_tuple(
        records::field("id", &R::id), records::field("name", &R::name),
        records::field("description", &R::description, records::on_read_failure("")),
        records::field("is_system", &R::is_system, records::on_read_failure(false)),
        records::field("created_at", &R::created_at),
        records::field("member_count", &R::member_count, records::on_read_failure(std::int64_t{0})),
        records::field("permission_count", &R::permission_count, records::from_column("perm_count"),
                       records::on_read_failure(std::int64_t{0})));
  }
};

// A member of a group: the user's id and names, nothing else of the user.
struct GroupMemberRow {
  std::string id;
  std::string username;
  std::string display_name;

  static constexpr std::string_view record_name = "GroupMemberRow";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("id", &GroupMemberRow::id),
                           records::field("username", &GroupMemberRow::username),
                           records::field("display_name", &GroupMemberRow::display_name));
  }
};

// One entry of the permission catalogue as the user interface lists it.
struct PermissionCatalogItem {
  std::string key;
  std::string namespace_name;
  std::string description;

  static constexpr std::string_view record_name = "PermissionCatalogItem";
  static constexpr auto record_fields() {
    using R = PermissionCatalogItem;
    return std::make_tuple(records::field("key", &R::key), records::field("namespace", &R::namespace_name),
                           records::field("description", &R::description));
  }
};

// The whole catalogue, in its order.
std::vector<PermissionCatalogItem> build_permission_catalog_items() {
  std::vector<PermissionCatalogItem> items;
  items.reserve(ALL_PERMISSIONS.size());
  for (const auto& p : ALL_PERMISSIONS) {
    items.push_back({std::string(p.key), std::string(p.namespace_name), std::string(p.description)});
  }
  return items;
}

// A group's name, or none when the company has no group of that id. Grants
// and memberships of a group id without a groups row would count in the
// permission checks while no list shows them, so they are refused.
std::optional<std::string> group_name(SQLite::Database& db, const std::string& company, const std::string& id) {
  SQLite::Statement q(db, "SELECT name FROM groups WHERE company_id = ?1 AND id = ?2");
  q.bind(1, company);
  q.bind(2, id);
  if (!q.executeStep()) return std::nullopt;
  return q.getColumn(0).getString();
}

// Keys outside the catalogue are dropped without an error: of "report.view" and "foo.bar" only the
// first is stored. The INSERT does not look for existing grants, so the group must have none yet;
// create_group passes a new group and set_group_permissions one it has just cleared. The caller
// holds the transaction.
void insert_known_keys(SQLite::Database& db, const std::string& company, const std::string& group,
                       const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (!is_known_permission_key(key)) continue;
    SQLite::Statement q(db, "INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES (?1, ?2, ?3)");
    q.bind(1, company);
    q.bind(2, group);
    q.bind(3, key);
    q.exec();
  }
}

// The Admin group of "default" makes the installation administrators.
bool is_installation_admin_group(const std::string& company, const std::optional<std::string>& name) {
  // A group that was not found has no name, which compares unequal to "Admin", so the callers go
  // on to their own not-found answer.
  return company == "default" && name == "Admin";
}

}  // namespace

Response list_permissions(RequestContext&) {
  // Comes from the constant table and not from the permissions rows, so it needs no database.
  return Response::json(Json{{"items", records::to_json(build_permission_catalog_items())}});
}

// Tells the caller which keys it holds in one company. Without a session the answer is an empty
// list and an empty user id, not an error, so the front end can ask before anyone has logged in.
Response my_permissions(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const std::string company = q.company_id.value_or("default");
  Json out;
  // In single-user mode there are no groups to consult: all 27 keys are returned whatever the
  // company, and "single_user" appears in place of "user_id".
  if (ctx.app().single_user) {
    Json keys = Json::array();
    for (const auto& p : ALL_PERMISSIONS) keys.push_back(p.key);
    out["permissions"] = std::move(keys);
    out["single_user"] = true;
    return Response::json(out);
  }
  auto& pool = *ctx.app().pool;
  const auto user = session_user_id(pool, ctx.request.headers);
  std::vector<std::string> keys;
  if (user) {
    try {
      auto lease = pool.acquire();
      // A user may belong to several groups that grant the same key, so DISTINCT keeps each key
      // once. The join compares the company as well as the group id, so grants stored for another
      // company do not count.
      storage::CachedQuery k(lease,
                             "SELECT DISTINCT gp.permission_key FROM user_groups ug JOIN group_permissions gp "
                             "ON gp.company_id = ug.company_id AND gp.group_id = ug.group_id "
                             "WHERE ug.company_id = ?1 AND ug.user_id = ?2");
      k->bind(1, company);
      k->bind(2, *user);
      while (k->executeStep()) keys.push_back(k->getColumn(0).getString());
    } catch (const std::exception&) {
      // Rows read before the failure are already in the list, so it is emptied rather than
      // returned half filled.
      keys.clear();  // a failed look-up grants nothing
    }
  }
  // The query sets no order; sorting keeps the answer the same from call to call.
  std::sort(keys.begin(), keys.end());
  out["permissions"] = keys;
  out["user_id"] = user.value_or("");
  return Response::json(out);
}

Response list_groups(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  // The query below uses the company this call returns, not the raw parameter. The "admin.groups"
  // key that the other handlers for a company's groups require is not asked for here.
  const std::string company = resolve_company_access(ctx.app(), ctx.request.headers, q.company_id);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Each count has its own subquery because joining both tables at once would multiply them: 3
    // members and 4 grants would give 12 joined rows. The member count takes every user_groups
    // row, whether or not its user still exists. System groups sort first.
    storage::CachedQuery g(
        lease,
        "SELECT g.id, g.name, g.description, g.is_system, g.created_at, (SELECT COUNT(*) FROM user_groups ug WHERE "
        "ug.company_id = g.company_id AND ug.group_id = g.id) AS member_count, (SELECT COUNT(*) FROM "
        "group_permissions gp WHERE gp.company_id = g.company_id AND gp.group_id = g.id) AS perm_count FROM groups g "
        "WHERE g.company_id = ?1 ORDER BY g.is_system DESC, g.name ASC");
    g->bind(1, company);
    return Response::json(Json{{"items", records::to_json(records::map_rows<GroupRow>(*g))}});
  });
}

// Collects the group, its keys and its members with three queries on one connection. Each cached
// statement sits in its own block, so it is released before the next one starts.
Response get_group(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = q.company_id.value_or("default");
  require_permission(ctx, company, kGroupsKey);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    Json out;
    {
      storage::CachedQuery g(lease,
                             "SELECT id, name, description, is_system, created_at FROM groups "
                             "WHERE company_id = ?1 AND id = ?2");
      g->bind(1, company);
      g->bind(2, q.id);
      // Checked first, so an unknown id, or one belonging to another company, gives 404 instead of
      // a group with empty lists.
      if (!g->executeStep()) throw ApiError::not_found("Group", q.id);
      out["id"] = g->getColumn(0).getString();
      out["name"] = g->getColumn(1).getString();
      out["description"] = text_or_empty(g->getColumn(2));
      // A flag that is NULL or not an integer reads as false, in line with the fallback in the
      // list.
      out["is_system"] = g->getColumn(3).isInteger() && g->getColumn(3).getInt64() != 0;
      out["created_at"] = g->getColumn(4).getString();
    }
    Json keys = Json::array();
    {
      storage::CachedQuery k(lease, "SELECT permission_key FROM group_permissions WHERE company_id = ?1 AND group_id = ?2");
      k->bind(1, company);
      k->bind(2, q.id);
      while (k->executeStep()) keys.push_back(k->getColumn(0).getString());
    }
    Json members;
    {
      // The inner join leaves out memberships without a users row, so this list can be shorter
      // than the member_count of list_groups.
      storage::CachedQuery m(lease,
                             "SELECT u.id, u.username, u.display_name FROM user_groups ug JOIN users u ON u.id = "
                             "ug.user_id WHERE ug.company_id = ?1 AND ug.group_id = ?2 ORDER BY u.display_name");
      m->bind(1, company);
      m->bind(2, q.id);
      members = records::to_json(records::map_rows<GroupMemberRow>(*m));
    }
    out["permissions"] = std::move(keys);
    out["members"] = std::move(members);
    return Response::json(out);
  });
}

Response create_group(RequestContext& ctx) {
  const auto body = ctx.body<CreatePayload>();
  const std::string company = request_company(ctx, body.company_id);
  require_permission(ctx, company, kGroupsKey);
  // The trimmed form is both tested and stored: a name of blanks alone is refused, and "  Kas  "
  // is saved as "Kas".
  const std::string name = core::trim_unicode(body.name);
  if (name.empty()) throw ApiError::validation("error.group.name_required");
  const std::string id = core::random_prefixed_id("grp_");
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The group and its grants share one commit, so the group is never visible without the
    // permissions it was created with.
    storage::WriteTransaction tx(lease);
    // The flag is fixed at 0, so a group made through this route can later be removed by
    // delete_group.
    SQLite::Statement q(lease.db(),
                        "INSERT INTO groups (id, company_id, name, description, is_system) VALUES (?1, ?2, ?3, ?4, 0)");
    q.bind(1, id);
    q.bind(2, company);
    q.bind(3, name);
    q.bind(4, body.description.value_or(""));
    q.exec();
    insert_known_keys(lease.db(), company, id, body.permissions);
    tx.commit();
  });
  Json out;
  out["id"] = id;
  out["status"] = "created";
  return Response::json(out);
}

// Changes the name, the description or both; grants and members stay as they are.
Response update_group(RequestContext& ctx) {
  const auto body = ctx.body<UpdatePayload>();
  const std::string company = request_company(ctx, body.company_id);
  require_permission(ctx, company, kGroupsKey);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Opened before the current name is read, so the check below and the UPDATE see the same
    // group.
    storage::WriteTransaction tx(lease);
    // Renaming the Admin group of "default" would leave the installation
    // without administrators at once.
    if (body.name && is_installation_admin_group(company, group_name(lease.db(), company, body.id)) &&
        *body.name != "Admin") {
      throw ApiError::validation("error.group.system_protected");
    }
    // An absent field is bound as NULL, and COALESCE then keeps the stored value. An empty
    // description is not NULL, so it does replace the old one.
    SQLite::Statement q(lease.db(),
                        "UPDATE groups SET name = COALESCE(?1, name), description = COALESCE(?2, description), "
                        "updated_at = datetime('now') WHERE company_id = ?3 AND id = ?4");
    storage::bind_optional(q, 1, body.name);
    storage::bind_optional(q, 2, body.description);
    q.bind(3, company);
    q.bind(4, body.id);
    // SQLite counts matched rows, even when the new values equal the old ones, so 0 means that the
    // company has no such group.
    if (q.exec() == 0) throw ApiError::not_found("Group", body.id);
    tx.commit();
  });
  return Response::json(Json{{"status", "updated"}});
}

// Replaces the whole set instead of adding to it: keys left out of the request are lost, and an
// empty list leaves the group without grants. For a group bearing a system name, the next seeding
// puts the default set back.
Response set_group_permissions(RequestContext& ctx) {
  const auto body = ctx.body<SetPermissionsPayload>();
  const std::string company = request_company(ctx, body.company_id);
  require_permission(ctx, company, kGroupsKey);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // Without this check the DELETE would quietly match nothing and the inserts would then store
    // grants for a group that does not exist.
    if (!group_name(lease.db(), company, body.group_id)) throw ApiError::not_found("Group", body.group_id);
    SQLite::Statement clear(lease.db(), "DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2");
    clear.bind(1, company);
    clear.bind(2, body.group_id);
    clear.exec();
    insert_known_keys(lease.db(), company, body.group_id, body.permissions);
    tx.commit();
  });
  Json out;
  out["status"] = "updated";
  // The number of keys in the request, not of rows written: three keys of which one is unknown
  // give 3 here and two grants.
  out["count"] = body.permissions.size();
  return Response::json(out);
}

Response add_user_to_group(RequestContext& ctx) {
  const auto body = ctx.body<UserGroupPayload>();
  const std::string company = request_company(ctx, body.company_id);
  require_permission(ctx, company, kGroupsKey);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    if (!group_name(lease.db(), company, body.group_id)) throw ApiError::not_found("Group", body.group_id);
    // With OR IGNORE a membership that already exists is left alone, so repeating the request
    // gives the same "added" answer.
    SQLite::Statement q(lease.db(),
                        "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)");
    q.bind(1, company);
    q.bind(2, body.user_id);
    q.bind(3, body.group_id);
    q.exec();
    tx.commit();
  });
  return Response::json(Json{{"status", "added"}});
}

Response remove_user_from_group(RequestContext& ctx) {
  const auto body = ctx.body<UserGroupPayload>();
  const std::string company = request_company(ctx, body.company_id);
  require_permission(ctx, company, kGroupsKey);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // The check and the DELETE share one write transaction, so when two administrators are left,
    // two simultaneous removals cannot both go through. It applies only to the "Admin" group of
    // "default"; leaving any other group needs no such test.
    if (is_installation_admin_group(company, group_name(lease.db(), company, body.group_id)) &&
        storage::is_last_installation_admin(lease.db(), body.user_id)) {
      throw ApiError::validation("error.auth.last_admin_demote");
    }
    if (!group_name(lease.db(), company, body.group_id)) throw ApiError::not_found("Group", body.group_id);
    SQLite::Statement q(lease.db(), "DELETE FROM user_groups WHERE company_id = ?1 AND user_id = ?2 AND group_id = ?3");
    q.bind(1, company);
    q.bind(2, body.user_id);
    q.bind(3, body.group_id);
    // The group exists at this point, so 0 deleted rows means the user was not a member, and the
    // error names the user instead of the group.
    if (q.exec() == 0) throw ApiError::not_found("GroupMember", body.user_id);
    tx.commit();
  });
  return Response::json(Json{{"status", "removed"}});
}

Response delete_group(RequestContext& ctx) {
  const auto body = ctx.body<IdPayload>();
  const std::string company = request_company(ctx, body.company_id);
  require_permission(ctx, company, kGroupsKey);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    {
      // The block ends this SELECT before the deletes touch the same table.
      SQLite::Statement q(lease.db(), "SELECT is_system FROM groups WHERE company_id = ?1 AND id = ?2");
      q.bind(1, company);
      q.bind(2, body.id);
      if (!q.executeStep()) throw ApiError::not_found("Group", body.id);
      // Protection follows the stored flag and not the name, so a system group that was renamed
      // still cannot be deleted.
      if (q.getColumn(0).getInt64() == 1) throw ApiError::validation("error.group.system_protected");
    }
    // Grants and memberships go before the group itself, so no row is left pointing at a missing
    // group. All three statements take the company as ?1 and the group id as ?2, which lets one
    // loop bind them; a statement added here must do the same.
    for (const char* sql : {"DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2",
                            "DELETE FROM user_groups WHERE company_id = ?1 AND group_id = ?2",
                            "DELETE FROM groups WHERE company_id = ?1 AND id = ?2"}) {
      SQLite::Statement q(lease.db(), sql);
      q.bind(1, company);
      q.bind(2, body.id);
      q.exec();
    }
    tx.commit();
  });
  return Response::json(Json{{"status", "deleted"}});
}

}  // namespace morvinta::access
