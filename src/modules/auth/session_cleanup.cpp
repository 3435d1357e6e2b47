/*
 * Purges outdated session rows with a single DELETE on a pooled connection, turning any standard
 * exception into a zero count.
 */
#include "modules/auth/session_cleanup.hpp"

#include "core/log.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::auth {

std::int64_t delete_expired_sessions(storage::Pool& pool, core::Timestamp now) {
  try {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "DELETE FROM sessions WHERE expires_at < ?1");
    // The cutoff is bound as RFC 3339 UTC text, the same form totp_login compares expires_at with,
    // so string order has to match time order.
    q->bind(1, core::format_rfc3339_utc(now));
    const std::int64_t removed = q->exec();
    if (removed > 0) core::log::infof("morvinta::jobs", "Cleaned up {} expired sessions", removed);
    return removed;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace morvinta::auth
