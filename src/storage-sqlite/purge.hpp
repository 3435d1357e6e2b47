#pragma once
// Removing one company and everything it owns, its files outside the
// database (company_files.hpp) among them. Audit rows stay: the audit
// trail is append-only and keeps naming the removed company.
//
// A company of any size is purged in short transactions (a slice of rows of
// one table per statement), so that the writers of other companies keep
// their turns. From the transaction that begins it (begin_company_purge) the
// company is closed to every request, and the purge is in the record of
// unfinished long writes: one cut short by a kill is finished, never taken
// back, at the next start.
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "storage-sqlite/long_write.hpp"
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

// The kind of a purge in the record of unfinished long writes.
inline constexpr std::string_view kCompanyPurgeWrite = "company_purge";

// Closes `company` and records its purge with the places of its files, in
// the caller's write transaction on `conn`: once that commits, the purge is to be finished
// (finish_company_purge, or the next start), so that transaction is the one
// to store the request's audit row. From it on, a write of a request that
// resolved the company before is refused (company_purges.hpp), the
// caller's own excepted. Returns false, doing nothing, when a purge of the
// company has begun already.
// REQUIRES: the caller's write transaction on `conn`.
bool begin_company_purge(Lease& conn, std::string_view company_id, UnfinishedWrite& begun);

// Called once the transaction of begin_company_purge has committed.
// Deletes the rows of a begun purge in short transactions, then its files
// (those noted as it began); the last deletes the companies row, after which
// a request may make a company of that id again (the system's own ids never
// come back: company_ids.hpp). The rows deleted. Throws ApiError::Storage
// when a transaction fails: the company stays closed, and the next start
// finishes the purge.
// The pace of a purge: 50 ms turns beside other writers, who keep six
// sevenths of the lock, and turns of up to a quarter second while none
// waits, so that a purge alone commits (and writes its pages to the log)
// less often.
inline constexpr LongWritePace kPurgePace{std::chrono::milliseconds(50), 6, std::chrono::milliseconds(250)};

std::size_t finish_company_purge(Pool& pool, const UnfinishedWrite& begun, const LongWritePace& pace = kPurgePace);

// The step of a purge as the record's undo runs it (what finishes one cut
// short by a kill): deletes the next slice; whether anything is left. Each
// call of the function returned is one purge's own.
UndoStep company_purge_step();

}  // namespace morvinta::storage
