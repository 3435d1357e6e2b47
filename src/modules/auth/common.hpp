#pragma once
// What the handlers of "/api/v1/auth" share: the client address, sessions,
// group helpers, the sign-in reply, audit rows, and the handler list that
// build_auth_router mounts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "http/app_state.hpp"
#include "http/rate_limiter.hpp"
#include "http/router.hpp"
#include "core/dates.hpp"
#include "core/password.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kTarget = "morvinta::auth";

// ---- who is calling --------------------------------------------------------------

// The client address (audit details) is http::client_address, and the
// network it counts as for rate limits and lock-outs http::client_network;
// a request from this machine itself is http::is_direct_local_request.

// ---- attempts --------------------------------------------------------------------

// `now` on the sign-in limiter's clock.
RateLimiter::Clock::time_point limiter_time(core::Timestamp now);

// Counts an attempt under "<scope>:<subject>"; RateLimited
// "error.auth.rate_limited" (and nothing counted) when that key is already at
// its limit.
void limit_attempts(RateLimiter& limiter, std::string_view scope, const std::string& subject, core::Timestamp now);

// ---- password checks ---------------------------------------------------------------

// When a request's first try at a password began, and the account's count
// of failures then: kept across the runs of a request set aside while it
// waited, so that a success forgets only the failures counted before it
// came, never those of the tries in flight beside it.
struct TryStart {
  RateLimiter::Clock::time_point at;
  std::int64_t failures = 0;
};
// The request's TryStart; its first run takes `failures_now` and the time.
TryStart try_start(std::int64_t failures_now);

// The one check of a password against its tries, for every route that takes
// one (sign-in, the own password, turning the second factor off): at the
// password gate once `keys` have room (their failures and the tries in
// flight together below the limit, `floors` as RateLimiter::try_room), the
// request set aside while it waits. `settle` writes what the outcome costs
// before the room is given back. None when the tries are used up: the
// caller refuses (RateLimiter::refusal).
// REQUIRES: nothing done so far that may not be done again: after a wait
// the request runs again from its start.
std::optional<bool> check_password(const AppState& app, std::string_view password, std::string_view hash,
                                   std::vector<std::string> keys, std::vector<int> floors, const TryStart& start,
                                   const std::function<void(bool matched)>& settle = {});

// A signed-in user proving their password (own password change, second
// factor off): checked under the user's own tries, a wrong one audited as
// `failed_action` (none when empty) and answered AuthFailed
// "error.auth.wrong_password"; tries used up: RateLimited with Retry-After.
void require_own_password(const AppState& app, const std::string& user_id, std::string_view password,
                          std::string_view failed_action);

// ---- sessions -----------------------------------------------------------------------

// Hours of `session_duration_hours`: "+"/"-" and digits, else 24; capped at
// a hundred years either way so the expiry stays on the calendar.
std::int64_t session_lifetime_hours(std::string_view text);

// Opens a session of the user (verified or awaiting the second factor) and
// returns its id.
std::string open_session(storage::Pool& pool, const std::string& user_id, bool verified, core::Timestamp now);
// The session row itself, `expires_at` as RFC 3339 text.
// REQUIRES: inside a write transaction on `lease`.
void insert_session(storage::Lease& lease, const std::string& id, const std::string& user_id, bool verified,
                    const std::string& expires_at);

// The user of the request's session token while that session is unexpired
// and its user active; AuthFailed "error.auth.no_session" /
// "error.auth.invalid_session" otherwise.
std::string require_live_session_user(storage::Pool& pool, const Headers& headers, core::Timestamp now);

// Ends the user's sessions except `keep` (the caller's own, when it is).
void end_other_sessions(SQLite::Database& db, const std::string& user_id, const std::optional<std::string>& keep);

// The user of a session, expired or not; none when there is no such session.
std::optional<std::string> session_owner(storage::Pool& pool, const std::string& session_id);

// ---- passwords ------------------------------------------------------------------------

inline constexpr std::size_t kMinPasswordCharacters = core::kMinPasswordCharacters;

// The one rule for every password a user is given (core::meets_password_rule:
// at least kMinPasswordCharacters characters, not only white space);
// Validation `key` otherwise.
void require_acceptable_password(std::string_view password, const char* key = "error.auth.password_min_length");

// A PHC string of one of the Argon2 variants.
bool readable_password_hash(std::string_view phc);

// The user's stored password hash; Storage "user row not found" without the
// row, Internal "Invalid password hash" when it is no Argon2 hash.
std::string stored_password_hash(storage::Pool& pool, const std::string& user_id);

// Stores the new hash and ends the user's sessions except `keep`; run on the
// connection (and transaction) of the request.
void replace_password(SQLite::Database& db, const std::string& user_id, const std::string& hash,
                      const std::optional<std::string>& keep);

// ---- groups and companies -------------------------------------------------------------

// Distinct names of the user's groups over every company, by name. Never fails.
std::vector<std::string> user_group_names(storage::Pool& pool, const std::string& user_id);
// The company ids of the user's user_companies rows, in row order.
std::vector<std::string> user_company_ids(storage::Pool& pool, const std::string& user_id);


// The legacy users.role column exists in this database.
bool has_legacy_role_column(SQLite::Database& db);

// Ties the user to a company / adds them to a group of a company; a link
// that cannot be made (or is already there) is passed over.
void link_user_company(SQLite::Database& db, const std::string& user_id, const std::string& company_id);
void add_user_group(SQLite::Database& db, const std::string& company_id, const std::string& user_id,
                    const std::string& group_id);

// ---- replies and records ------------------------------------------------------------------

// {"status":"ok","session_id",...,"user":{id, username, display_name, groups,
// companies[, locale]}}, the groups and companies read for the user.
Json signed_in_reply(storage::Pool& pool, const std::string& session_id, const std::string& user_id,
                     const std::string& username, const std::string& display_name,
                     const std::optional<std::string>& locale);

// An audit row of these routes: no acting user; `company` as the route says.
void audit(storage::Pool& pool, std::string_view company, std::string_view action, std::string_view entity_type,
           std::string_view entity_id, const std::optional<std::string>& details = std::nullopt);

}  // namespace morvinta::auth
