#pragma once
// The trial balance of a year: debit and credit per account, the year's
// start (year_opening.hpp) and its posted movements.
#include <cstdint>
#include <string>
#include <vector>

#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// Accounts of the company's chart with a start or a posted line in the
// fiscal year, by account id (byte order), the year-end closing booking left
// out as in every reader of balances (account_totals.hpp); each line counts
// with its base-currency amount where it has one, else its amount. Throws
// the database error.
std::vector<storage::AccountBalance> trial_balance(storage::Lease& lease, const std::string& company,
                                                   std::int32_t fiscal_year);

}  // namespace morvinta::books
