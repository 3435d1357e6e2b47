#pragma once
// Who may do what on the booking routes, and what a failure shows of itself
// inside an answer that otherwise succeeded.
#include <optional>
#include <string>
#include <string_view>

#include "api/http.hpp"
#include "api/router.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::api::routes::bookings {

// The company a query string names, decoded and trimmed exactly as the
// authentication layer read it when it admitted the caller; "default" when
// none is named.
std::string query_company(const RequestContext& ctx);

// The user behind the request: the owner of the API key the authentication
// layer admitted, else the user of the x-session-id session. None for a
// caller that is neither.
std::optional<std::string> acting_user(const RequestContext& ctx);

// The caller must hold `permission_key` in `company_id` through a group of
// that company; the installation administrator holds every key everywhere.
// Throws Validation "error.unauthorized" (no user) or
// "error.permission_denied".
void require_booking_permission(const RequestContext& ctx, std::string_view company_id,
                                std::string_view permission_key);

// A failure reported inside a 200 answer (a row of a batch, an id of a bulk
// action): the error's display text, except that a database failure shows
// only its error key; its text goes to the log.
std::string failure_text(const core::ApiError& error);

// The reviewer recorded for a review: the user of the x-session-id session
// as stored, else "system". Never fails.
std::string session_user_or_system(storage::Pool& pool, const Headers& headers);

}  // namespace morvinta::api::routes::bookings
