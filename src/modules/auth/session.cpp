// The "/api/v1/auth" router, password sign-in, the session check and
// logout, first-run set-up and the single-user automatic sign-in.
#include "modules/auth/handlers.hpp"

#include <SQLiteCpp/Transaction.h>

#include "http/app_state.hpp"
#include "http/request_identity.hpp"
#include "modules/auth/common.hpp"
#include "modules/auth/records.hpp"
#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/password.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

namespace {

using core::ApiError;
using storage::CachedQuery;

constexpr int kLockAfterFailures = 5;
constexpr auto kLockLength = std::chrono::minutes(15);

// Verifying against this costs what verifying a real password costs, so an
// unknown user name is not told apart by the time the answer takes. A hash
// of a random secret nobody kept, written here so that no hash is made
// outside the password gate.
constexpr std::string_view kDummyPasswordHash =
    "$argon2id$v=19$m=19456,t=2,p=1$TCHMu1C7XWlACG7lkHh40g$qqKFlK2nHqXv2KcTa12lW0ZY5h7PxQc5LVCdCy7khFc";

struct Account {
  std::string id;
  std::string username;
  std::string password_hash;
  std::string display_name;
  bool active = false;
  std::optional<std::string> locked_until;
  std::int64_t failed_logins = 0;
  bool totp_enabled = false;
  std::string locale;
};

std::optional<Account> find_account(storage::Pool& pool, const std::string& username) {
  auto lease = pool.acquire();
  CachedQuery q(lease,
                "SELECT id, username, password_hash, display_name, active, locked_until, totp_enabled, locale, "
                "failed_login_attempts FROM users WHERE username = ?1");
  q->bind(1, username);
  if (!q->executeStep()) return std::nullopt;
  Account a;
  a.id = q->getColumn(0).getString();
  a.username = q->getColumn(1).getString();
  a.password_hash = q->getColumn(2).getString();
  a.display_name = q->getColumn(3).getString();
  a.active = q->getColumn(4).getInt64() != 0;
  if (!q->getColumn(5).isNull()) a.locked_until = q->getColumn(5).getString();
  a.totp_enabled = q->getColumn(6).isInteger() && q->getColumn(6).getInt64() != 0;
  a.locale = q->getColumn(7).isText() ? q->getColumn(7).getString() : "nl-NL";
  a.failed_logins = q->getColumn(8).isInteger() ? q->getColumn(8).getInt64() : 0;
  return a;
}

// A wrong password: the count goes up and, from the fifth on, the lock is
// set for 15 minutes from now; the count and its "login_failed" row are
// written in one transaction, so that neither stands without the other.
// Tries in flight never count here before they failed (the sign-in limits
// keep them within the allowance meanwhile). A failure to write is logged:
// the answer stays the wrong password's.
void count_failure(storage::Pool& pool, const Account& account, const std::string& ip, core::Timestamp now) {
  std::int64_t count = 0;
  try {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    CachedQuery q(lease,
                  "UPDATE users SET failed_login_attempts = failed_login_attempts + 1, locked_until = CASE WHEN "
                  "failed_login_attempts + 1 >= ?2 THEN ?3 ELSE locked_until END WHERE id = ?1 "
                  "RETURNING failed_login_attempts");
    q->bind(1, account.id);
    q->bind(2, kLockAfterFailures);
    q->bind(3, core::format_rfc3339_utc(now + kLockLength));
    if (q->executeStep()) count = q->getColumn(0).getInt64();
    q->reset();
    storage::append_audit_log_in(lease, "system", std::nullopt, "login_failed", "user", account.id,
                                 "wrong password, ip=" + ip + ", attempt=" + std::to_string(count));
    tx.commit();
  } catch (const std::exception& e) {
    core::log::warnf(kTarget, "The failed sign-in of {} could not be counted: {}", account.username, e.what());
    return;
  }
  if (count >= kLockAfterFailures) {
    core::log::warnf(kTarget, "Account {} locked for {} minutes after {} failures", account.username,
                     std::chrono::duration_cast<std::chrono::minutes>(kLockLength).count(), count);
  }
}

// A right password: the failures counted before the sign-in came are
// forgotten (never those of tries in flight beside it, which a burst of
// guesses would otherwise slip through), the lock lifted unless those
// beside it set it, a session opened and its audit row written, all in one
// transaction: no session stands without its row.
std::string open_signed_in_session(storage::Pool& pool, const std::string& user_id, bool verified,
                                   std::optional<std::int64_t> failures_before, std::string_view action,
                                   const std::string& details, core::Timestamp now) {
  const auto hours = session_lifetime_hours(storage::get_setting(pool, "default", "session_duration_hours", "24"));
  const std::string id = core::random_uuid_v4();
  auto lease = pool.acquire();
  storage::WriteTransaction tx(lease);
  if (failures_before) {
    CachedQuery q(lease,
                  "UPDATE users SET failed_login_attempts = MAX(0, failed_login_attempts - ?2), locked_until = "
                  "CASE WHEN failed_login_attempts - ?2 >= ?3 THEN locked_until ELSE NULL END WHERE id = ?1");
    q->bind(1, user_id);
    q->bind(2, *failures_before);
    q->bind(3, kLockAfterFailures);
    q->exec();
  } else {
    CachedQuery q(lease, "UPDATE users SET failed_login_attempts = 0, locked_until = NULL WHERE id = ?1");
    q->bind(1, user_id);
    q->exec();
  }
  insert_session(lease, id, user_id, verified, core::format_rfc3339_utc(now + std::chrono::hours(hours)));
  storage::append_audit_log_in(lease, "system", std::nullopt, action, "user", user_id, details);
  tx.commit();
  return id;
}

struct SessionView {
  std::string user_id;
  std::string expires_at;
  bool verified = true;
  std::string username;
  std::string display_name;
  bool active = false;
  std::string locale;
};

}  // namespace

