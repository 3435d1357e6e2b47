#pragma once
// What an imported audit file's booking lines carry beyond the file's
// amounts: a booking's own currency where its lines state one.
#include <cstdint>
#include <optional>
#include <string>

#include "core/bookkeeping.hpp"
#include "core/decimal.hpp"
#include "modules/xaf/audit_file.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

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
