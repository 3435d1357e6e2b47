/*
 * Keeps the table of companies still being created, and reads it together with the purge table and
 * the companies themselves to say whether a company is open.
 */
#include "storage-sqlite/company_creation.hpp"

#include <string>

#include "storage-sqlite/statement.hpp"

namespace morvinta::storage {

void begin_company_creation(Lease& conn, std::string_view company) {
  // A second begin for the same company changes nothing: OR IGNORE keeps the first row and its
  // started_at.
  CachedQuery q(conn,
                "INSERT OR IGNORE INTO companies_in_creation (company, started_at) "
                "VALUES (?1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))");
  q->bind(1, std::string(company));
  q->exec();
}

void end_company_creation(Lease& conn, std::string_view company) {
  CachedQuery q(conn, "DELETE FROM companies_in_creation WHERE company = ?1");
  q->bind(1, std::string(company));
  q->exec();
}

CompanyClosure company_closure(Pool& pool, std::string_view company) {
  auto lease = pool.acquire();
  CachedQuery q(lease,
                "SELECT EXISTS (SELECT 1 FROM companies_in_creation WHERE company = ?1), "
                "EXISTS (SELECT 1 FROM companies_being_purged WHERE company = ?1), "
                "EXISTS (SELECT 1 FROM companies WHERE id = ?1)");
  q->bind(1, std::string(company));
  // A SELECT of EXISTS terms without FROM yields one row even for an unknown company, so the
  // step's result needs no check.
  q->executeStep();
  return CompanyClosure{q->getColumn(0).getInt() != 0, q->getColumn(1).getInt() != 0, q->getColumn(2).getInt() != 0};
}

}  // namespace morvinta::storage
