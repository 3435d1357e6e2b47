#pragma once
#include <optional>
#include <string_view>

#include "http/router.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::http {

// Lets a request under "/api/v1/" reach its handler only with a valid
// session or API key that may act on the requested company. Refusals are
// bare statuses (401, 403, 500).
Middleware auth_middleware();

// The check of auth_middleware on its own: the refusal, or none when the
// request may go on (the caller, an API key's owner and the request's
// company then set on `ctx`). With `body_pending` (the head of a request
// whose JSON body is still to come) a request that names no company in its
// query or path has its credentials checked only: its body may name the
// company, and the whole check runs again once the body is read.
std::optional<Response> authentication_refusal(RequestContext& ctx, bool body_pending = false);

// A user whose groups name "Readonly" and none of "Admin", "Boekhouder", "Api".
bool is_read_only_user(storage::Pool& pool, std::string_view user_id);

bool is_public_path(std::string_view path);

}  // namespace morvinta::http
