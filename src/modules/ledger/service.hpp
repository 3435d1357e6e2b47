#pragma once
// What the ledger routes call between themselves and the repository.
#include <optional>
#include <string_view>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::ledger {

// The account, or none; turning none into NotFound is the caller's choice.
std::optional<core::LedgerAccount> get_ledger_account_checked(storage::Pool& pool, std::string_view company_id,
                                                              std::string_view account_id);

// Validation "Account ID cannot be empty", then "Account description cannot
// be empty", for texts that are empty once white space is trimmed.
void validate_ledger_account(const core::LedgerAccount& account);

}  // namespace morvinta::ledger
