// User administration: the list, creation, update and deletion, group and
// company membership, and passwords set by an administrator. Every route
// needs "admin.users" in company "default"; a check and the change it
// guards run in one transaction.
#include <algorithm>
#include <map>

#include <SQLiteCpp/Transaction.h>

#include "books/scenario_copy.hpp"
#include "http/app_state.hpp"
#include "http/auth_middleware.hpp"
#include "http/guards.hpp"
#include "http/request_identity.hpp"
#include "modules/auth/common.hpp"
#include "modules/auth/handlers.hpp"
#include "modules/auth/records.hpp"
#include "storage-sqlite/installation_admins.hpp"
#include "core/api_error.hpp"
#include "core/password.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

namespace {

using core::ApiError;

constexpr std::string_view kUsersKey = "admin.users";

// Runs a follow-up statement whose failure the route passes over (a
// company that does not exist, a link that is already there).
template <class Bind>
void run_unexamined(SQLite::Database& db, const char* sql, Bind&& bind) {
  try {
    SQLite::Statement q(db, sql);
    bind(q);
    q.exec();
  } catch (const SQLite::Exception&) {
  }
}

// A change names an account that exists: NotFound "User" otherwise, so that
// no reply claims a change that touched nothing.
void require_user(SQLite::Database& db, const std::string& id) {
  SQLite::Statement q(db, "SELECT 1 FROM users WHERE id = ?1");
  q.bind(1, id);
  if (!q.executeStep()) throw ApiError::not_found("User", id);
}

// A membership names a group of its company. A group id that is none
// (a group's name, an id of another company, a mistyped one) is refused,
// naming it, as a company that does not exist is: a membership of no group
// gives nothing, and its user would find every write refused.
bool is_group_of(SQLite::Database& db, const std::string& company, const std::string& group) {
  SQLite::Statement q(db, "SELECT 1 FROM groups WHERE company_id = ?1 AND id = ?2");
  q.bind(1, company);
  q.bind(2, group);
  return q.executeStep();
}

ApiError unknown_group(const std::string& group) {
  return ApiError::validation("error.invalid_group_id|group=" + books::error_param_text(group));
}

// The caller's own session, kept when an administrator changes their own
// password; every other session of the user ends.
std::optional<std::string> own_session_of(const Headers& headers, const std::string& admin_id,
                                          const std::string& user_id) {
  if (admin_id != user_id) return std::nullopt;
  return session_token_from_headers(headers);
}

void store_password(storage::Pool& pool, const std::string& user_id, const std::string& hash,
                    const std::optional<std::string>& keep_session) {
  auto lease = pool.acquire();
  storage::WriteTransaction tx(lease);
  require_user(lease.db(), user_id);
  replace_password(lease.db(), user_id, hash, keep_session);
  tx.commit();
}

}  // namespace

Response list_users(RequestContext& ctx) {
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kUsersKey);
  auto lease = pool.acquire();
  struct UserRow {
    std::string id, username, display_name, created_at;
    bool active;
    std::optional<std::string> email;
    bool totp_enabled;
  };
  std::vector<UserRow> users;
  {
    SQLite::Statement q(lease.db(),
                        "SELECT id, username, display_name, active, created_at, email, totp_enabled FROM users "
                        "ORDER BY username");
    while (q.executeStep()) {
      UserRow u;
      u.id = q.getColumn(0).getString();
      u.username = q.getColumn(1).getString();
      u.display_name = q.getColumn(2).getString();
      u.active = q.getColumn(3).getInt64() != 0;
      u.created_at = q.getColumn(4).getString();
      if (!q.getColumn(5).isNull()) u.email = q.getColumn(5).getString();
      u.totp_enabled = q.getColumn(6).isInteger() && q.getColumn(6).getInt64() != 0;
      users.push_back(std::move(u));
    }
  }
  // The links and memberships of every user, one read each.
  std::map<std::string, std::vector<std::string>> companies_of;
  {
    SQLite::Statement q(lease.db(), "SELECT user_id, company_id FROM user_companies ORDER BY user_id, company_id");
    while (q.executeStep()) companies_of[q.getColumn(0).getString()].push_back(q.getColumn(1).getString());
  }
  std::map<std::string, std::vector<UserGroupRow>> groups_of;
  {
    SQLite::Statement q(lease.db(),
                        "SELECT DISTINCT ug.user_id, ug.group_id, g.name, g.company_id FROM user_groups ug JOIN groups "
                        "g ON g.company_id = ug.company_id AND g.id = ug.group_id ORDER BY ug.user_id, g.name");
    while (q.executeStep()) {
      groups_of[q.getColumn(0).getString()].push_back(records::read_row<UserGroupRow>(records::Row(q)));
    }
  }
  Json items = Json::array();
  for (const auto& u : users) {
    Json entry = Json::object();
    entry["id"] = u.id;
    entry["username"] = u.username;
    entry["display_name"] = u.display_name;
    entry["active"] = u.active;
    entry["created_at"] = u.created_at;
    entry["email"] = u.email ? Json(*u.email) : Json(nullptr);
    entry["totp_enabled"] = u.totp_enabled;
    entry["companies"] = companies_of[u.id];
    entry["groups"] = records::to_json(groups_of[u.id]);
    items.push_back(std::move(entry));
  }
  return Response::json(Json{{"items", std::move(items)}});
}

