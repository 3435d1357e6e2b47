/*
 * Reads and changes rows of vat_codes, every statement tied to one company by its first parameter.
 * The Pool overloads take their own lease, and those that write open a WriteTransaction on it; the
 * Lease overloads run on the caller's connection and so join work already under way there. The
 * Pool insert and update write first, check the accounts next and commit last, so an exception on
 * the way leaves the table as it was.
 */
#include "storage-sqlite/vat_repo.hpp"

#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/rows.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

namespace {

// Insert and update share these positions. The update names ?1 and ?2 last, in its WHERE, but
// numbered parameters bind by number and not by place, so both statements must keep this
// numbering.
void bind_code(SQLite::Statement& stmt, const core::VatCode& code) {
  stmt.bind(1, code.company_id);
  stmt.bind(2, code.id);
  stmt.bind(3, code.description);
  stmt.bind(4, code.rate.to_string());
  bind_optional(stmt, 5, code.to_pay_account_id);
  bind_optional(stmt, 6, code.to_claim_account_id);
}

}  // namespace

void refuse_accounts_outside_chart(Lease& conn, const core::VatCode& code) {
  for (const auto* account : {&code.to_pay_account_id, &code.to_claim_account_id}) {
    if (*account && !ledger_account_exists(conn, code.company_id, **account)) {
      throw core::ApiError::not_found("LedgerAccount", **account);
    }
  }
}

std::optional<core::VatCode> get_vat_code(Pool& pool, std::string_view company_id, std::string_view code_id) {
  auto lease = with_storage_errors([&] { return pool.acquire(); });
  return get_vat_code(lease, company_id, code_id);
}

std::optional<core::VatCode> get_vat_code(Lease& lease, std::string_view company_id, std::string_view code_id) {
  return with_storage_errors([&]() -> std::optional<core::VatCode> {
    CachedQuery q(lease, "SELECT * FROM vat_codes WHERE company_id = ?1 AND id = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, std::string(code_id));
    if (!q->executeStep()) return std::nullopt;
    return row_to_vat_code(*q);
  });
}

std::vector<core::VatCode> list_vat_codes(Pool& pool, std::string_view company_id) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    return read_all(*q, row_to_vat_code);
  });
}

void insert_vat_code(Pool& pool, const core::VatCode& code) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    // Declared after the lease, and so destroyed before it: its destructor rolls back through that
    // lease when no commit was reached.
    WriteTransaction tx(lease);
    insert_vat_code(lease, code);
    // After the write, so the key and the company are judged first; a
    // refusal rolls the write back.
    refuse_accounts_outside_chart(lease, code);
    tx.commit();
  });
}

void insert_vat_code(Lease& lease, const core::VatCode& code) {
  // Runs before the statement is prepared; through the Pool overload the write transaction is
  // already open, and the throw rolls it back.
  core::refuse_unfit_identifier("VAT code", code.id);
  with_storage_errors([&] {
    CachedQuery q(lease,
                  "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    bind_code(*q, code);
    q->exec();
  });
}

void update_vat_code(Pool& pool, const core::VatCode& code) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    CachedQuery q(lease,
                  "UPDATE vat_codes SET description = ?3, rate = ?4, to_pay_account_id = ?5, to_claim_account_id = ?6 "
                  "WHERE company_id = ?1 AND id = ?2");
    bind_code(*q, code);
    q->exec();
    // Runs even when the UPDATE matched no row, so an unknown account is refused for a code that
    // does not exist too.
    refuse_accounts_outside_chart(lease, code);
    tx.commit();
  });
}

void delete_vat_code(Pool& pool, std::string_view company_id, std::string_view code_id) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    CachedQuery q(lease, "DELETE FROM vat_codes WHERE company_id = ?1 AND id = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, std::string(code_id));
    // The count of deleted rows is not looked at: an absent code deletes nothing and the call
    // still succeeds.
    q->exec();
    tx.commit();
  });
}

}  // namespace morvinta::storage
