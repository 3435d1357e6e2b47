#pragma once
// What the handlers of "/api/v1/auth" share: the client address, sessions,
// group helpers, the sign-in reply, audit rows, and the handler list that
// build_auth_router mounts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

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

// ---- sessions -----------------------------------------------------------------------

// Hours of `session_duration_hours`: "+"/"-" and digits, else 24; capped at
// a hundred years either way so the expiry stays on the calendar.
std::int64_t session_lifetime_hours(std::string_view text);

// Opens a session of the user (verified or awaiting the second factor) and
// returns its id.
std::string open_session(storage::Pool& pool, const std::string& user_id, bool verified, core::Timestamp now);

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
