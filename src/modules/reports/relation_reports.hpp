#pragma once
// What each relation has open on the receivable or payable accounts as a
// fiscal year holds them (the accounts of the settings
// debtor_account_pattern and creditor_account_pattern, LIKE patterns): open
// balances and their ageing, read from the open items (books/open_items.hpp),
// the items carried from earlier years included.
// REQUIRES: the lease is inside the report's one read transaction.
#include <cstdint>
#include <string>

#include "books/open_items.hpp"
#include "core/dates.hpp"
#include "modules/reports/ledger_reports.hpp"

namespace morvinta::reports {

enum class RelationSide { Debtors, Creditors };

// The items the debtors or creditors report reads of a year: the side's
// accounts, by account and relation, every line naming a relation (with or
// without an invoice). Every reader that shows what relations have open
// (the reports here, the liquidity forecast) asks the keeper this.
books::OpenItemsAsked relation_items_asked(storage::Lease& lease, const std::string& company, std::int32_t year,
                                           RelationSide side);

// With `as_of`, the items as they stand on that day of the year.
Json open_balances(storage::Lease& lease, const std::string& company, std::int32_t year, RelationSide side,
                   std::optional<core::Date> as_of = std::nullopt);
// `kind` as asked: exactly "creditors" ages the payables, anything else the
// receivables; the answer carries it unchanged.
Json ageing(storage::Lease& lease, const std::string& company, std::int32_t year, const std::string& kind,
            core::Date today);

}  // namespace morvinta::reports
