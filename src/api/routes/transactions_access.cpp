/*
 * Works out which user is behind a request, decides whether that user may book for a company, and
 * words failures and reviewers for booking answers. require_booking_permission relies on
 * acting_user, which goes by the bearer token if there is one and by the session otherwise. The
 * lookups written out here turn a database error into an unknown user or "system" instead of
 * passing it on.
 */
#include "api/routes/transactions_access.hpp"

#include <vector>

#include "api/app_state.hpp"
#include "api/errors.hpp"
#include "api/guards.hpp"
#include "api/request_identity.hpp"
#include "core/password.hpp"
#include "core/text.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::api::routes::bookings {

namespace {

// The authentication layer verified the key but passes on only its company;
// the key's owner is found again the way that layer found the key.
std::optional<std::string> api_key_owner(storage::Pool& pool, const Headers& headers) {
  const auto token = bearer_token(headers);
  const auto company = counted_header(headers, "x-morvinta-key-company");
  if (!token || !company || company->empty()) return std::nullopt;
  struct Candidate {
    std::string user_id;
    std::string key_hash;
  };
  // Filled inside the try block, so the connection lease ends before the hashes are checked.
  std::vector<Candidate> candidates;
  try {
    auto conn = pool.acquire();
    // The token cannot be matched in SQL, since only its hash is stored. The query just narrows
    // the candidates: for the token "abcdefghij" it takes the company's active keys with prefix
    // "abcdefgh", and those stored without a prefix, which could be any token.
    storage::CachedQuery q(conn,
        "SELECT ak.user_id, ak.key_hash FROM api_keys ak JOIN users u ON ak.user_id = u.id "
        "WHERE ak.active = 1 AND u.active = 1 AND ak.company_id = ?1 AND (ak.key_prefix = ?2 OR ak.key_prefix IS NULL)");
    q->bind(1, *company);
    q->bind(2, core::utf8_prefix(*token, 8));
    while (q->executeStep()) candidates.push_back({q->getColumn(0).getString(), q->getColumn(1).getString()});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  for (const auto& c : candidates) {
    if (core::verify_password(*token, c.key_hash)) return c.user_id;
  }
  return std::nullopt;
}

}  // namespace

std::string query_company(const RequestContext& ctx) {
  return requested_company(ctx.request.query).value_or("default");
}

std::optional<std::string> acting_user(const RequestContext& ctx) {
  auto& pool = *ctx.app().pool;
  // A bearer token settles the matter: if it matches no key the result is no user, even when the
  // request also carries a session.
  if (bearer_token(ctx.request.headers)) return api_key_owner(pool, ctx.request.headers);
  return session_user_id(pool, ctx.request.headers);
}

void require_booking_permission(const RequestContext& ctx, std::string_view company_id,
                                std::string_view permission_key) {
  // A single-user installation skips both the identification and the permission check.
  if (ctx.app().single_user) return;
  auto& pool = *ctx.app().pool;
  const auto user = acting_user(ctx);
  if (!user) throw core::ApiError::validation("error.unauthorized");
  // An installation admin passes without a permission for this particular company.
  if (is_installation_admin(pool, *user)) return;
  if (!has_permission(pool, company_id, *user, permission_key)) {
    throw core::ApiError::validation("error.permission_denied");
  }
}

std::string failure_text(const core::ApiError& error) {
  if (error.kind() != core::ApiErrorKind::Storage) return error.display();
  // The error mapping classifies the database text and logs it.
  const auto answer = api_error_into_response(error);
  try {
    // Only the key is taken from the mapped answer; a body that is not JSON or lacks a text under
    // error_key gives the general key below.
    return nlohmann::json::parse(answer.body).at("error_key").get<std::string>();
  } catch (const std::exception&) {
    return "error.storage";
  }
}

// Unlike acting_user this reads the session header alone, so a request with just a bearer token is
// recorded as "system".
std::string session_user_or_system(storage::Pool& pool, const Headers& headers) {
  const auto session = counted_header(headers, "x-session-id");
  if (!session) return "system";
  try {
    auto conn = pool.acquire();
    storage::CachedQuery q(conn, "SELECT user_id FROM sessions WHERE id = ?1");
    q->bind(1, *session);
    if (q->executeStep() && q->getColumn(0).isText()) return q->getColumn(0).getString();
    return "system";
  } catch (const std::exception&) {
    return "system";
  }
}

}  // namespace morvinta::api::routes::bookings
