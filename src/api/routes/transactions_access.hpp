#pragma once
// What a failure shows of itself inside an answer that otherwise succeeded,
// and who reviewed a booking.
#include <string>

#include "api/http.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::api::routes::bookings {

// A failure reported inside a 200 answer (a row of a batch, an id of a bulk
// action): the error's display text, except that a database failure shows
// only its error key; its text goes to the log.
std::string failure_text(const core::ApiError& error);

// The reviewer recorded for a review: the user of the x-session-id session
// as stored, else "system". Never fails.
std::string session_user_or_system(storage::Pool& pool, const Headers& headers);

}  // namespace morvinta::api::routes::bookings
