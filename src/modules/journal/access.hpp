#pragma once
// Who reviewed a booking.
#include <string>

#include "http/http.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

// The reviewer recorded for a review: the user of the x-session-id session
// as stored, else "system". Never fails.
std::string session_user_or_system(storage::Pool& pool, const Headers& headers);

}  // namespace morvinta::journal
