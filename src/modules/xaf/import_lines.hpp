#pragma once
// What an imported audit file's booking lines carry beyond the file's
// amounts: the opening's lines split by the items open at the start, and a
// booking's own currency where its lines state one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/decimal.hpp"
#include "modules/xaf/audit_file.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

// Whether this program wrote the file: the header's software name is the
// one its audit files give (softwareDesc), whatever the version (every
// build to date states the same one).
bool written_by_this_program(const XafHeader& header);

// How the opening-balance section's items are read.
struct OpeningReading {
  // Split each line by its items; false: the lines alone (the property
  // tests' control).
  bool with_items = true;
  // A file this program wrote: what an account's items leave of its
  // opening is a part on no relation, not a refusal.
  bool own_file = false;
};

// The opening-balance section as the booking the opening-balance routes
// write: period 0 of `fiscal_year`, dated the first day of that year unless
// the file dates it within it. Each line is split by the items its
// subledgers state open at the start, on their relations and invoices,
// each item a part on the side of its own sign; what they leave of the
// line stays on no relation. No part holds a negative amount: one of the
// other sign is on the other side, so that the account's balance and its
// relations' items are the file's and its columns show the items. Import
// refusal for an item naming no line of the section, and for an account
// whose items do not sum to its opening lines (naming both sums and the
// difference), unless the file is this program's own: the part they leave
// is then on no relation, with a warning in `warnings`.
ParsedTransaction opening_booking(const ParsedOpeningBalance& opening, std::int32_t fiscal_year,
                                  unsigned start_month, const OpeningReading& reading,
                                  std::vector<std::string>& warnings);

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

// The rate that gives the booking's base amounts from its own amounts: the
// exchange rate of its day where that gives every one, else the shortest
// rate that does, from the quotient of its largest line; that quotient at
// eight places where none does.
// REQUIRES: `b.currency` set, every line with a base amount.
core::Decimal rate_giving(storage::Lease& lease, const core::Transaction& b, const std::string& base);

}  // namespace morvinta::xaf
