/*
 * Supplies the steps the auth handlers are put together from: counting attempts, checking and
 * replacing passwords, opening and resolving sessions, and reading or adding group and company
 * links. Helpers that take the pool acquire their own connection, while those that take a database
 * or a lease work on the caller's, so their writes belong to the caller's transaction. A password
 * check passes through the sign-in limiter first and the password gate second, and may cause the
 * whole request to run again. Session expiry is kept as RFC 3339 UTC text and compared as text, so
 * writer and reader must share one formatter.
 */
#include "modules/auth/common.hpp"

#include <any>
#include <limits>

#include "http/request_identity.hpp"
#include "core/api_error.hpp"
#include "core/random_id.hpp"
#include "core/rerun.hpp"
#include "core/text.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

using core::ApiError;
using storage::CachedQuery;

// time_point_cast changes the duration but not the clock, so this compiles only while the limiter
// and core::Timestamp use the same clock.
RateLimiter::Clock::time_point limiter_time(core::Timestamp now) {
  return std::chrono::time_point_cast<RateLimiter::Clock::duration>(now);
}

void limit_attempts(RateLimiter& limiter, std::string_view scope, const std::string& subject, core::Timestamp now) {
  limiter.hit_or_refuse(std::string(scope), subject, "error.auth.rate_limited", limiter_time(now));
}

// Keeps the first run's values in the rerun's memo. If the first run saw 2 failures and another
// request adds one during the wait, the second run passes 3 but still gets 2 and the original
// time. Without a rerun context each call starts afresh.
TryStart try_start(std::int64_t failures_now) {
  const auto rerun = core::current_rerun();
  if (rerun) {
    // The pointer form of any_cast gives null for an empty memo or one of another type, so the
    // first run falls through instead of throwing.
    if (const auto* kept = std::any_cast<TryStart>(&rerun->memo)) return *kept;
  }
  TryStart start{RateLimiter::Clock::now(), failures_now};
  if (rerun) rerun->memo = start;
  return start;
}

std::optional<bool> check_password(const AppState& app, std::string_view password, std::string_view hash,
                                   std::vector<std::string> keys, std::vector<int> floors, const TryStart& start,
                                   const std::function<void(bool matched)>& settle) {
  // `keys` is moved away here; a caller that needs the keys afterwards, as require_own_password
  // does for its refusal, must pass a copy.
  auto room = app.login_limiter->try_room(std::move(keys), std::move(floors), start.at);
  return app.passwords->verify_within(password, hash, std::move(room), core::PasswordGate::Wait::SetAside, settle);
}

void require_own_password(const AppState& app, const std::string& user_id, std::string_view password,
                          std::string_view failed_action) {
  auto& pool = *app.pool;
  // A borrowed session may not try passwords without end: its tries are
  // the user's, however many sessions or requests at once.
  const std::vector<std::string> keys{"own-password:" + user_id};
  auto& limiter = *app.login_limiter;
  // Refuses a user already at the limit before the stored hash is read or a place at the gate is
  // sought.
  if (limiter.limited_key(keys)) throw limiter.refusal(keys, "error.auth.rate_limited");
  // check_password reads only the start time from the TryStart, so 0 does as the failure count.
  const auto matched = check_password(app, password, stored_password_hash(pool, user_id), keys, {}, try_start(0));
  // An empty optional means no try was left and the password was not judged; false means it was
  // judged and is wrong. Only the second case is audited and answered as a wrong password.
  if (!matched) throw limiter.refusal(keys, "error.auth.rate_limited");
  if (!*matched) {
    if (!failed_action.empty()) {
      audit(pool, "system", failed_action, "user", user_id, std::string("wrong current password"));
    }
    throw ApiError::auth_failed("error.auth.wrong_password");
  }
}

