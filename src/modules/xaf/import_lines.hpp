#pragma once
// What an imported audit file's booking lines carry beyond the file's
// amounts: a booking's own currency where its lines state one.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The bookings whose lines state more than one currency (trLine/currency;
// a line that states none is in the file's currency), judged once the
// file's currency is known: a booking is in one currency. Keeps the first
// booking of each kind only (two currencies of their own; one beside lines
// of the file's), so that a file of many such bookings costs no memory.
class MixedCurrencies {
 public:
  void note(const ParsedJournal& journal, const ParsedTransaction& t);
  // Import naming the first such booking in the file and its lines by the
  // currency each states, where they state more than one.
  void refuse(const std::string& file_currency) const;

 private:
  struct Booking {
    std::size_t at = 0;  // in the file's order
    std::string name;
    std::vector<std::pair<std::int64_t, std::string>> lines;  // "" for the file's
  };
  std::size_t seen_ = 0;
  std::optional<Booking> of_two_;                  // two currencies of their own
  std::map<std::string, Booking> beside_plain_;    // by the one currency beside plain lines
};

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
