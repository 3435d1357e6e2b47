#pragma once
// Loads what the matcher compares statement lines against, once per upload:
// relations with their bank accounts (one query), template hints, open
// items, enabled match rules and the two fallback accounts.
#include <string>
#include <string_view>

#include "modules/bank/matcher.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bank {

// Whether the open items are loaded with the rest (all of the company's),
// or later per relation with load_open_items_of as lines name relations:
// an upload then reads only the invoices of the relations it pays.
enum class OpenItemLoading { All, PerRelation };

// The fallbacks are the settings default_debit_account / default_credit_account.
MatchContext load_match_context(storage::Lease& conn, std::string_view company_id, std::string debit_fallback,
                                std::string credit_fallback, OpenItemLoading open_items = OpenItemLoading::All);

// Gives a context built with PerRelation the open items of the relation of
// a matched line, once per relation (one look-up by the relation's index).
void load_open_items_for(storage::Lease& conn, std::string_view company_id, const BankEntry& line,
                         MatchContext& context);

// One stored rule as the matcher reads it (unreadable numbers fall back).
BankMatchRule map_bank_match_rule_for_matching(SQLite::Statement& row);

}  // namespace morvinta::bank
