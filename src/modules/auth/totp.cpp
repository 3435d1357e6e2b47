// The TOTP second factor: enrolment (set-up, verify, disable) and the
// second step of a password sign-in.
//
// The secret is kept sealed under the integrations master key, bound to its
// user, together with the last time step whose code was accepted:
// "gcm1:<step>:<base64 of nonce, ciphertext and tag>". Each accepted code
// moves the step forward by a compare-and-swap on the stored text, so a
// code works once even under concurrent requests. A clear base32 secret
// left by an older version is still read.
#include <SQLiteCpp/Transaction.h>

#include "http/app_state.hpp"
#include "modules/integrations/registry.hpp"
#include "storage-sqlite/master_key.hpp"
#include "http/request_identity.hpp"
#include "modules/auth/common.hpp"
#include "modules/auth/handlers.hpp"
#include "modules/auth/records.hpp"
#include "core/api_error.hpp"
#include "core/codec.hpp"
#include "core/crypto.hpp"
#include "core/password.hpp"
#include "core/qr_png.hpp"
#include "core/totp.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

namespace {

using core::ApiError;
using storage::CachedQuery;

constexpr std::string_view kSealedPrefix = "gcm1:";
constexpr std::string_view kIssuer = "Morvinta";

struct StoredTotp {
  std::string secret;  // base32
  std::int64_t last_step = 0;
};

core::SealKey sealing_key(const AppState& app) {
  if (app.integrations) return app.integrations->master_key;
  // A state built without the integrations context reads the stored key.
  try {
    return storage::init_integrations_master_key(*app.pool);
  } catch (const std::exception& e) {
    throw ApiError::internal(std::string("master key unavailable: ") + e.what());
  }
}

std::string associated_data(const std::string& user_id) { return "totp:" + user_id; }

std::string seal(const core::SealKey& key, const std::string& user_id, const StoredTotp& totp) {
  const auto blob = core::seal_aes256gcm(key, totp.secret, associated_data(user_id));
  return std::string(kSealedPrefix) + std::to_string(totp.last_step) + ":" + core::base64_encode(blob);
}

StoredTotp unseal(const core::SealKey& key, const std::string& user_id, const std::string& stored) {
  if (stored.rfind(kSealedPrefix, 0) != 0) return {stored, 0};
  const std::string_view rest = std::string_view(stored).substr(kSealedPrefix.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) throw ApiError::internal("Invalid TOTP secret");
  StoredTotp out;
  try {
    out.last_step = std::stoll(std::string(rest.substr(0, colon)));
    const auto blob = core::base64_decode(rest.substr(colon + 1));
    auto secret = core::open_aes256gcm(key, blob, associated_data(user_id));
    if (!secret) throw ApiError::internal("Invalid TOTP secret");
    out.secret = std::move(*secret);
  } catch (const ApiError&) {
    throw;
  } catch (const std::exception&) {
    throw ApiError::internal("Invalid TOTP secret");
  }
  return out;
}

std::int64_t unix_seconds(core::Timestamp now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// The one check of a code against a secret: the matching time step, or none.
std::optional<std::int64_t> build_totp(const std::string& secret_base32, const std::string& code,
                                       core::Timestamp now) {
  const auto secret = core::base32_decode(secret_base32);
  if (!secret) throw ApiError::internal("Invalid TOTP secret");
  if (secret->size() < core::kTotpMinSecretBytes) {
    throw ApiError::internal("TOTP error: secret is shorter than 128 bits");
  }
  return core::totp_matching_step(*secret, code, unix_seconds(now));
}

struct SessionUser {
  std::string id;
  std::string username;
};

// The enrolment routes act for the user of an unexpired session of an
// active user; the middleware has already asked for a verified one.
SessionUser session_user(storage::Pool& pool, const Headers& headers, core::Timestamp now) {
  const std::string id = require_live_session_user(pool, headers, now);
  auto lease = pool.acquire();
  CachedQuery q(lease, "SELECT username FROM users WHERE id = ?1");
  q->bind(1, id);
  if (!q->executeStep()) throw ApiError::auth_failed("error.auth.invalid_session");
  return {id, q->getColumn(0).getString()};
}

std::optional<std::string> stored_secret(storage::Pool& pool, const std::string& user_id) {
  auto lease = pool.acquire();
  CachedQuery q(lease, "SELECT totp_secret FROM users WHERE id = ?1");
  q->bind(1, user_id);
  if (!q->executeStep()) throw ApiError::storage("user row not found");
  if (q->getColumn(0).isNull()) return std::nullopt;
  return q->getColumn(0).getString();
}

// Stores the accepted step in place of `old_text`; false when the stored
// text changed meanwhile (another code was accepted, or a new set-up).
bool advance_step(SQLite::Database& db, const std::string& user_id, const std::string& old_text,
                  const std::string& new_text, bool enable) {
  SQLite::Statement q(db, enable ? "UPDATE users SET totp_secret = ?3, totp_enabled = 1 WHERE id = ?1 AND "
                                   "totp_secret = ?2"
                                 : "UPDATE users SET totp_secret = ?3 WHERE id = ?1 AND totp_secret = ?2");
  q.bind(1, user_id);
  q.bind(2, old_text);
  q.bind(3, new_text);
  return q.exec() > 0;
}

}  // namespace

Response totp_setup(RequestContext& ctx) {
  const AppState& app = ctx.app();
  auto& pool = *app.pool;
  const auto user = session_user(pool, ctx.request.headers, core::now());
  const std::string secret = core::base32_encode(core::random_bytes(core::kTotpSecretBytes));
  std::string uri;
  try {
    uri = core::otpauth_uri(kIssuer, user.username, secret);
  } catch (const std::invalid_argument& e) {
    throw ApiError::internal(std::string("TOTP error: ") + e.what());
  }
  std::string png;
  try {
    png = core::qr_png(uri);
  } catch (const core::QrError& e) {
    throw ApiError::internal(std::string("QR generation failed: ") + e.what());
  }
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    CachedQuery q(lease, "UPDATE users SET totp_secret = ?2 WHERE id = ?1");
    q->bind(1, user.id);
    q->bind(2, seal(sealing_key(app), user.id, {secret, 0}));
    q->exec();
    tx.commit();
  }
  audit(pool, "system", "totp_setup_started", "user", user.id);
  Json out = Json::object();
  out["status"] = "ok";
  out["secret"] = secret;
  out["qr_uri"] = uri;
  out["qr_image"] = "data:image/png;base64," + core::base64_encode(png);
  out["message"] = "Scan the QR code with your authenticator app and enter the code to activate 2FA.";
  return Response::json(out);
}