// "+12" gives 12 and "-5" gives -5, while an empty text, a lone sign, " 8" and "12h" all give 24,
// since any character that is not a digit drops the whole value.
std::int64_t session_lifetime_hours(std::string_view text) {
  constexpr std::int64_t kDefault = 24;
  constexpr std::int64_t kCap = 24 * 36525;  // a hundred years
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return kDefault;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefault;
    const int digit = c - '0';
    // Tests before multiplying, because signed overflow is undefined. A number too large for 64
    // bits gives the default of 24, whereas one that fits but passes the cap, such as 1000000,
    // becomes 876600.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return kDefault;
    value = value * 10 + digit;
  }
  // Capped before the sign is applied, so one comparison covers both directions: "-1000000"
  // becomes -876600.
  if (value > kCap) value = kCap;
  return negative ? -value : value;
}

// The setting is read through the pool before this function takes its own lease. A negative
// setting puts the expiry in the past, and require_live_session_user then refuses the session from
// the start.
std::string open_session(storage::Pool& pool, const std::string& user_id, bool verified, core::Timestamp now) {
  const std::string id = core::random_uuid_v4();
  const auto hours = session_lifetime_hours(storage::get_setting(pool, "default", "session_duration_hours", "24"));
  const std::string expires_at = core::format_rfc3339_utc(now + std::chrono::hours(hours));
  auto lease = pool.acquire();
  storage::WriteTransaction tx(lease);
  insert_session(lease, id, user_id, verified, expires_at);
  tx.commit();
  return id;
}

void insert_session(storage::Lease& lease, const std::string& id, const std::string& user_id, bool verified,
                    const std::string& expires_at) {
  CachedQuery q(lease, "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)");
  q->bind(1, id);
  q->bind(2, user_id);
  q->bind(3, expires_at);
  q->bind(4, verified ? 1 : 0);
  q->exec();
}

// The comparison is strict: a session whose expiry equals `now` is already refused. Joining users
// makes deactivating an account take effect on its open sessions at the next request.
std::string require_live_session_user(storage::Pool& pool, const Headers& headers, core::Timestamp now) {
  const auto token = session_token_from_headers(headers);
  if (!token) throw ApiError::auth_failed("error.auth.no_session");
  auto lease = pool.acquire();
  CachedQuery q(lease,
                "SELECT s.user_id FROM sessions s JOIN users u ON s.user_id = u.id "
                "WHERE s.id = ?1 AND s.expires_at > ?2 AND u.active = 1");
  q->bind(1, *token);
  q->bind(2, core::format_rfc3339_utc(now));
  if (!q->executeStep()) throw ApiError::auth_failed("error.auth.invalid_session");
  return q->getColumn(0).getString();
}

void end_other_sessions(SQLite::Database& db, const std::string& user_id, const std::optional<std::string>& keep) {
  // IS NOT treats null as a value: with `keep` empty every session of the user matches. With "<>"
  // the comparison would yield null and nothing would be deleted.
  SQLite::Statement q(db, "DELETE FROM sessions WHERE user_id = ?1 AND id IS NOT ?2");
  q.bind(1, user_id);
  storage::bind_optional(q, 2, keep);
  q.exec();
}

std::optional<std::string> session_owner(storage::Pool& pool, const std::string& session_id) {
  auto lease = pool.acquire();
  CachedQuery q(lease, "SELECT user_id FROM sessions WHERE id = ?1");
  q->bind(1, session_id);
  if (!q->executeStep()) return std::nullopt;
  return q->getColumn(0).getString();
}

void require_acceptable_password(std::string_view password, const char* key) {
  if (!core::meets_password_rule(password)) throw ApiError::validation(key);
}

// rfind with position 0 can match only at the start, which makes this a prefix test without
// scanning the rest.
bool readable_password_hash(std::string_view phc) { return phc.rfind("$argon2", 0) == 0; }

std::string stored_password_hash(storage::Pool& pool, const std::string& user_id) {
  std::string hash;
  {
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT password_hash FROM users WHERE id = ?1");
    q->bind(1, user_id);
    if (!q->executeStep()) throw ApiError::storage("user row not found");
    hash = q->getColumn(0).getString();
  }
  if (!readable_password_hash(hash)) throw ApiError::internal("Invalid password hash");
  return hash;
}

