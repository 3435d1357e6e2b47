// A user's own account: password reset by a mailed code, and the own
// password and locale of a signed-in user.
#include <SQLiteCpp/Transaction.h>

#include "http/app_state.hpp"
#include "modules/mail/mail.hpp"
#include "http/request_identity.hpp"
#include "modules/auth/common.hpp"
#include "modules/auth/handlers.hpp"
#include "modules/auth/records.hpp"
#include "core/api_error.hpp"
#include "core/digest.hpp"
#include "core/log.hpp"
#include "core/password.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

namespace {

using core::ApiError;
using storage::CachedQuery;

// The mail text states this hour in words, so a new value here needs a matching change in
// reset_mail_body.
constexpr auto kResetCodeLifetime = std::chrono::hours(1);

// Only the digest is stored: a copy of the table opens no account.
std::string reset_token_digest(std::string_view token) { return core::sha256_hex(token); }

// The mail gets the token itself, while the table gets its digest, so the code cannot be read back
// from the database to mail it again.
std::string reset_mail_body(const std::string& username, const std::string& token) {
  return "Dear " + username +
         ",\n\nA password reset was requested for your account.\n\nUse the following code to reset your "
         "password:\n\n" +
         token +
         "\n\nThis code is valid for 1 hour.\n\nIf you did not request this, you can ignore this message.\n\n"
         "Kind regards,\nMorvinta";
}

// One body for a blank address, an unknown one and a known one, even when the mail could not be
// sent, so the reply text does not tell whether an account exists.
Json forgot_reply() {
  Json out = Json::object();
  out["status"] = "ok";
  out["message"] = "If the email address is known to us, you will receive a password reset link.";
  return out;
}

}  // namespace

// Counts the attempt, looks the address up, replaces any open code with a new one and mails it.
// The code is committed before the mail goes out, so a user who reads the mail at once finds it in
// the table.
Response request_password_reset(RequestContext& ctx) {
  const auto body = ctx.body<ForgotPasswordBody>();
  const AppState& app = ctx.app();
  auto& pool = *app.pool;
  const auto now = core::now();
  // Counted before the address is looked at, so blank and unknown addresses use up tries too. The
  // scope "forgot" keeps this count apart from the "reset" count of the same network.
  limit_attempts(*app.login_limiter, "forgot", client_network(ctx.request), now);

  // The trimmed, lower-cased form serves as lookup key, mail recipient and audit detail alike.
  const std::string email = core::unicode_lower(core::trim_unicode(body.email));
  if (email.empty()) return Response::json(forgot_reply());
  std::string user_id, username;
  {
    // The lease ends with this block, so the request does not hold one connection while it asks
    // the pool for another below.
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT id, username FROM users WHERE lower(email) = ?1 AND active = 1 LIMIT 1");
    q->bind(1, email);
    if (q->executeStep()) {
      user_id = q->getColumn(0).getString();
      username = q->getColumn(1).getString();
    }
  }
  if (user_id.empty()) {
    core::log::debugf(kTarget, "Password reset requested for unknown email: {}", email);
    return Response::json(forgot_reply());
  }

  const std::string token = core::random_uuid_v4() + "-" + core::random_uuid_v4();
  {
    auto lease = pool.acquire();
    // A user has one usable code at a time.
    storage::WriteTransaction tx(lease);
    // Must run before the insert: the other way round it would mark the new code as used as well.
    SQLite::Statement withdraw(lease.db(), "UPDATE password_reset_tokens SET used = 1 WHERE user_id = ?1 AND used = 0");
    withdraw.bind(1, user_id);
    withdraw.exec();
    SQLite::Statement insert(lease.db(),
                             "INSERT INTO password_reset_tokens (token, user_id, expires_at) VALUES (?1, ?2, ?3)");
    insert.bind(1, reset_token_digest(token));
    insert.bind(2, user_id);
    // Stored as text and later compared as text, so writing and checking must use the same
    // formatter. A code issued at 10:00:00 expires at 11:00:00 and still passes at exactly that
    // time, as the check is ">=".
    insert.bind(3, core::format_rfc3339_utc(now + kResetCodeLifetime));
    insert.exec();
    tx.commit();
  }
  // Sent after the commit, so a slow mail server does not hold the write lock. A failure is only
  // logged: the code stays in the table and the caller gets the usual reply.
  if (const auto failure = send_email(pool, email, "Morvinta - Password Reset", reset_mail_body(username, token))) {
    core::log::warnf(kTarget, "Failed to send password reset email to {}: {}", email, *failure);
  }
  audit(pool, "system", "password_reset_requested", "user", user_id, email);
  return Response::json(forgot_reply());
}

