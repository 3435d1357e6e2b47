#include "modules/journal/access.hpp"

#include "http/request_identity.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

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

}  // namespace morvinta::journal