// Opens no transaction itself: the caller must hold one and commit it, so that the new hash and
// the end of the old sessions take effect together.
void replace_password(SQLite::Database& db, const std::string& user_id, const std::string& hash,
                      const std::optional<std::string>& keep) {
  SQLite::Statement update(db, "UPDATE users SET password_hash = ?2 WHERE id = ?1");
  update.bind(1, user_id);
  update.bind(2, hash);
  update.exec();
  end_other_sessions(db, user_id, keep);
}

// The join uses company and group id together, as a membership names both. DISTINCT folds groups
// of the same name in several companies into one entry.
std::vector<std::string> user_group_names(storage::Pool& pool, const std::string& user_id) {
  std::vector<std::string> names;
  try {
    auto lease = pool.acquire();
    CachedQuery q(lease,
                  "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g "
                  "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ?1 ORDER BY g.name");
    q->bind(1, user_id);
    while (q->executeStep()) names.push_back(q->getColumn(0).getString());
  } catch (const std::exception&) {
    // Drops names read before the failure, so the result is the full list or an empty one, not a
    // part.
    names.clear();
  }
  return names;
}

// Unlike user_group_names, a database error here reaches the caller.
std::vector<std::string> user_company_ids(storage::Pool& pool, const std::string& user_id) {
  auto lease = pool.acquire();
  CachedQuery q(lease, "SELECT company_id FROM user_companies WHERE user_id = ?1");
  q->bind(1, user_id);
  std::vector<std::string> ids;
  while (q->executeStep()) ids.push_back(q->getColumn(0).getString());
  return ids;
}

bool has_legacy_role_column(SQLite::Database& db) {
  try {
    SQLite::Statement q(db, "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'");
    return q.executeStep() && q.getColumn(0).getInt64() > 0;
  } catch (const SQLite::Exception&) {
    return false;
  }
}

void link_user_company(SQLite::Database& db, const std::string& user_id, const std::string& company_id) {
  try {
    // OR IGNORE passes over a link that already exists, but not a foreign key violation. That one
    // still throws and is absorbed by the catch, so the caller gets no sign that the link is
    // missing.
    SQLite::Statement q(db, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, ?2)");
    q.bind(1, user_id);
    q.bind(2, company_id);
    q.exec();
  } catch (const SQLite::Exception&) {
  }
}

void add_user_group(SQLite::Database& db, const std::string& company_id, const std::string& user_id,
                    const std::string& group_id) {
  try {
    SQLite::Statement q(db, "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)");
    q.bind(1, company_id);
    q.bind(2, user_id);
    q.bind(3, group_id);
    q.exec();
  } catch (const SQLite::Exception&) {
  }
}

// Both lists are read through the pool, on connections other than any lease the caller holds. A
// failed group lookup shows as an empty list, while a failed company lookup fails the reply.
// Without a locale the key is left out rather than set to null.
Json signed_in_reply(storage::Pool& pool, const std::string& session_id, const std::string& user_id,
                     const std::string& username, const std::string& display_name,
                     const std::optional<std::string>& locale) {
  Json user = Json::object();
  user["id"] = user_id;
  user["username"] = username;
  user["display_name"] = display_name;
  user["groups"] = user_group_names(pool, user_id);
  user["companies"] = user_company_ids(pool, user_id);
  if (locale) user["locale"] = *locale;
  Json out = Json::object();
  out["status"] = "ok";
  out["session_id"] = session_id;
  out["user"] = std::move(user);
  return out;
}

// Goes through the pool, not the caller's transaction. The handlers that write call it after their
// commit, so a change that was not committed leaves no row.
void audit(storage::Pool& pool, std::string_view company, std::string_view action, std::string_view entity_type,
           std::string_view entity_id, const std::optional<std::string>& details) {
  storage::append_audit_log(pool, company, std::nullopt, action, entity_type, entity_id, details);
}

}  // namespace morvinta::auth