Response totp_verify(RequestContext& ctx) {
  const auto body = ctx.body<TotpVerifyBody>();
  const AppState& app = ctx.app();
  auto& pool = *app.pool;
  const auto now = core::now();
  const std::string user_id = require_live_session_user(pool, ctx.request.headers, now);
  const auto stored = stored_secret(pool, user_id);
  if (!stored) throw ApiError::validation("error.auth.totp_not_configured");
  const auto key = sealing_key(app);
  StoredTotp totp = unseal(key, user_id, *stored);
  const auto step = build_totp(totp.secret, body.code, now);
  if (!step) throw ApiError::auth_failed("error.auth.invalid_totp");
  // The enrolment code may not sign in afterwards.
  totp.last_step = std::max(totp.last_step, *step);
  {
    auto lease = pool.acquire();
    if (!advance_step(lease.db(), user_id, *stored, seal(key, user_id, totp), true)) {
      // A new set-up replaced the secret this code belongs to.
      throw ApiError::auth_failed("error.auth.invalid_totp");
    }
  }
  audit(pool, "system", "totp_enabled", "user", user_id);
  Json out = Json::object();
  out["status"] = "ok";
  out["message"] = "Two-factor authentication has been activated.";
  return Response::json(out);
}

Response totp_disable(RequestContext& ctx) {
  const auto body = ctx.body<TotpDisableBody>();
  auto& pool = *ctx.app().pool;
  const std::string user_id = require_live_session_user(pool, ctx.request.headers, core::now());
  require_own_password(ctx.app(), user_id, body.password, "");
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    CachedQuery q(lease, "UPDATE users SET totp_enabled = 0, totp_secret = NULL WHERE id = ?1");
    q->bind(1, user_id);
    q->exec();
    tx.commit();
  }
  audit(pool, "system", "totp_disabled", "user", user_id);
  Json out = Json::object();
  out["status"] = "ok";
  out["message"] = "Two-factor authentication has been disabled.";
  return Response::json(out);
}

