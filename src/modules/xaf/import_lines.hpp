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

// A line stating its amount in the company's base currency states the
// amount it has: the first line of the file where the two differ, judged
// once the file's currency is known. In a booking whose every line states
// the base, its amnt are booked as the base's, so such a line refuses the
// file whatever its currency; beside lines of other currencies it does so
// only in a file of the base (elsewhere the booking is converted, and the
// amount it states is named among the foreign amounts not kept).
class BaseCurrencyLines {
 public:
  // Notes the booking's first such line; true where it refuses the file
  // whatever its currency: no later booking needs checking.
  bool note(const ParsedJournal& journal, const ParsedTransaction& t, const std::string& base);
  bool settled() const { return whole_.has_value(); }
  // Import naming the booking, the line, both amounts and both currencies:
  // the file's (`file_currency`) and the company's base.
  void refuse(const std::string& file_currency, const std::string& base) const;

 private:
  struct Fault {
    std::size_t at = 0;  // the booking's place in the file
    std::string booking;
    std::int64_t line_nr = 0;
    core::Decimal stated, amount;
  };
  std::size_t seen_ = 0;
  std::optional<Fault> whole_;   // in a booking all in the base
  std::optional<Fault> beside_;  // in a booking with lines of other currencies
};

// The bookings whose lines state more than one currency (trLine/currency;
// a line that states none is in the file's currency), judged once the
// file's currency is known. Such a booking is booked in the file's currency
// at the file's amounts, as the books that wrote it counted it (a foreign
// purchase with its costs and VAT): the store keeps one currency for a
// booking, so the foreign amounts its lines state have no place and the
// warnings name each. Keeps only what the warnings name.
class MixedCurrencies {
 public:
  void note(const ParsedJournal& journal, const ParsedTransaction& t);
  // One warning per such booking, in the file's order, naming its lines'
  // amounts in a currency other than the file's.
  void warn(const std::string& file_currency, std::vector<std::string>& warnings) const;

 private:
  struct Stated {
    std::int64_t line_nr = 0;
    std::string currency;
    core::Decimal amount;
  };
  struct Booking {
    std::string name;
    std::vector<Stated> lines;
  };
  std::vector<Booking> bookings_;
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