Response create_user(RequestContext& ctx) {
  const auto body = ctx.body<CreateUserBody>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kUsersKey);
  if (body.groups.empty()) throw ApiError::validation("error.user.groups_required");
  if (core::trim_unicode(body.username).empty()) throw ApiError::validation("error.auth.username_required");
  require_acceptable_password(body.password);
  const std::string id = core::random_uuid_v4();
  const std::string hash = ctx.app().passwords->hash(body.password);
  const std::vector<std::string> companies = body.companies.value_or(std::vector<std::string>{"default"});
  {
    auto lease = pool.acquire();
    // The account appears with its links and memberships, or not at all.
    storage::WriteTransaction tx(lease);
    SQLite::Statement insert(lease.db(),
                             has_legacy_role_column(lease.db())
                                 ? "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, "
                                   "?2, ?3, ?4, 'Boekhouder')"
                                 : "INSERT INTO users (id, username, password_hash, display_name) VALUES (?1, ?2, "
                                   "?3, ?4)");
    insert.bind(1, id);
    insert.bind(2, body.username);
    insert.bind(3, hash);
    insert.bind(4, body.display_name);
    insert.exec();
    for (const auto& company : companies) link_user_company(lease.db(), id, company);
    // Each group is one of a listed company (of any company when none is
    // listed, so that a user without companies can still be made), and a
    // membership is stored only in the company the group is of.
    for (const auto& group : body.groups) {
      bool known = false;
      for (const auto& company : companies) known = known || is_group_of(lease.db(), company, group);
      if (companies.empty()) {
        SQLite::Statement anywhere(lease.db(), "SELECT 1 FROM groups WHERE id = ?1");
        anywhere.bind(1, group);
        known = anywhere.executeStep();
      }
      if (!known) throw unknown_group(group);
    }
    for (const auto& company : companies) {
      for (const auto& group : body.groups) {
        if (is_group_of(lease.db(), company, group)) add_user_group(lease.db(), company, id, group);
      }
    }
    tx.commit();
  }
  audit(pool, "system", "create", "user", id, body.username);
  Json out = Json::object();
  out["status"] = "created";
  out["id"] = id;
  return Response::json(out);
}

Response update_user(RequestContext& ctx) {
  const auto body = ctx.body<UpdateUserBody>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kUsersKey);
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    require_user(lease.db(), body.id);
    if (body.active == false && storage::is_last_installation_admin(lease.db(), body.id)) {
      throw ApiError::validation("error.auth.last_admin");
    }
    if (body.display_name) {
      run_unexamined(lease.db(), "UPDATE users SET display_name = ?2 WHERE id = ?1", [&](SQLite::Statement& q) {
        q.bind(1, body.id);
        q.bind(2, *body.display_name);
      });
    }
    if (body.active) {
      run_unexamined(lease.db(), "UPDATE users SET active = ?2 WHERE id = ?1", [&](SQLite::Statement& q) {
        q.bind(1, body.id);
        q.bind(2, *body.active ? 1 : 0);
      });
    }
    if (body.email) {
      run_unexamined(lease.db(), "UPDATE users SET email = ?2 WHERE id = ?1", [&](SQLite::Statement& q) {
        q.bind(1, body.id);
        q.bind(2, *body.email);
      });
    }
    tx.commit();
  }
  return Response::json(Json{{"status", "updated"}});
}

Response delete_user(RequestContext& ctx) {
  const auto query = ctx.query<IdQuery>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kUsersKey);
  const std::string id = query.id.value_or("");
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    if (storage::is_last_installation_admin(lease.db(), id)) throw ApiError::validation("error.auth.last_admin_delete");
    SQLite::Statement q(lease.db(), "DELETE FROM users WHERE id = ?1");
    q.bind(1, id);
    if (q.exec() == 0) throw ApiError::not_found("User", id);
    tx.commit();
  }
  return Response::json(Json{{"status", "deleted"}});
}

