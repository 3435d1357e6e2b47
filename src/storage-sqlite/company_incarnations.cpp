/*
 * Reads a company's present incarnation and compares it with the one an unfinished write recorded.
 */
#include "storage-sqlite/company_incarnations.hpp"

#include <string>

#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::storage {

std::optional<std::int64_t> company_incarnation(Lease& conn, std::string_view company) {
  CachedQuery q(conn,
                "SELECT i.incarnation FROM companies c JOIN company_incarnations i ON i.company = c.id "
                "WHERE c.id = ?1");
  q->bind(1, std::string(company));
  if (!q->executeStep()) return std::nullopt;
  return q->getColumn(0).getInt64();
}

bool company_gone_since(Lease& conn, const UnfinishedWrite& write) {
  if (!write.company_incarnation) return false;
  // An absent company yields no value, which differs from any recorded number, so purged counts as
  // gone; so does recorded 3 against 4 now.
  return company_incarnation(conn, write.company_id) != write.company_incarnation;
}

}  // namespace morvinta::storage
