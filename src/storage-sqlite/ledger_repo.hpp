#pragma once
// The chart of accounts of each company (table ledger_accounts). The
// movement of an account is books::account_balance.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/paging.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// An absent field does not filter.
struct LedgerAccountFilter {
  std::optional<std::string> search{};  // substring of id or description, ASCII case ignored; % and _ are wildcards
  std::optional<core::AccountType> account_type{};
  std::optional<std::string> category{};  // exact, case-sensitive
};

struct AccountBalance {
  std::string account_id{};
  std::string description{};
  core::AccountType account_type = core::AccountType::Balance;
  core::Decimal debit{};
  core::Decimal credit{};
  core::Decimal balance{};  // debit - credit, whatever the account type
};

std::optional<core::LedgerAccount> get_ledger_account(Pool& pool, std::string_view company_id,
                                                      std::string_view account_id);
bool ledger_account_exists(Pool& pool, std::string_view company_id, std::string_view account_id);
bool ledger_account_exists(Lease& conn, std::string_view company_id, std::string_view account_id);
// Validation when the account id is longer than 35 characters, which no audit file
// can carry.
void insert_ledger_account(Lease& conn, const core::LedgerAccount& account);
// Sort by "description" or "account_type", else by id; "desc" exactly sorts
// descending, anything else ascending.
PaginatedResult<core::LedgerAccount> list_ledger_accounts(Pool& pool, std::string_view company_id,
                                                          const LedgerAccountFilter& filter, const Pagination& page);
void insert_ledger_account(Pool& pool, const core::LedgerAccount& account);
// Rewrites everything but the key; absent category or RGS code clear their
// columns. No matching row is no error.
void update_ledger_account(Pool& pool, const core::LedgerAccount& account);
// Refused with Validation "Cannot delete account 'A': N transaction lines
// reference it" while any booking line (posted or not) names the account.
// The count and the delete run in one write transaction, so no line can be
// booked on the account between them.
void delete_ledger_account(Pool& pool, std::string_view company_id, std::string_view account_id);
// The same three on a connection whose write transaction the caller holds.
void insert_ledger_account(Lease& conn, const core::LedgerAccount& account);
void update_ledger_account(Lease& conn, const core::LedgerAccount& account);
void delete_ledger_account(Lease& conn, std::string_view company_id, std::string_view account_id);
bool ledger_account_exists(Lease& conn, std::string_view company_id, std::string_view account_id);
}  // namespace morvinta::storage
