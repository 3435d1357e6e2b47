#include "http/auth_middleware.hpp"

#include <set>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/request_identity.hpp"
#include "core/digest.hpp"
#include "core/password.hpp"
#include "core/text.hpp"

namespace morvinta::http {

namespace {

bool is_write(std::string_view method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

Response refuse(int status) { return Response::empty(status); }

struct SessionRow {
  std::string user_id;
  std::string expires_at;
  bool verified;
  bool active;
};

std::optional<SessionRow> read_session(storage::Pool& pool, const std::string& id) {
  auto conn = pool.acquire();
  auto& q = conn.cached(
      "SELECT s.user_id, s.expires_at, s.verified, u.active FROM sessions s JOIN users u ON s.user_id = u.id "
      "WHERE s.id = ?1");
  q.bind(1, id);
  std::optional<SessionRow> row;
  if (q.executeStep()) {
    row = SessionRow{q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getInt() != 0,
                     q.getColumn(3).getInt() != 0};
  }
  q.reset();
  return row;
}

struct KeyRow {
  std::string id;
  std::string key_hash;
  bool has_prefix;
  std::string company_id;
  std::string user_id;
};

std::vector<KeyRow> key_candidates(storage::Pool& pool, const std::string& prefix) {
  auto conn = pool.acquire();
  auto& q = conn.cached(
      "SELECT ak.id, ak.key_hash, ak.key_prefix, ak.company_id, ak.user_id, u.active FROM api_keys ak JOIN users u "
      "ON ak.user_id = u.id WHERE ak.active = 1 AND u.active = 1 AND (ak.key_prefix = ?1 OR ak.key_prefix IS NULL)");
  q.bind(1, prefix);
  std::vector<KeyRow> rows;
  while (q.executeStep()) {
    rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), !q.getColumn(2).isNull(),
                    q.getColumn(3).getString(), q.getColumn(4).getString()});
  }
  return rows;
}

std::optional<Response> session_path(storage::Pool& pool, RequestContext& ctx, const std::string& session_id,
                                     const std::string& company) {
  const auto& method = ctx.request.method;
  const std::string& path = ctx.request.path;
  std::optional<SessionRow> session;
  try {
    session = read_session(pool, session_id);
  } catch (const std::exception&) {
    return refuse(500);
  }
  if (!session) return refuse(401);
  if (session->expires_at < now_rfc3339()) return refuse(401);
  if (!session->active || !session->verified) return refuse(401);
  const std::string& user = session->user_id;

  if (is_write(method) && !path.starts_with("/api/v1/auth/") && is_read_only_user(pool, user)) return refuse(403);

  bool allowed;
  try {
    allowed = (method == "GET" && (path == "/api/v1/companies" || path == "/api/v1/companies/dashboard")) ||
              path.starts_with("/api/v1/auth/") || may_act_on(pool, user, company);
  } catch (const std::exception&) {
    return refuse(500);
  }
  if (!allowed) return refuse(403);
  return std::nullopt;
}

// The key row still admits its caller: the key not revoked, its owner
// active (a removed owner takes the key with it).
bool key_still_admits(storage::Pool& pool, const std::string& key_id) {
  auto conn = pool.acquire();
  auto& q = conn.cached(
      "SELECT 1 FROM api_keys ak JOIN users u ON ak.user_id = u.id WHERE ak.id = ?1 AND ak.active = 1 AND "
      "u.active = 1");
  q.bind(1, key_id);
  const bool found = q.executeStep();
  q.reset();
  return found;
}

// Verifies the presented key against the stored hashes of its prefix; the
// costly step that the cache saves.
std::optional<VerifiedKey> verify_key(storage::Pool& pool, const std::string& token) {
  const std::string prefix = core::utf8_prefix(token, 8);
  const auto candidates = key_candidates(pool, prefix);
  const KeyRow* key = nullptr;
  for (const auto& c : candidates) {
    if (core::verify_password(token, c.key_hash)) {
      key = &c;
      break;
    }
  }
  if (key == nullptr) return std::nullopt;
  if (!key->has_prefix) {
    try {
      auto conn = pool.acquire();
      auto& q = conn.cached("UPDATE api_keys SET key_prefix = ?1 WHERE id = ?2 AND key_prefix IS NULL");
      q.bind(1, prefix);
      q.bind(2, key->id);
      q.exec();
    } catch (const std::exception&) {
      // Only speeds up the next lookup.
    }
  }
  return VerifiedKey{key->id, key->user_id, key->company_id};
}

