#include "storage-sqlite/purge.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

namespace {

// Names come from the schema catalogue, never from a request; quoting keeps
// any name a single identifier.
std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::vector<std::string> company_tables(SQLite::Database& db) {
  std::vector<std::string> names;
  {
    SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (q.executeStep()) names.push_back(q.getColumn(0).getString());
  }
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (name == "companies" || name == "audit_log") continue;
    SQLite::Statement q(db, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = 'company_id'");
    q.bind(1, name);
    if (q.executeStep() && q.getColumn(0).getInt64() > 0) out.push_back(name);
  }
  return out;
}

void purge_company_rows(SQLite::Database& db, std::string_view company_id) {
  const std::string company(company_id);
  const auto tables = company_tables(db);
  if (db.tableExists("mailbox_attachments") && db.tableExists("mailbox_messages")) {
    SQLite::Statement q(db,
                        "DELETE FROM mailbox_attachments WHERE message_id IN "
                        "(SELECT id FROM mailbox_messages WHERE company_id = ?1)");
    q.bind(1, company);
    q.exec();
  }
  for (const auto& table : tables) {
    SQLite::Statement q(db, "DELETE FROM " + sql_name(table) + " WHERE company_id = ?1");
    q.bind(1, company);
    q.exec();
  }
  SQLite::Statement q(db, "DELETE FROM companies WHERE id = ?1");
  q.bind(1, company);
  q.exec();
}

void purge_company(Pool& pool, std::string_view company_id) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    purge_company_rows(lease.db(), company_id);
    tx.commit();
  });
}

}  // namespace morvinta::storage
