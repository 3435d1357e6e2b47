#pragma once
// The guards handlers call before they touch a company's data: who is the
// caller, which company the request acts on, and which rights they hold.
// Every guard that takes the request (`ctx`) and judges or hands out a
// company first throws the request's waiting refusal (RefusedRequest) while
// its company is still to be read from a body in the array form.
#include <optional>
#include <string>
#include <string_view>

#include "http/http.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::http {

struct AppState;
struct RequestContext;

// The user of the request's x-session-id while that session has not expired.
// Never fails.
std::optional<std::string> session_user_id(storage::Pool& pool, const Headers& headers);
// Holds the user `permission_key` in a company through one of its groups?
// A failed query counts as no.
bool has_permission(storage::Pool& pool, std::string_view company_id, std::string_view user_id,
                    std::string_view permission_key);
// The same through a connection the caller holds (inside its transaction,
// say: it reads what that transaction sees, and waits for no other).
bool has_permission(storage::Lease& conn, std::string_view company_id, std::string_view user_id,
                    std::string_view permission_key);

// Holds the user, in a company, any key beyond looking: not only
// "report.view", "report.export" and the client portal's "client.*" keys.
// A failed query counts as no.
bool has_write_permission(storage::Pool& pool, std::string_view company_id, std::string_view user_id);

// Member of the Admin group of `company_id`. A failed query counts as no.
bool is_company_admin(storage::Pool& pool, std::string_view user_id, std::string_view company_id);
bool is_company_admin(storage::Lease& conn, std::string_view user_id, std::string_view company_id);
// The installation administrator: a member of the Admin group of "default".
inline bool is_installation_admin(storage::Pool& pool, std::string_view user_id) {
  return is_company_admin(pool, user_id, "default");
}
inline bool is_installation_admin(storage::Lease& conn, std::string_view user_id) {
  return is_company_admin(conn, user_id, "default");
}
// May this user act on `company`? Installation administrators act on every
// company, a company's administrators on that company; others through their
// memberships, and a user tied to no company on "default" only, and there
// only as a member of one of its groups. Throws the
// database error.
bool may_act_on(storage::Pool& pool, std::string_view user_id, std::string_view company);

// The user behind the request: the owner of the API key the authentication
// layer admitted, else the user of the x-session-id session. None for a
// caller that is neither.
std::optional<std::string> acting_user(const RequestContext& ctx);
// The caller must hold `permission_key` in `company_id` through a group of
// that company; the installation administrator holds every key everywhere.
// Where the route's own rule demands that key in that company, the
// authentication layer has judged it already and nothing is looked up: call
// it only for a finer rule than the route's. Throws Validation
// "error.unauthorized" (no user) or "error.permission_denied".
void require_permission(const RequestContext& ctx, std::string_view company_id, std::string_view permission_key);
// The same, looked up through a connection the caller holds (inside its
// transaction, where no other connection is to be waited for).
void require_permission(const RequestContext& ctx, storage::Lease& conn, std::string_view company_id,
                        std::string_view permission_key);
// The caller may act on `company_id`: a session's user, or an API key's
// owner within the key's own company. Throws Validation "error.unauthorized" /
// "error.permission_denied", or Storage.
void require_company_member(const RequestContext& ctx, std::string_view company_id);

// The caller the authentication layer admitted may act on `company` as well:
// a second company a request names (the source of a copy) that the route's
// rule does not cover. An API key's company binds it. Throws AccessDenied
// "error.access_denied.company", or Storage; then, as for the request's own
// company, the refusal of a company being purged, or being created to a
// write (503, RefusedRequest).
void require_company_access(const RequestContext& ctx, std::string_view company);

// The request's company as the authentication layer resolved and checked it
// (query, body and path alike; "default" when none is named), so the company
// checked is the company used.
std::string query_company(const RequestContext& ctx);

// The company the request acts on; throws AccessDenied
// "error.access_denied.company" when the caller may not act on it, then the
// refusal of a company being purged (503, RefusedRequest).
std::string resolve_company_access(const AppState& state, const Headers& headers,
                                   const std::optional<std::string>& requested);
// A further company the request names (an item of a list), resolved and
// checked as above; a company being created is refused to a write as well.
std::string resolve_company_access(const RequestContext& ctx, const std::string& requested);
// The same for the request: the company the authentication layer resolved
// and checked, else the one named in the query string.
std::string resolve_company_access(const RequestContext& ctx);

// The acting user of a live, verified session of an active user. Never fails.
std::optional<std::string> session_user_from_header(const AppState& state, const Headers& headers);

// The signed-in user holding `permission_key` in company "default" (the
// installation administrator holds every key); throws
// AuthFailed "error.auth.no_session" / "error.auth.invalid_session",
// AccessDenied "error.access_denied.admin_only", or Storage.
std::string require_admin_permission(storage::Pool& pool, const Headers& headers, std::string_view permission_key);
// The same for the caller the authentication layer admitted, where a route's
// rule cannot say it (one action of several): a session's user only (a key
// is answered AuthFailed "error.auth.invalid_session").
std::string require_admin_permission(const RequestContext& ctx, std::string_view permission_key);

}  // namespace morvinta::http
