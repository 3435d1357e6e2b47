/*
 * Looks up, lists, inserts, updates and deletes rows of ledger_accounts, each time within one
 * company. The Pool forms of the writes open a write transaction, run the Lease form inside it and
 * commit last, so an exception on the way skips the commit. The Lease forms commit nothing and
 * leave that to the caller's transaction. Listing builds its WHERE clause once and uses it for
 * both the total and the page, so the two filter alike.
 */
#include "storage-sqlite/ledger_repo.hpp"

#include <SQLiteCpp/Transaction.h>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "storage-sqlite/rows.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/where_clause.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

namespace {

// Fixed columns only: the caller's text never reaches the SQL.
const char* sort_column(const std::optional<std::string>& sort_by) {
  // An absent sort_by compares unequal to both names and falls through to id, as does an unlisted
  // column such as "category".
  if (sort_by == "account_type") return "account_type";
  if (sort_by == "description") return "description";
  return "id";
}

// Only the filters given.
WhereClause selection(std::string_view company_id, const LedgerAccountFilter& f) {
  // The company condition is added whatever the filter holds, so an empty filter still lists one
  // company's accounts only.
  WhereClause where;
  where.add("company_id = {}", std::string(company_id));
  // Both {0} stand for the one search value, so a match in either column is enough. The outer
  // parentheses keep the OR from loosening the conditions joined to it.
  if (f.search) where.add("(id LIKE {0} ESCAPE '\\' OR description LIKE {0} ESCAPE '\\')", like_contains(*f.search));
  if (f.account_type) where.add("account_type = {}", std::string(core::to_text(*f.account_type)));
  if (f.category) where.add("category = {}", *f.category);
  return where;
}

// The INSERT and the UPDATE share these numbers, so a column added to one must keep its number in
// the other.
void bind_account(SQLite::Statement& stmt, const core::LedgerAccount& a) {
  stmt.bind(1, a.company_id);
  stmt.bind(2, a.id);
  stmt.bind(3, a.description);
  stmt.bind(4, std::string(core::to_text(a.account_type)));
  bind_optional(stmt, 5, a.category);
  bind_optional(stmt, 6, a.rgs_code);
}

}  // namespace

std::optional<core::LedgerAccount> get_ledger_account(Pool& pool, std::string_view company_id,
                                                      std::string_view account_id) {
  return with_storage_errors([&]() -> std::optional<core::LedgerAccount> {
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT * FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, std::string(account_id));
    if (!q->executeStep()) return std::nullopt;
    return row_to_ledger_account(*q);
  });
}

bool ledger_account_exists(Lease& lease, std::string_view company_id, std::string_view account_id) {
  return with_storage_errors([&] {
    // Counted on the caller's connection, so an account inserted earlier in the caller's open
    // transaction is found too.
    return count_for_key(lease, "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1 AND id = ?2", company_id,
                         account_id) > 0;
  });
}

bool ledger_account_exists(Pool& pool, std::string_view company_id, std::string_view account_id) {
  auto lease = with_storage_errors([&] { return pool.acquire(); });
  return ledger_account_exists(lease, company_id, account_id);
}


PaginatedResult<core::LedgerAccount> list_ledger_accounts(Pool& pool, std::string_view company_id,
                                                          const LedgerAccountFilter& filter, const Pagination& page) {
  return with_storage_errors([&] {
    PaginatedResult<core::LedgerAccount> result;
    result.page = page.page;
    result.per_page = page.per_page;
    auto lease = pool.acquire();
    const auto where = selection(company_id, filter);
    {
      CachedQuery count(lease, "SELECT COUNT(*) FROM ledger_accounts WHERE " + where.sql());
      where.bind(*count);
      // COUNT(*) yields one row even when nothing matches, so the result of the step needs no
      // check.
      count->executeStep();
      result.total = count->getColumn(0).getInt64();
    }
    // LIMIT and OFFSET are numbered after the filter's parameters: if 3 is the next number, they
    // become ?3 and ?4.
    const int limit = where.next_parameter();
    // Filter values, limit and offset are bound, not written into the text. The text differs only
    // by the filters given and the sort, so one cached statement can serve many pages.
    const std::string sql = fmt::format("SELECT * FROM ledger_accounts WHERE {} ORDER BY {} {} LIMIT ?{} OFFSET ?{}",
                                        where.sql(), sort_column(page.sort_by),
                                        page.sort_dir == "desc" ? "DESC" : "ASC", limit, limit + 1);
    CachedQuery rows(lease, sql);
    where.bind(*rows);
    rows->bind(limit, static_cast<std::int64_t>(page.per_page));
    rows->bind(limit + 1, page_offset(page));
    result.items = read_all(*rows, row_to_ledger_account);
    return result;
  });
}

void insert_ledger_account(Pool& pool, const core::LedgerAccount& account) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    insert_ledger_account(lease, account);
    tx.commit();
  });
}


void insert_ledger_account(Lease& lease, const core::LedgerAccount& account) {
  core::refuse_unfit_identifier("Account ID", account.id);
  with_storage_errors([&] {
    CachedQuery q(lease,
                  "INSERT INTO ledger_accounts (company_id, id, description, account_type, category, rgs_code) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    bind_account(*q, account);
    q->exec();
  });
}

void update_ledger_account(Pool& pool, const core::LedgerAccount& account) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    update_ledger_account(lease, account);
    tx.commit();
  });
}

void update_ledger_account(Lease& lease, const core::LedgerAccount& account) {
  with_storage_errors([&] {
    // The key stands only in the WHERE clause: an account passed with a changed id addresses
    // another row and does not rename this one. The database stamps updated_at itself, in UTC.
    CachedQuery q(lease,
                  "UPDATE ledger_accounts SET description = ?3, account_type = ?4, category = ?5, rgs_code = ?6, "
                  "updated_at = datetime('now') WHERE company_id = ?1 AND id = ?2");
    bind_account(*q, account);
    q->exec();
  });
}

void delete_ledger_account(Lease& lease, std::string_view company_id, std::string_view account_id) {
  const auto lines = delete_unless_referenced(
      lease, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1 AND account_id = ?2",
      "DELETE FROM ledger_accounts WHERE company_id = ?1 AND id = ?2", company_id, account_id);
  // Lines found mean the account was kept: 2 lines on account 1000 give "Cannot delete account
  // '1000': 2 transaction lines reference it".
  if (lines > 0) {
    throw core::ApiError::validation(
        fmt::format("Cannot delete account '{}': {} transaction lines reference it", account_id, lines));
  }
}

void delete_ledger_account(Pool& pool, std::string_view company_id, std::string_view account_id) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    delete_ledger_account(lease, company_id, account_id);
    tx.commit();
  });
}

}  // namespace morvinta::storage