std::optional<Response> api_key_path(storage::Pool& pool, RequestContext& ctx, const std::string& token,
                                     const std::optional<std::string>& requested) {
  ApiKeyCache* cache = ctx.app().api_keys.get();
  const std::string digest = cache != nullptr ? core::sha256_hex(token) : std::string();
  std::optional<VerifiedKey> key;
  try {
    if (cache != nullptr) key = cache->find(digest);
    if (key && !key_still_admits(pool, key->key_id)) {
      cache->forget(digest);
      return refuse(401);
    }
    if (!key) {
      key = verify_key(pool, token);
      if (key && cache != nullptr) cache->remember(digest, *key);
    }
  } catch (const std::exception&) {
    return refuse(500);
  }
  if (!key) return refuse(401);
  if (!key->company_id.empty()) {
    if (key->company_id != requested.value_or("default")) return refuse(403);
    if (is_header_value(key->company_id)) ctx.request.headers.set("x-morvinta-key-company", key->company_id);
  }
  if (is_write(ctx.request.method) && is_read_only_user(pool, key->user_id)) return refuse(403);
  ctx.api_key_user = key->user_id;
  return std::nullopt;
}

}  // namespace

bool is_public_path(std::string_view path) {
  static const std::set<std::string_view> exact{
      "/api/v1/auth/mode",          "/api/v1/auth/login",          "/api/v1/auth/setup",
      "/api/v1/auth/totp/login",    "/api/v1/auth/auto-login",     "/api/v1/auth/needs-setup",
      "/api/v1/auth/forgot-password", "/api/v1/auth/reset-password-token", "/api/v1/auth/invite-info",
      "/api/v1/auth/accept-invite", "/api/v1/oauth/providers",     "/api/v1/settings/version",
      "/api/v1/integrations/psd2/callback"};
  return exact.count(path) != 0 || path.starts_with("/api/v1/oauth/login") ||
         path.starts_with("/api/v1/oauth/callback");
}

bool is_read_only_user(storage::Pool& pool, std::string_view user_id) {
  std::set<std::string> names;
  try {
    auto conn = pool.acquire();
    auto& q = conn.cached(
        "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = "
        "ug.group_id WHERE ug.user_id = ?1");
    q.bind(1, std::string(user_id));
    while (q.executeStep()) names.insert(q.getColumn(0).getString());
  } catch (const std::exception&) {
    return false;
  }
  return names.count("Readonly") != 0 && names.count("Admin") == 0 && names.count("Boekhouder") == 0 &&
         names.count("Api") == 0;
}

std::optional<Response> authentication_refusal(RequestContext& ctx) {
  // Only this check may say which company an API key belongs to.
  ctx.request.headers.remove("x-morvinta-key-company");
  const std::string& path = ctx.request.path.empty() ? std::string("/") : ctx.request.path;
  if (!path.starts_with("/api/v1/") || is_public_path(path)) return std::nullopt;

  // The company is read exactly as the handlers read it (decoded, trimmed),
  // so an encoded value cannot pass here and mean something else there.
  if (conflicting_company_ids(ctx.request.query)) return refuse(403);
  const auto requested = requested_company(ctx.request.query);
  const std::string company = requested.value_or("default");

  const auto session_id = counted_header(ctx.request.headers, "x-session-id").value_or("");
  const auto token = bearer_token(ctx.request.headers).value_or("");
  if (session_id.empty() && token.empty()) return refuse(401);
  auto& pool = *ctx.app().pool;
  if (!token.empty()) return api_key_path(pool, ctx, token, requested);
  return session_path(pool, ctx, session_id, company);
}

Middleware auth_middleware() {
  return [](RequestContext& ctx, const Next& next) -> Response {
    if (auto refusal = authentication_refusal(ctx)) return std::move(*refusal);
    return next(ctx);
  };
}

}  // namespace morvinta::http
