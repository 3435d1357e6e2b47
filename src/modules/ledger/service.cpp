#include "modules/ledger/service.hpp"

#include "storage-sqlite/ledger_repo.hpp"

namespace morvinta::ledger {

std::optional<core::LedgerAccount> get_ledger_account_checked(storage::Pool& pool, std::string_view company_id,
                                                              std::string_view account_id) {
  return storage::get_ledger_account(pool, company_id, account_id);
}

}  // namespace morvinta::ledger