// Works in two passes: a cheap read that turns away bad codes before the costly hash, then a short
// write transaction that redeems the code and replaces the password together.
Response reset_password_with_token(RequestContext& ctx) {
  const auto body = ctx.body<ResetPasswordTokenBody>();
  const AppState& app = ctx.app();
  auto& pool = *app.pool;
  const auto now = core::now();
  limit_attempts(*app.login_limiter, "reset", client_network(ctx.request), now);
  // Comes before the code is touched, so a password that breaks the rule does not spend it.
  require_acceptable_password(body.new_password);

  const std::string digest = reset_token_digest(body.token);
  // A code that opens nothing costs no hash: it is refused as the
  // redemption below would refuse it.
  {
    auto lease = pool.acquire();
    // The second column is the comparison itself, 1 while the code is unexpired and 0 after.
    // "used" is tested first, so a code both used and expired is reported as used.
    SQLite::Statement look(lease.db(), "SELECT used, expires_at >= ?2 FROM password_reset_tokens WHERE token = ?1");
    look.bind(1, digest);
    look.bind(2, core::format_rfc3339_utc(now));
    if (!look.executeStep()) throw ApiError::auth_failed("error.auth.invalid_reset_code");
    if (look.getColumn(0).getInt64() != 0) throw ApiError::auth_failed("error.auth.reset_code_used");
    if (look.getColumn(1).getInt64() == 0) throw ApiError::auth_failed("error.auth.invalid_reset_code");
  }
  // Hashed before the write lock is taken; the lock is held for the
  // redemption only, which checks the code again.
  const std::string hash = app.passwords->hash(body.new_password);
  // Stays empty unless the redemption returns a row, which is how success is recognised below.
  std::string user_id;
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    {
      // Checks and marks the code in one statement: it works once, also
      // under concurrent requests.
      SQLite::Statement redeem(lease.db(),
                               "UPDATE password_reset_tokens SET used = 1 WHERE token = ?1 AND used = 0 "
                               "AND expires_at >= ?2 RETURNING user_id");
      redeem.bind(1, digest);
      redeem.bind(2, core::format_rfc3339_utc(now));
      // SQLite applies the whole UPDATE before it hands out the first RETURNING row, so one step
      // is enough. The inner block then finalizes the statement, because a COMMIT is refused while
      // a writing statement is still in progress.
      if (redeem.executeStep()) user_id = redeem.getColumn(0).getString();
    }
    // Reached when the code changed after the first look, for example when two requests with the
    // same code both passed it and the other redeemed first. The expiry cannot have flipped in
    // between, since both passes use the same `now`.
    if (user_id.empty()) {
      SQLite::Statement why(lease.db(), "SELECT used FROM password_reset_tokens WHERE token = ?1");
      why.bind(1, digest);
      if (why.executeStep() && why.getColumn(0).getInt64() != 0) {
        throw ApiError::auth_failed("error.auth.reset_code_used");
      }
      throw ApiError::auth_failed("error.auth.invalid_reset_code");
    }
    // With nothing to keep, all sessions of the user end, whoever opened them.
    replace_password(lease.db(), user_id, hash, std::nullopt);
    tx.commit();
  }
  audit(pool, "system", "password_reset_completed", "user", user_id);
  Json out = Json::object();
  out["status"] = "ok";
  out["message"] = "Password has been changed successfully. You can now log in.";
  return Response::json(out);
}

// Nothing is written before require_own_password, because the request may be set aside there and
// run again from its start.
Response update_own_password(RequestContext& ctx) {
  const auto body = ctx.body<ChangeOwnPasswordBody>();
  const AppState& app = ctx.app();
  auto& pool = *app.pool;
  const auto now = core::now();
  const std::string user_id = require_live_session_user(pool, ctx.request.headers, now);
  require_acceptable_password(body.new_password);
  // Proves the current password before the new one is hashed, so a wrong guess does not cost a
  // second hash.
  require_own_password(app, user_id, body.current_password, "change_own_password_failed");
  const std::string hash = app.passwords->hash(body.new_password);
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    // Whoever signed in with the old password is signed out; this session stays.
    replace_password(lease.db(), user_id, hash, session_token_from_headers(ctx.request.headers));
    tx.commit();
  }
  audit(pool, "system", "change_own_password", "user", user_id);
  return Response::json(Json{{"status", "password_changed"}});
}

Response update_own_locale(RequestContext& ctx) {
  const auto body = ctx.body<ChangeLocaleBody>();
  auto& pool = *ctx.app().pool;
  const auto token = session_token_from_headers(ctx.request.headers);
  if (!token) throw ApiError::auth_failed("error.auth.no_session");
  const auto owner = session_owner(pool, *token);
  if (!owner) throw ApiError::auth_failed("error.auth.invalid_session");
  const std::string& user_id = *owner;
  const std::string locale = core::trim_unicode(body.locale);
  // The limit counts bytes, after trimming: 32 pass and 33 do not, and a non-ASCII character takes
  // more than one. The text is not compared with a list of known locales.
  if (locale.empty() || locale.size() > 32) throw ApiError::validation("error.auth.invalid_locale");
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    CachedQuery q(lease, "UPDATE users SET locale = ?2 WHERE id = ?1");
    q->bind(1, user_id);
    q->bind(2, locale);
    q->exec();
    tx.commit();
  }
  audit(pool, "system", "change_own_locale", "user", user_id, locale);
  Json out = Json::object();
  out["status"] = "ok";
  out["locale"] = locale;
  return Response::json(out);
}

}  // namespace morvinta::auth