Response totp_login(RequestContext& ctx) {
  const auto body = ctx.body<TotpLoginBody>();
  const AppState& app = ctx.app();
  auto& pool = *app.pool;
  auto& limiter = *app.login_limiter;
  const auto now = core::now();
  const auto limiter_now = limiter_time(now);
  limit_attempts(limiter, "totp", body.session_id, now);

  std::string user_id, expires_at, username, display_name;
  bool verified = true;
  std::optional<std::string> stored;
  {
    auto lease = pool.acquire();
    CachedQuery q(lease,
                  "SELECT s.user_id, s.expires_at, s.verified, u.username, u.display_name, u.totp_secret "
                  "FROM sessions s JOIN users u ON s.user_id = u.id WHERE s.id = ?1");
    q->bind(1, body.session_id);
    if (!q->executeStep()) throw ApiError::auth_failed("error.auth.invalid_session");
    user_id = q->getColumn(0).getString();
    expires_at = q->getColumn(1).getString();
    verified = !q->getColumn(2).isInteger() || q->getColumn(2).getInt64() != 0;
    username = q->getColumn(3).getString();
    display_name = q->getColumn(4).getString();
    if (!q->getColumn(5).isNull()) stored = q->getColumn(5).getString();
  }
  if (expires_at < core::format_rfc3339_utc(now)) throw ApiError::auth_failed("error.auth.session_expired");
  if (verified) throw ApiError::validation("error.auth.session_already_verified");
  if (!stored) throw ApiError::internal("TOTP secret not found");

  // Every password sign-in opens a new session; the guesses of all of them
  // count against the user as well.
  const std::string user_key = "totp-user:" + user_id;
  if (limiter.is_limited(user_key, limiter_now)) throw limiter.refusal({user_key}, "error.auth.rate_limited", limiter_now);

  const auto key = sealing_key(app);
  StoredTotp totp = unseal(key, user_id, *stored);
  const auto step = build_totp(totp.secret, body.code, now);
  const auto refuse = [&](const char* why) {
    limiter.record(user_key, limiter_now);
    audit(pool, "system", "totp_login_failed", "user", user_id, std::string(why));
    return ApiError::auth_failed("error.auth.invalid_totp");
  };
  if (!step) throw refuse("invalid code");
  if (*step <= totp.last_step) throw refuse("code already used");
  totp.last_step = *step;
  bool raced = false;
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    raced = !advance_step(lease.db(), user_id, *stored, seal(key, user_id, totp), false);
    if (!raced) {
      SQLite::Statement mark(lease.db(), "UPDATE sessions SET verified = 1 WHERE id = ?1 AND verified = 0");
      mark.bind(1, body.session_id);
      if (mark.exec() == 0) throw ApiError::validation("error.auth.session_already_verified");
      tx.commit();
    }
  }
  // Audited only now: the audit append needs the write lock this held.
  if (raced) throw refuse("code already used");
  const Json reply = signed_in_reply(pool, body.session_id, user_id, username, display_name, std::nullopt);
  audit(pool, "system", "login_2fa_verified", "user", user_id, username);
  return Response::json(reply);
}

}  // namespace morvinta::auth
