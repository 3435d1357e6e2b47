#pragma once
#include <cstdint>

#include "core/dates.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::auth {

// Deletes the sessions that expired before `now` (a session expiring exactly
// now stays) and logs how many when there were any. Returns the count; a
// failure counts as none, to be tried at the next pass. Never throws.
std::int64_t delete_expired_sessions(storage::Pool& pool, core::Timestamp now);

}  // namespace morvinta::auth
