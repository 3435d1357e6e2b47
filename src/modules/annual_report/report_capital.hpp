#pragma once
// Stakeholders' capital: the movements of their capital and current
// accounts in a fiscal year, the report's stakeholders block, and the
// division of the year's net result among them. The year-end closing
// booking of the year counts in none of these figures. No HTTP types.
// REQUIRES: the lease is inside the caller's one transaction.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

struct CapitalMovements {
  core::Decimal opening_balance;  // credit minus debit of the opening lines
  core::Decimal year_debits;
  core::Decimal year_credits;
};

// The movements of these accounts (each counted once) in a fiscal year: an
// opening line lies in period 0 or in a journal of type "Opening".
CapitalMovements capital_account_movements(storage::Lease& lease, const std::string& company,
                                           const std::vector<std::string>& account_ids, std::int32_t fiscal_year);

// The report's stakeholders block: per stakeholder its capital mutation,
// with the share of `result` and the year's interest.
nlohmann::ordered_json build_stakeholder_mutations(storage::Lease& lease, const core::Decimal& result,
                                                   const std::string& company, std::int32_t fiscal_year);

// The year's net result (profit-and-loss accounts, regular periods, no
// opening journal) divided among the stakeholders with their movements.
nlohmann::ordered_json compute_capital_mutations(storage::Lease& lease, const std::string& company,
                                                 std::int32_t fiscal_year);

}  // namespace morvinta::annual_report