Response login(RequestContext& ctx) {
  const auto body = ctx.body<LoginRequest>();
  const AppState& app = ctx.app();
  auto& pool = *app.pool;
  auto& limiter = *app.login_limiter;
  const auto now = core::now();
  const std::string ip = client_address(ctx.request);
  // An IPv6 client is limited by its /64: one subscriber holds all of it.
  const std::string network = client_network(ctx.request);
  const std::string user_key = "user:" + body.username;
  const std::vector<std::string> keys{network, user_key};

  const auto refuse_limited = [&](const std::string& limited) {
    if (limited == network) {
      core::log::warnf(kTarget, "Login rate-limited for IP {}", ip);
      audit(pool, "system", "login_blocked", "ip", ip, "rate limited");
    } else {
      core::log::warnf(kTarget, "Login rate-limited for user {}", body.username);
      audit(pool, "system", "login_blocked", "user", body.username, "rate limited");
    }
    return limiter.refusal(keys, "error.auth.rate_limited");
  };
  if (const auto limited = limiter.limited_key(keys, limiter_time(now))) throw refuse_limited(*limited);

  // The check waits at the gate until a place is free and the limits leave
  // room beside the tries in flight (failures and tries in flight together
  // within the allowance); its outcome is counted there. A wait costs no
  // worker: this request is run again from its start when its turn comes,
  // having changed nothing so far.
  const auto check = [&](std::string_view hash, int account_failures, const TryStart& start,
                         const std::function<void(bool)>& settle = {}) {
    const auto matched = check_password(app, body.password, hash, keys, {0, account_failures}, start, settle);
    // The tries in flight ahead of it failed and used up the allowance.
    if (!matched) throw refuse_limited(limiter.limited_key(keys).value_or(network));
    return *matched;
  };

  const auto account = find_account(pool, body.username);
  if (!account) {
    check(kDummyPasswordHash, 0, try_start(0));
    audit(pool, "system", "login_failed", "user", body.username, "unknown user, ip=" + ip);
    throw ApiError::auth_failed("error.auth.invalid_credentials");
  }
  const std::string now_text = core::format_rfc3339_utc(now);
  if (account->locked_until && !account->locked_until->empty() && *account->locked_until > now_text) {
    core::log::warnf(kTarget, "Login attempt for locked account {} from {}", body.username, ip);
    audit(pool, "system", "login_blocked", "user", account->id, "account locked");
    auto locked = ApiError::auth_failed("error.auth.rate_limited");
    if (const auto until = core::parse_rfc3339(*account->locked_until)) {
      locked.with_retry_after(std::chrono::ceil<std::chrono::seconds>(*until - now).count());
    }
    throw locked;
  }
  if (!account->active) throw ApiError::auth_failed("error.auth.account_deactivated");
  if (!readable_password_hash(account->password_hash)) {
    // The hasher's own complaint stays in the log.
    check(kDummyPasswordHash, 0, try_start(0));
    core::log::errorf(kTarget, "Stored password hash of user {} is not readable", account->id);
    throw ApiError::auth_failed("error.auth.invalid_credentials");
  }
  // The account's own count of failures (which outlives the limiter, a
  // restart say) leaves room for as many tries in flight as the lock still
  // allows; at least one, so that a lock that has run out is set again by
  // one wrong password and lifted by a right one. A try that waited runs
  // again from the start and reads the count (and the lock) afresh.
  const int account_failures =
      static_cast<int>(std::min<std::int64_t>(account->failed_logins, kLockAfterFailures - 1));
  const TryStart start = try_start(account->failed_logins);
  // A failure is written to the account before its room is given back, so
  // that a try let in next reads the count it left.
  const auto settle = [&](bool matched) {
    if (!matched) count_failure(pool, *account, ip, now);
  };
  if (!check(account->password_hash, account_failures, start, settle)) {
    throw ApiError::auth_failed("error.auth.invalid_credentials");
  }

  // The limiter's keys forgot the failures before this sign-in as the check
  // succeeded; the account's count forgets the same.
  const std::int64_t failures_before = std::min(start.failures, account->failed_logins);
  if (account->totp_enabled) {
    const std::string session = open_signed_in_session(pool, account->id, false, failures_before, "login_2fa_pending",
                                                       body.username + ", ip=" + ip, now);
    Json out = Json::object();
    out["status"] = "requires_2fa";
    out["session_id"] = session;
    out["message"] = "TOTP verification required";
    return Response::json(out);
  }
  const std::string session =
      open_signed_in_session(pool, account->id, true, failures_before, "login", body.username + ", ip=" + ip, now);
  return Response::json(
      signed_in_reply(pool, session, account->id, account->username, account->display_name, account->locale));
}

