#pragma once
// Removing one company and everything it owns. Audit rows stay: the audit
// trail is append-only and keeps naming the removed company.
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// The tables of the database that carry a company_id column, in catalogue
// order, except "companies" and "audit_log". Read from the schema, so a
// table added later is included without a change here. Throws the database
// error (a table whose columns cannot be read fails the call).
std::vector<std::string> company_tables(SQLite::Database& db);

// Deletes every row of the company in the tables of company_tables, the
// attachments of its mailbox messages, and its companies row.
// REQUIRES: inside a write transaction on `db`; throws the database error,
// and the caller's rollback then leaves everything as it was.
void purge_company_rows(SQLite::Database& db, std::string_view company_id);

// purge_company_rows in one IMMEDIATE transaction of its own: all of it or
// nothing. Throws ApiError::Storage.
void purge_company(Pool& pool, std::string_view company_id);

}  // namespace morvinta::storage
