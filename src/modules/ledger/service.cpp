/*
 * Passes account lookups straight to the repository and checks an account's required texts,
 * throwing at the first blank one.
 */
#include "modules/ledger/service.hpp"

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "storage-sqlite/ledger_repo.hpp"

namespace morvinta::ledger {

std::optional<core::LedgerAccount> get_ledger_account_checked(storage::Pool& pool, std::string_view company_id,
                                                              std::string_view account_id) {
  return storage::get_ledger_account(pool, company_id, account_id);
}

void validate_ledger_account(const core::LedgerAccount& account) {
  // Trimming serves the test only: the account is const, so an id like " 1000 " passes and keeps
  // its spaces.
  if (core::trim_unicode(account.id).empty()) throw core::ApiError::validation("Account ID cannot be empty");
  if (core::trim_unicode(account.description).empty()) {
    throw core::ApiError::validation("Account description cannot be empty");
  }
}

}  // namespace morvinta::ledger