Response check_session(RequestContext& ctx) {
  auto& pool = *ctx.app().pool;
  const auto token = session_token_from_headers(ctx.request.headers);
  if (!token) throw ApiError::auth_failed("error.auth.no_session");
  SessionView s;
  {
    auto lease = pool.acquire();
    CachedQuery q(lease,
                  "SELECT s.user_id, s.expires_at, s.verified, u.username, u.display_name, u.active, u.locale "
                  "FROM sessions s JOIN users u ON s.user_id = u.id WHERE s.id = ?1");
    q->bind(1, *token);
    if (!q->executeStep()) throw ApiError::auth_failed("error.auth.invalid_session");
    s.user_id = q->getColumn(0).getString();
    s.expires_at = q->getColumn(1).getString();
    s.verified = !q->getColumn(2).isInteger() || q->getColumn(2).getInt64() != 0;
    s.username = q->getColumn(3).getString();
    s.display_name = q->getColumn(4).getString();
    s.active = q->getColumn(5).getInt64() != 0;
    s.locale = q->getColumn(6).isText() ? q->getColumn(6).getString() : "nl-NL";
  }
  if (s.expires_at < core::format_rfc3339_utc(core::now())) throw ApiError::auth_failed("error.auth.session_expired");
  if (!s.active) throw ApiError::auth_failed("error.auth.account_deactivated");
  if (!s.verified) throw ApiError::auth_failed("error.auth.2fa_required");
  Json out = Json::object();
  out["valid"] = true;
  out["user_id"] = s.user_id;
  out["username"] = s.username;
  out["display_name"] = s.display_name;
  out["groups"] = user_group_names(pool, s.user_id);
  out["locale"] = s.locale;
  return Response::json(out);
}

Response current_user(RequestContext& ctx) { return check_session(ctx); }

Response logout(RequestContext& ctx) {
  if (const auto token = session_token_from_headers(ctx.request.headers)) {
    try {
      auto lease = ctx.app().pool->acquire();
      storage::WriteTransaction tx(lease);
      CachedQuery q(lease, "DELETE FROM sessions WHERE id = ?1");
      q->bind(1, *token);
      q->exec();
      tx.commit();
    } catch (const std::exception&) {
      // Logging out always answers the same.
    }
  }
  return Response::json(Json{{"status", "ok"}});
}

Response get_auth_mode(RequestContext& ctx) {
  // Only a client on this machine is signed in by itself; anyone else sees
  // the ordinary login form.
  const bool single = ctx.app().single_user && is_direct_local_request(ctx.request);
  return Response::json(Json{{"mode", single ? "single_user" : "multi_user"}});
}

