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

// The currency a booking of a file in `file_currency` is kept in with the
// amounts its lines state, into books of `base`: the one other currency
// every line states (trLine/currency), where those amounts balance and the
// store can hold them (an ISO 4217 code, no more places than it has). None
// for a booking of the file's currency, of the base, of mixed lines, or
// whose own amounts the store cannot hold: it is booked at the file's
// amounts, and the warnings name what is not kept (StatedAmounts).
std::optional<std::string> kept_currency(const ParsedTransaction& t, const std::string& file_currency,
                                         const std::string& base);

// Lines stating their amount in the company's base currency (trLine/
// currency), judged once the file's header is known. A file whose header
// names another currency than the base has its amounts in that currency,
// unless its every line stating the base states it at its amnt (and one
// such is not zero) and none at another amount: an earlier export of this
// program named the company's default currency over its base amounts. In
// a file of the base a line stating the base states its amnt, or the file
// contradicts itself and is refused.
class BaseCurrencyLines {
 public:
  void note(const ParsedJournal& journal, const ParsedTransaction& t, const std::string& base);
  // The currency the file's amounts are in: `header` (its curCode; the base
  // where empty) or, as above, the base.
  std::string file_currency(const std::string& header, const std::string& base) const;
  // Import naming the first such line of the file, the booking, both
  // amounts and the currency, where the file's amounts are in the base.
  void refuse(const std::string& file_currency, const std::string& base) const;

 private:
  struct Fault {
    std::string booking;
    std::int64_t line_nr = 0;
    core::Decimal stated, amount;
  };
  std::optional<Fault> first_;  // a line stating the base at another amount
  bool agreeing_ = false;       // a line stating the base at its amnt, not zero
};

// The bookings whose lines state amounts the import does not keep as
// stated (trLine/currency; a line that states none is in the file's
// currency), judged once the file's currency is known: lines of more than
// one currency, lines all in the company's base in a file of another
// currency, and lines all in another currency whose amounts do not balance
// or that the store cannot hold. Each is booked at the file's amounts,
// converted like the file's others, as the books that wrote it counted it
// (a foreign purchase with its costs and VAT): the store keeps one
// currency for a booking, so the amounts its lines state have no place and
// the warnings name each. Keeps only what the warnings name.
class StatedAmounts {
 public:
  void note(const ParsedJournal& journal, const ParsedTransaction& t, const std::string& base);
  // One warning per such booking, in the file's order, naming its lines'
  // amounts in a currency other than the file's.
  void warn(const std::string& file_currency, const std::string& base, std::vector<std::string>& warnings) const;

 private:
  struct Stated {
    std::int64_t line_nr = 0;
    std::string currency;
    core::Decimal amount;
  };
  enum class Why { Mixed, InTheBase, Unbalanced, Unfit };
  struct Booking {
    std::string name;
    Why why = Why::Mixed;
    std::string currency;           // of a booking all in one
    core::Decimal debit, credit;    // its own amounts' sides, where they do not balance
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
