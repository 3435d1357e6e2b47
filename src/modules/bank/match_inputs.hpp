#pragma once
// Loads what the matcher compares statement lines against, once per upload:
// relations with their bank accounts (one query), template hints, open
// items, enabled match rules and the two fallback accounts.
#include <string>
#include <string_view>

#include "modules/bank/matcher.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bank {

// The fallbacks are the settings default_debit_account / default_credit_account.
MatchContext load_match_context(storage::Lease& conn, std::string_view company_id, std::string debit_fallback,
                                std::string credit_fallback);

// One stored rule as the matcher reads it (unreadable numbers fall back).
BankMatchRule map_bank_match_rule_for_matching(SQLite::Statement& row);

}  // namespace morvinta::bank