Response set_user_groups(RequestContext& ctx) {
  const auto body = ctx.body<SetUserGroupsBody>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kUsersKey);
  {
    auto lease = pool.acquire();
    // The last-administrator test sees the memberships this change replaces.
    storage::WriteTransaction tx(lease);
    require_user(lease.db(), body.user_id);
    const bool last_admin = storage::is_last_installation_admin(lease.db(), body.user_id);
    if (last_admin) {
      bool keeps_admin_group = false;
      SQLite::Statement q(lease.db(), "SELECT id FROM groups WHERE name = 'Admin' AND is_system = 1");
      while (q.executeStep() && !keeps_admin_group) {
        const std::string admin_id = q.getColumn(0).getString();
        for (const auto& g : body.groups) keeps_admin_group = keeps_admin_group || g == admin_id;
      }
      if (!keeps_admin_group) throw ApiError::validation("error.auth.last_admin_demote");
    }
    SQLite::Statement clear(lease.db(), "DELETE FROM user_groups WHERE company_id = ?1 AND user_id = ?2");
    clear.bind(1, body.company_id);
    clear.bind(2, body.user_id);
    clear.exec();
    for (const auto& group : body.groups) {
      SQLite::Statement insert(lease.db(),
                               "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)");
      insert.bind(1, body.company_id);
      insert.bind(2, body.user_id);
      insert.bind(3, group);
      insert.exec();
    }
    // An Admin group id of another company stored under this company names
    // no group: the last administrator must still be one afterwards.
    if (last_admin && !storage::is_installation_admin_member(lease.db(), body.user_id)) {
      throw ApiError::validation("error.auth.last_admin_demote");
    }
    for (const auto& group : body.groups) {
      if (!is_group_of(lease.db(), body.company_id, group)) throw unknown_group(group);
    }
    tx.commit();
  }
  Json out = Json::object();
  out["status"] = "updated";
  out["groups"] = body.groups.size();
  return Response::json(out);
}

Response set_user_companies(RequestContext& ctx) {
  const auto body = ctx.body<SetCompaniesBody>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kUsersKey);
  // No member is added to a company still being made or being purged.
  http::refuse_closed_companies(pool, body.companies, true);
  {
    auto lease = pool.acquire();
    // Two replacements at once cannot mix their lists.
    storage::WriteTransaction tx(lease);
    require_user(lease.db(), body.user_id);
    run_unexamined(lease.db(), "DELETE FROM user_companies WHERE user_id = ?1",
                   [&](SQLite::Statement& q) { q.bind(1, body.user_id); });
    for (const auto& company : body.companies) link_user_company(lease.db(), body.user_id, company);
    tx.commit();
  }
  Json out = Json::object();
  out["status"] = "updated";
  out["companies"] = body.companies.size();
  return Response::json(out);
}

Response set_user_password(RequestContext& ctx) {
  const auto body = ctx.body<ChangePasswordBody>();
  auto& pool = *ctx.app().pool;
  const std::string admin = require_admin_permission(pool, ctx.request.headers, kUsersKey);
  require_acceptable_password(body.new_password);
  const std::string hash = ctx.app().passwords->hash(body.new_password);
  store_password(pool, body.user_id, hash, own_session_of(ctx.request.headers, admin, body.user_id));
  return Response::json(Json{{"status", "password_changed"}});
}

Response reset_user_password(RequestContext& ctx) {
  const auto body = ctx.body<AdminResetPasswordBody>();
  auto& pool = *ctx.app().pool;
  const std::string admin = require_admin_permission(pool, ctx.request.headers, kUsersKey);
  std::string temporary = core::random_uuid_v4();
  temporary.erase(std::remove(temporary.begin(), temporary.end(), '-'), temporary.end());
  temporary.resize(12);
  const std::string hash = ctx.app().passwords->hash(temporary);
  store_password(pool, body.user_id, hash, own_session_of(ctx.request.headers, admin, body.user_id));
  audit(pool, "system", "admin_reset_password", "user", body.user_id, "by admin " + admin);
  Json out = Json::object();
  out["status"] = "password_reset";
  out["temporary_password"] = temporary;
  out["message"] = "Give this temporary password to the user. They should change it immediately.";
  return Response::json(out);
}

}  // namespace morvinta::auth
