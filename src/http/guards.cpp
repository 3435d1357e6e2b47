/*
 * Answers for the handlers who is calling, which company a request acts on and whether that
 * caller's rights reach it, out of the session, group and membership tables. Permission and group
 * lookups read a failed query as a plain no, while live-session and membership reads throw and
 * most callers here turn that into Storage. Guards taking a request rely on what the
 * authentication layer left in it, and look up the session header or query string where that is
 * missing. Where a company is resolved or a second one is checked, access is judged first and
 * closure after, so a caller without access gets the denial and not the closure refusal.
 */
#include "http/guards.hpp"

#include <initializer_list>
#include <string_view>

#include "http/app_state.hpp"
#include "http/company_creation_guard.hpp"
#include "http/request_identity.hpp"
#include "http/router.hpp"
#include "core/api_error.hpp"
#include "core/text.hpp"

namespace morvinta::http {

namespace {

using core::ApiError;

// Stricter than the query in session_user_id: the session must also be verified and its user
// active. Parameter ?2 takes the current time as text, so a session expiring at that very moment
// no longer counts.
constexpr const char* kLiveSessionUser =
    "SELECT u.id FROM sessions s JOIN users u ON s.user_id = u.id "
    "WHERE s.id = ?1 AND s.expires_at > ?2 AND u.active = 1 AND s.verified = 1";

// The user of a live, verified session of an active user; throws the
// database error.
bool is_write(std::string_view method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

// Throws the closure's refusal (RefusedRequest) of a company the caller was
// found to reach, or Storage.
void require_open_company(storage::Pool& pool, const std::string& company, bool write) {
  // Kept outside the try so that the refusal is thrown after the catch block, which therefore
  // turns nothing but a failed lookup into Storage.
  std::optional<Response> refusal;
  try {
    refusal = company_closure_refusal(pool, company, write);
  } catch (const std::exception& e) {
    throw ApiError::storage(e.what());
  }
  if (refusal) throw RefusedRequest(std::move(*refusal));
}

// Lets database errors through on purpose for its callers to choose: session_user_from_header
// reads them as no user, the others report Storage.
std::optional<std::string> live_session_user(storage::Pool& pool, const std::string& session_id) {
  auto conn = pool.acquire();
  auto q = conn.cached(kLiveSessionUser);
  q->bind(1, session_id);
  q->bind(2, now_rfc3339());
  std::optional<std::string> user;
  if (q->executeStep()) user = q->getColumn(0).getString();
  // The statement is cached and will be used again on this connection; left stepped but not reset,
  // it would keep its read open.
  q->reset();
  return user;
}

// Whether `sql` finds a row with `params` bound as ?1, ?2, ... A failed
// query counts as no.
bool finds_row(storage::Lease& conn, const std::string& sql, std::initializer_list<std::string_view> params) {
  try {
    auto q = conn.cached(sql);
    // SQLite numbers parameters from 1, so the order of the list must match ?1, ?2 and so on in
    // the query.
    int index = 1;
    for (const auto param : params) q->bind(index++, std::string(param));
    const bool found = q->executeStep();
    q->reset();
    return found;
  } catch (const std::exception&) {
    // A lookup that fails thus denies a right instead of granting it, and the error is not passed
    // on.
    return false;
  }
}

bool finds_row(storage::Pool& pool, const std::string& sql, std::initializer_list<std::string_view> params) {
  try {
    // Acquiring stands inside the try as well, so a pool that yields no connection also counts as
    // no.
    auto conn = pool.acquire();
    return finds_row(conn, sql, params);
  } catch (const std::exception&) {
    return false;
  }
}

// Binds company, user, key in that order. The join matches company and group together, so a group
// with the same id in another company lends no rights.
constexpr const char* kHasPermission =
    "SELECT 1 FROM user_groups ug JOIN group_permissions gp ON gp.company_id = ug.company_id AND "
    "gp.group_id = ug.group_id WHERE ug.company_id = ?1 AND ug.user_id = ?2 AND gp.permission_key = ?3 "
    "LIMIT 1";
// Binds user first and company second, the reverse of kHasPermission. Membership goes by the
// group's name, so renaming a company's 'Admin' group would take this right from its members.
constexpr const char* kIsCompanyAdmin =
    "SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
    "WHERE ug.user_id = ?1 AND ug.company_id = ?2 AND g.name = 'Admin' LIMIT 1";

}  // namespace

std::optional<std::string> session_user_id(storage::Pool& pool, const Headers& headers) {
  const auto session = counted_header(headers, "x-session-id");
  if (!session) return std::nullopt;
  try {
    auto conn = pool.acquire();
    // Id and expiry alone decide here; the verified flag and the user's active state are tested in
    // live_session_user.
    auto q = conn.cached("SELECT user_id FROM sessions WHERE id = ?1 AND expires_at > ?2");
    q->bind(1, *session);
    q->bind(2, now_rfc3339());
    std::optional<std::string> user;
    if (q->executeStep()) user = q->getColumn(0).getString();
    q->reset();
    return user;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool has_permission(storage::Pool& pool, std::string_view company_id, std::string_view user_id,
                    std::string_view permission_key) {
  return finds_row(pool, kHasPermission, {company_id, user_id, permission_key});
}

bool has_permission(storage::Lease& conn, std::string_view company_id, std::string_view user_id,
                    std::string_view permission_key) {
  return finds_row(conn, kHasPermission, {company_id, user_id, permission_key});
}

bool has_write_permission(storage::Pool& pool, std::string_view company_id, std::string_view user_id) {
  // One key outside the excluded set is enough. A user holding just 'report.view' and a 'client.'
  // key gets no row and so false; one further key of another kind makes it true.
  return finds_row(pool,
                   "SELECT 1 FROM user_groups ug JOIN group_permissions gp ON gp.company_id = ug.company_id AND "
                   "gp.group_id = ug.group_id WHERE ug.company_id = ?1 AND ug.user_id = ?2 AND gp.permission_key "
                   "NOT IN ('report.view', 'report.export') AND gp.permission_key NOT LIKE 'client.%' LIMIT 1",
                   {company_id, user_id});
}

// Takes the user before the company, while has_permission takes the company first. Both are string
// views, so swapped arguments compile and simply find no row.
bool is_company_admin(storage::Pool& pool, std::string_view user_id, std::string_view company_id) {
  return finds_row(pool, kIsCompanyAdmin, {user_id, company_id});
}

bool is_company_admin(storage::Lease& conn, std::string_view user_id, std::string_view company_id) {
  return finds_row(conn, kIsCompanyAdmin, {user_id, company_id});
}

bool may_act_on(storage::Pool& pool, std::string_view user_id, std::string_view company) {
  // Administrators pass before memberships are read. A failed query in these two checks counts as
  // no and falls through to the reads below, which do throw.
  if (is_installation_admin(pool, user_id) || is_company_admin(pool, user_id, company)) return true;
  auto conn = pool.acquire();
  auto q = conn.cached("SELECT company_id FROM user_companies WHERE user_id = ?1");
  q->bind(1, std::string(user_id));
  // Remembers whether the user has a membership row at all, since that shuts off the fallback to
  // "default" further down.
  bool tied_to_any = false;
  while (q->executeStep()) {
    tied_to_any = true;
    if (q->getColumn(0).getString() == company) {
      q->reset();
      return true;
    }
  }
  q->reset();
  // A user tied to "acme" who asks for "default" stops here with false, even as a member of a
  // group there. A user with no ties asking for "acme" stops here too; only "default" goes on to
  // the group lookup.
  if (tied_to_any || company != "default") return false;
  // A user tied to no company reaches "default" only as a member of one of
  // its groups; without one, nothing but their own account.
  auto groups = conn.cached("SELECT 1 FROM user_groups WHERE user_id = ?1 AND company_id = 'default' LIMIT 1");
  groups->bind(1, std::string(user_id));
  const bool in_default = groups->executeStep();
  groups->reset();
  return in_default;
}

std::string query_company(const RequestContext& ctx) {
  ctx.require_checked_company();
  if (ctx.company_id) return *ctx.company_id;
  // Reached when no company was resolved beforehand. This just reads the name and judges no access
  // to it.
  return requested_company(ctx.request.query).value_or("default");
}

std::optional<std::string> acting_user(const RequestContext& ctx) {
  // The key's owner comes first, so a request carrying both a key and a session is judged as the
  // owner.
  if (ctx.api_key_user) return ctx.api_key_user;
  if (ctx.user_id) return ctx.user_id;
  return session_user_id(*ctx.app().pool, ctx.request.headers);
}

namespace {

// Whether the route's own rule judged `permission_key` in `company_id`
// already (the authentication layer did).
bool judged_by_route(const RequestContext& ctx, std::string_view company_id, std::string_view permission_key) {
  const auto& rule = ctx.access;
  // The rule must name this key and no alternatives: where a route accepts one of several keys,
  // the caller may have passed on another one, and the key asked for still has to be looked up.
  return ctx.company_id && *ctx.company_id == company_id &&
         (rule.kind == RouteAccess::Kind::Permission || rule.kind == RouteAccess::Kind::Portal) &&
         rule.other_keys.empty() && rule.key == permission_key;
}

}  // namespace

void require_permission(const RequestContext& ctx, std::string_view company_id, std::string_view permission_key) {
  ctx.require_checked_company();
  if (ctx.app().single_user) return;
  if (judged_by_route(ctx, company_id, permission_key)) return;
  auto& pool = *ctx.app().pool;
  const auto user = acting_user(ctx);
  if (!user) throw ApiError::validation("error.unauthorized");
  // The administrator check and the permission check both read a database failure as no, so such a
  // failure ends as "error.permission_denied" and not as Storage.
  if (is_installation_admin(pool, *user)) return;
  if (!has_permission(pool, company_id, *user, permission_key)) {
    throw ApiError::validation("error.permission_denied");
  }
}

void require_permission(const RequestContext& ctx, storage::Lease& conn, std::string_view company_id,
                        std::string_view permission_key) {
  ctx.require_checked_company();
  if (ctx.app().single_user) return;
  if (judged_by_route(ctx, company_id, permission_key)) return;
  // The caller as acting_user finds it, the session read through `conn`.
  auto user = ctx.api_key_user ? ctx.api_key_user : ctx.user_id;
  if (!user) {
    if (const auto session = counted_header(ctx.request.headers, "x-session-id")) {
      // The same query as in session_user_id, but on the held connection, and with errors passed
      // on to the caller instead of being read as no user.
      auto q = conn.cached("SELECT user_id FROM sessions WHERE id = ?1 AND expires_at > ?2");
      q->bind(1, *session);
      q->bind(2, now_rfc3339());
      if (q->executeStep()) user = q->getColumn(0).getString();
      q->reset();
    }
  }
  if (!user) throw ApiError::validation("error.unauthorized");
  if (is_installation_admin(conn, *user)) return;
  if (!has_permission(conn, company_id, *user, permission_key)) {
    throw ApiError::validation("error.permission_denied");
  }
}

void require_company_member(const RequestContext& ctx, std::string_view company_id) {
  ctx.require_checked_company();
  const AppState& state = ctx.app();
  if (state.single_user) return;
  if (ctx.api_key_user) {
    // A key bound to a company acts there only, whatever its owner may reach.
    const auto key_company = counted_header(ctx.request.headers, "x-morvinta-key-company");
    // A missing or empty header sets no bound here, and the owner's own reach then decides.
    if (key_company && !key_company->empty() && *key_company != company_id) {
      throw ApiError::validation("error.permission_denied");
    }
  }
  const auto user = acting_user(ctx);
  if (!user) throw ApiError::validation("error.unauthorized");
  bool allowed;
  try {
    allowed = may_act_on(*state.pool, *user, company_id);
  } catch (const std::exception& e) {
    throw ApiError::storage(e.what());
  }
  // Thrown outside the try, so a denial is not mistaken for a storage failure.
  if (!allowed) throw ApiError::validation("error.permission_denied");
}

void require_company_access(const RequestContext& ctx, std::string_view company) {
  ctx.require_checked_company();
  auto& pool = *ctx.app().pool;
  if (!ctx.app().single_user) {
    const auto denied = [] { return ApiError::access_denied("error.access_denied.company"); };
    // Relies on the user the authentication layer set; unlike acting_user, it does not fall back
    // to the session header.
    if (!ctx.user_id) throw denied();
    if (ctx.key_company && *ctx.key_company != company) throw denied();
    bool allowed;
    try {
      allowed = may_act_on(pool, *ctx.user_id, company);
    } catch (const std::exception& e) {
      throw ApiError::storage(e.what());
    }
    if (!allowed) throw denied();
  }
  // Stands outside the single-user branch: that mode skips the access check, yet a closed company
  // is still refused.
  require_open_company(pool, std::string(company), is_write(ctx.request.method));
}

namespace {

// The effective company and whether the caller may act on it, closure aside.
std::string resolve_company_access_only(const AppState& state, const Headers& headers,
                                        const std::optional<std::string>& requested) {
  // Stays empty when nothing, or just blanks, was named. That has to remain distinct from a named
  // "default", because a key caller who names nothing gets the key's own company.
  std::optional<std::string> wanted;
  if (requested) {
    std::string trimmed = core::trim_unicode(*requested);
    if (!trimmed.empty()) wanted = std::move(trimmed);
  }
  const std::string company = wanted.value_or("default");
  const auto denied = [] { return ApiError::access_denied("error.access_denied.company"); };

  // An API-key caller: the middleware has put the key's company in this header.
  const auto key_company = counted_header(headers, "x-morvinta-key-company");
  // The header counts only together with a bearer token. For a key of "acme", no name gives
  // "acme", naming "acme" gives the same, and naming "default" is denied.
  if (bearer_token(headers) && key_company && !key_company->empty()) {
    if (!wanted) return *key_company;
    if (company == *key_company) return company;
    throw denied();
  }

  const auto session = counted_header(headers, "x-session-id");
  if (!session || session->empty()) throw denied();
  try {
    const auto user = live_session_user(*state.pool, *session);
    if (!user) throw denied();
    if (!may_act_on(*state.pool, *user, company)) throw denied();
  } catch (const ApiError&) {
    // Passes on the denials thrown inside this try unchanged, ahead of the general handler that
    // would report Storage.
    throw;
  } catch (const std::exception& e) {
    throw ApiError::storage(e.what());
  }
  return company;
}

}  // namespace

std::string resolve_company_access(const AppState& state, const Headers& headers,
                                   const std::optional<std::string>& requested) {
  std::string company = resolve_company_access_only(state, headers, requested);
  // Without the request's method: the closure that holds for every request.
  require_open_company(*state.pool, company, false);
  return company;
}

std::string resolve_company_access(const RequestContext& ctx, const std::string& requested) {
  ctx.require_checked_company();
  // Resolves the name given even if the request already has a company, since this one is a further
  // company beside it.
  std::string company = resolve_company_access_only(ctx.app(), ctx.request.headers, requested);
  require_open_company(*ctx.app().pool, company, is_write(ctx.request.method));
  return company;
}

std::string resolve_company_access(const RequestContext& ctx) {
  ctx.require_checked_company();
  // Resolved and checked by the authentication layer for every place the
  // request names a company.
  if (ctx.company_id) return *ctx.company_id;
  std::string company =
      resolve_company_access_only(ctx.app(), ctx.request.headers, requested_company(ctx.request.query));
  require_open_company(*ctx.app().pool, company, is_write(ctx.request.method));
  return company;
}

std::optional<std::string> session_user_from_header(const AppState& state, const Headers& headers) {
  const auto session = counted_header(headers, "x-session-id");
  if (!session || session->empty()) return std::nullopt;
  try {
    return live_session_user(*state.pool, *session);
  } catch (const std::exception&) {
    // A database failure looks the same as no session to the caller; use require_admin_permission
    // where the two must differ.
    return std::nullopt;
  }
}

std::string require_admin_permission(storage::Pool& pool, const Headers& headers, std::string_view permission_key) {
  const auto token = session_token_from_headers(headers);
  if (!token) throw ApiError::auth_failed("error.auth.no_session");
  std::optional<std::string> user;
  try {
    // The session must be live, verified and of an active user, which session_user_id would not
    // establish.
    user = live_session_user(pool, *token);
  } catch (const std::exception& e) {
    throw ApiError::storage(e.what());
  }
  if (!user) throw ApiError::auth_failed("error.auth.invalid_session");
  // As in require_permission: the installation administrator holds every key.
  if (!is_installation_admin(pool, *user) && !has_permission(pool, "default", *user, permission_key)) {
    throw ApiError::access_denied("error.access_denied.admin_only");
  }
  return *user;
}

std::string require_admin_permission(const RequestContext& ctx, std::string_view permission_key) {
  // Tested before user_id, so a key caller gets this answer whether or not a user is set as well.
  if (ctx.api_key_user) throw ApiError::auth_failed("error.auth.invalid_session");
  if (!ctx.user_id) throw ApiError::auth_failed("error.auth.no_session");
  auto& pool = *ctx.app().pool;
  if (!is_installation_admin(pool, *ctx.user_id) && !has_permission(pool, "default", *ctx.user_id, permission_key)) {
    throw ApiError::access_denied("error.access_denied.admin_only");
  }
  return *ctx.user_id;
}

}  // namespace morvinta::http
