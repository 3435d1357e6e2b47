/*
 * Turns search text and key sets into statement parameters, runs savepoints, and deletes a row
 * only when a count finds nothing that refers to it. The statements all go through CachedQuery,
 * which resets them when the handle goes. The pool form of the delete opens the write transaction
 * and passes its lease to the other form, which counts and deletes on that one connection.
 */
#include "storage-sqlite/statement.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

std::string like_contains(std::string_view text) {
  std::string out = "%";
  for (const char c : text) {
    // The backslash is escaped as well, or one in the text would act on the character after it:
    // `5%\` becomes `%5\%\\%`.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

std::string json_key_list(const std::vector<std::int64_t>& keys) {
  std::string out = "[";
  for (const auto key : keys) {
    // A length above 1 means a key already follows the bracket: 4 and 7 give `[4,7]`, no keys give
    // `[]`.
    if (out.size() > 1) out += ',';
    out += std::to_string(key);
  }
  out += ']';
  return out;
}

namespace {

// A savepoint's statement, prepared once per connection: a request that
// stores many rows opens and releases one per row.
void savepoint_statement(Lease& lease, const std::string& verb, const std::string& name) {
  CachedQuery q(lease, verb + name);
  q->exec();
}

}  // namespace

Savepoint::Savepoint(Lease& lease, std::string name) : lease_(lease), name_(std::move(name)) {
  savepoint_statement(lease_, "SAVEPOINT ", name_);
}

Savepoint::~Savepoint() {
  if (!open_) return;
  try {
    roll_back();
  } catch (const std::exception&) {
    // The transaction is gone already; its owner sees that at commit.
  }
}

void Savepoint::release() {
  open_ = false;
  savepoint_statement(lease_, "RELEASE ", name_);
}

void Savepoint::roll_back() {
  // Cleared before anything can throw, so the destructor does not try a second time.
  open_ = false;
  // Autocommit being on means no transaction is open: the savepoint went with it, and ROLLBACK TO
  // would not find its name.
  if (sqlite3_get_autocommit(lease_.db().getHandle()) != 0) {
    throw SQLite::Exception("the transaction was rolled back as a whole", SQLITE_ABORT);
  }
  // ROLLBACK TO undoes the writes but leaves the savepoint open; RELEASE then removes it.
  savepoint_statement(lease_, "ROLLBACK TO ", name_);
  savepoint_statement(lease_, "RELEASE ", name_);
}

std::int64_t count_for_key(Lease& conn, const std::string& sql, std::string_view company_id, std::string_view key) {
  CachedQuery q(conn, sql);
  q->bind(1, std::string(company_id));
  q->bind(2, std::string(key));
  q->executeStep();
  return q->getColumn(0).getInt64();
}

std::int64_t delete_unless_referenced(Pool& pool, const std::string& count_sql, const std::string& delete_sql,
                                      std::string_view company_id, std::string_view key) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    const auto found = delete_unless_referenced(lease, count_sql, delete_sql, company_id, key);
    if (found == 0) tx.commit();
    return found;
  });
}

std::int64_t delete_unless_referenced(Lease& lease, const std::string& count_sql, const std::string& delete_sql,
                                      std::string_view company_id, std::string_view key) {
  return with_storage_errors([&] {
    const auto found = count_for_key(lease, count_sql, company_id, key);
    if (found > 0) return found;
    CachedQuery del(lease, delete_sql);
    del->bind(1, std::string(company_id));
    del->bind(2, std::string(key));
    del->exec();
    return found;
  });
}

}  // namespace morvinta::storage
