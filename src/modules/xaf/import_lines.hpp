#pragma once
// What an imported audit file's booking lines carry beyond the file's
// amounts: the opening's lines split by the items open at the start, and a
// booking's own currency where its lines state one.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/decimal.hpp"
#include "modules/xaf/audit_file.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

// The opening-balance section as the booking the opening-balance routes
// write: period 0 of `fiscal_year`, dated the first day of that year unless
// the file dates it within it. With `with_items`, each line is split by the
// items its subledgers state open at the start, on their relations and
// invoices, every part on the line's side (an item of the other side as a
// negative amount, so that the account's columns stay as the file states
// them); what they leave of the line stays on no relation. Import refusal
// for an item naming no line of the section, and for an account whose
// items do not sum to its opening lines (naming both sums and the
// difference).
ParsedTransaction opening_booking(const ParsedOpeningBalance& opening, std::int32_t fiscal_year,
                                  unsigned start_month, bool with_items);

// The other currency every line of a booking states (trLine/currency),
// when they all state one and the same, other than the file's own.
std::optional<std::string> own_currency(const ParsedTransaction& t, const std::string& file_currency);

// Whether every line of the booking states its amount in `currency`
// (trLine/currency); false for a booking without lines.
bool states_currency(const ParsedTransaction& t, const std::string& currency);

// A booking whose lines all state one currency balances in it: Import
// naming the booking and both sides otherwise.
void check_own_currency_balance(const ParsedJournal& journal, const ParsedTransaction& t);

// A line stating its amount in the base currency states the amount it
// has: Import naming the booking and the line where the two differ.
void check_base_currency_lines(const ParsedJournal& journal, const ParsedTransaction& t, const std::string& base);

// The currency each line of a booking states (trLine/currency), "" for a
// line that states none (it is in the file's currency), with the line's
// number; empty where every line states the same one.
std::vector<std::pair<std::int64_t, std::string>> mixed_currencies(const ParsedTransaction& t);

// A booking is in one currency: Import naming the booking and its lines by
// the currency each states, where `lines` (of mixed_currencies, "" read as
// `file_currency`) name more than one.
void refuse_two_currencies(const std::string& booking, const std::vector<std::pair<std::int64_t, std::string>>& lines,
                           const std::string& file_currency);

// The base amounts of a converted opening at `rate`, account by account:
// the lines of an account sum to the account's opening converted as one
// amount (rounded to cents, half to even), its lines each within a cent of
// their own product, the cents its rounding leaves given by largest
// remainder (the first line of equals); the cents the accounts' rounding
// leaves between the sides go on the account of the largest opening.
// Import naming an amount the rate cannot convert.
void convert_by_account(core::Transaction& booking, const core::Decimal& rate, const std::string& currency);

// The rate that gives the booking's base amounts from its own amounts: the
// exchange rate of its day where that gives every one, else the shortest
// rate that does, from the quotient of its largest line; that quotient at
// eight places where none does.
// REQUIRES: `b.currency` set, every line with a base amount.
core::Decimal rate_giving(storage::Lease& lease, const core::Transaction& b, const std::string& base);

}  // namespace morvinta::xaf
