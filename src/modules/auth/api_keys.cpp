// API keys: listed, issued and revoked by holders of "admin.api_keys". A key
// is shown once, in the reply that issues it; the database keeps its
// Argon2id hash and, for the lookup, its first 8 characters.
#include <SQLiteCpp/Transaction.h>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/request_identity.hpp"
#include "modules/auth/common.hpp"
#include "modules/auth/handlers.hpp"
#include "modules/auth/records.hpp"
#include "core/api_error.hpp"
#include "core/password.hpp"
#include "core/random_id.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

namespace {

using core::ApiError;

constexpr std::string_view kApiKeysKey = "admin.api_keys";

// The owner when the body names none: the user of the calling session.
std::string calling_user(storage::Pool& pool, const Headers& headers) {
  // Without a token or a matching session the result is "unknown", which create_api_key puts
  // through its user check like any other id.
  return session_owner(pool, session_token_from_headers(headers).value_or("")).value_or("unknown");
}

}  // namespace

// Revoked keys stay in the list with their active flag; neither the hash nor the prefix is
// selected.
Response list_api_keys(RequestContext& ctx) {
  const auto query = ctx.query<CompanyQuery>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kApiKeysKey);
  auto lease = pool.acquire();
  // Parameter 1 is used twice but bound once: null lists the keys of every company, a value those
  // of one. The inner join leaves out a key whose owner has no users row, and rowid puts the later
  // insert first when creation times are equal.
  SQLite::Statement q(lease.db(),
                      "SELECT ak.id, ak.name, ak.company_id, ak.active, ak.created_at, u.username FROM api_keys ak "
                      "JOIN users u ON u.id = ak.user_id WHERE ?1 IS NULL OR ak.company_id = ?1 "
                      "ORDER BY ak.created_at DESC, ak.rowid DESC");
  storage::bind_optional(q, 1, query.company_id);
  const auto rows = records::map_rows<ApiKeyRow>(q);
  return Response::json(Json{{"items", records::to_json(rows)}});
}

// Generates and hashes the key before the write transaction opens, so the slow hash does not hold
// the write lock. The owner check and the insert share that transaction, so the owner cannot be
// deactivated between them.
Response create_api_key(RequestContext& ctx) {
  const auto body = ctx.body<CreateApiKeyBody>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kApiKeysKey);
  const std::string key = core::random_uuid_v4() + "-" + core::random_uuid_v4();
  const std::string hash = ctx.app().passwords->hash(key);
  const std::string owner = body.user_id ? *body.user_id : calling_user(pool, ctx.request.headers);
  const std::string id = core::random_uuid_v4();
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    // A key acts for its owner: it must be someone who may still sign in.
    SQLite::Statement check(lease.db(), "SELECT 1 FROM users WHERE id = ?1 AND active = 1");
    check.bind(1, owner);
    if (!check.executeStep()) throw ApiError::validation("error.auth.invalid_user");
    // The SELECT has returned its row but has not run to its end; resetting it closes the read
    // before the insert and the commit.
    check.reset();
    SQLite::Statement insert(lease.db(),
                             "INSERT INTO api_keys (id, name, key_hash, key_prefix, user_id, company_id) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, id);
    insert.bind(2, body.name);
    insert.bind(3, hash);
    // The prefix is the eight hex digits before the first dash: a key starting "3f2a9c10-" is
    // stored with "3f2a9c10". It must be cut from the key itself, as it cannot be recovered from
    // the hash.
    insert.bind(4, key.substr(0, 8));
    insert.bind(5, owner);
    insert.bind(6, body.company_id);
    insert.exec();
    tx.commit();
  }
  audit(pool, body.company_id, "create", "api_key", id, body.name);
  Json out = Json::object();
  out["status"] = "created";
  out["id"] = id;
  // The clear key leaves the function here only; the audit row above carries just the id and the
  // name.
  out["api_key"] = key;
  out["name"] = body.name;
  out["company_id"] = body.company_id;
  out["warning"] = "Store this API key safely! It will not be shown again.";
  return Response::json(out);
}

// Clears the active flag and keeps the row, so the key still shows up in the list.
Response revoke_api_key(RequestContext& ctx) {
  const auto query = ctx.query<IdQuery>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kApiKeysKey);
  auto lease = pool.acquire();
  storage::WriteTransaction tx(lease);
  storage::CachedQuery q(lease, "UPDATE api_keys SET active = 0 WHERE id = ?1");
  q->bind(1, query.id.value_or(""));
  // exec returns the number of rows matched, even if the flag was already 0, so revoking a key
  // twice succeeds both times. Only an id without a row is answered as not found.
  if (q->exec() == 0) throw ApiError::not_found("ApiKey", query.id.value_or(""));
  // Built before the commit, so an exception while building the reply leaves the revocation
  // uncommitted.
  auto result = Response::json(Json{{"status", "revoked"}});
  tx.commit();
  return result;
}

}  // namespace morvinta::auth