Response auto_login(RequestContext& ctx) {
  const AppState& app = ctx.app();
  // Only a browser on this machine itself: a request through a proxy came
  // from somewhere else, whatever its headers say.
  if (!app.single_user || !is_direct_local_request(ctx.request)) {
    throw ApiError::auth_failed("error.auth.single_user_disabled");
  }
  auto& pool = *app.pool;
  const auto now = core::now();
  const std::string ip = client_address(ctx.request);
  std::string id, username, display_name, locale;
  bool totp = false;
  {
    auto lease = pool.acquire();
    CachedQuery q(lease,
                  "SELECT u.id, u.username, u.display_name, u.locale, u.totp_enabled FROM users u WHERE u.active = 1 "
                  "AND EXISTS (SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND "
                  "g.id = ug.group_id WHERE ug.user_id = u.id AND g.name = 'Admin') ORDER BY u.created_at ASC LIMIT 1");
    if (!q->executeStep()) throw ApiError::auth_failed("error.auth.no_admin_user");
    id = q->getColumn(0).getString();
    username = q->getColumn(1).getString();
    display_name = q->getColumn(2).getString();
    locale = q->getColumn(3).isText() ? q->getColumn(3).getString() : "nl-NL";
    totp = q->getColumn(4).isInteger() && q->getColumn(4).getInt64() != 0;
  }
  if (totp) throw ApiError::auth_failed("error.auth.single_user_totp_blocked");
  app.login_limiter->reset(client_network(ctx.request));
  app.login_limiter->reset("user:" + username);
  const std::string session =
      open_signed_in_session(pool, id, true, std::nullopt, "login_single_user", username + ", ip=" + ip, now);
  return Response::json(signed_in_reply(pool, session, id, username, display_name, locale));
}

namespace {

std::int64_t count_users(storage::Pool& pool) {
  auto lease = pool.acquire();
  CachedQuery q(lease, "SELECT COUNT(*) FROM users");
  q->executeStep();
  return q->getColumn(0).getInt64();
}

}  // namespace

Response check_needs_setup(RequestContext& ctx) {
  return Response::json(Json{{"needs_setup", count_users(*ctx.app().pool) == 0}});
}

Response setup_first_admin(RequestContext& ctx) {
  const auto body = ctx.body<SetupBody>();
  auto& pool = *ctx.app().pool;
  if (count_users(pool) > 0) throw ApiError::validation("error.auth.setup_already_done");
  const std::string username = core::trim_unicode(body.username);
  if (username.empty()) throw ApiError::validation("error.auth.username_required");
  require_acceptable_password(body.password, "error.auth.password_too_short");
  const std::string id = core::random_uuid_v4();
  const std::string hash = ctx.app().passwords->hash(body.password);
  std::string display_name = body.display_name ? core::trim_unicode(*body.display_name) : std::string();
  if (display_name.empty()) display_name = username;
  {
    auto lease = pool.acquire();
    // The user, its company and its Admin membership appear together or not
    // at all; the conditional insert lets only one of two racing set-ups win.
    storage::WriteTransaction tx(lease);
    const bool role = has_legacy_role_column(lease.db());
    SQLite::Statement insert(lease.db(),
                             role ? "INSERT INTO users (id, username, password_hash, display_name, role) SELECT ?1, "
                                    "?2, ?3, ?4, 'Admin' WHERE (SELECT COUNT(*) FROM users) = 0"
                                  : "INSERT INTO users (id, username, password_hash, display_name) SELECT ?1, ?2, "
                                    "?3, ?4 WHERE (SELECT COUNT(*) FROM users) = 0");
    insert.bind(1, id);
    insert.bind(2, username);
    insert.bind(3, hash);
    insert.bind(4, display_name);
    if (insert.exec() == 0) throw ApiError::validation("error.auth.setup_already_done");
    // Without the link the administrator still reaches "default".
    link_user_company(lease.db(), id, "default");
    SQLite::Statement group(lease.db(),
                            "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) SELECT 'default', ?1, "
                            "id FROM groups WHERE company_id = 'default' AND name = 'Admin' AND is_system = 1");
    group.bind(1, id);
    group.exec();
    tx.commit();
  }
  audit(pool, "system", "setup_admin", "user", id, username);
  Json out = Json::object();
  out["status"] = "created";
  out["username"] = username;
  return Response::json(out);
}

}  // namespace morvinta::auth
