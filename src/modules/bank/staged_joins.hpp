#pragma once
// A statement line that an earlier build staged from the same bytes, read
// otherwise: its line ends joined otherwise (a blank where this build joins
// two lines, or none where it puts one), or its bytes read in the other
// encoding (UTF-8 taken for Windows-1252 or the other way round). The staged
// rows of its day and side show it, so the reader need not keep every
// earlier way of reading a field to know such a line again. Every build has
// staged a row under the description it read, so the row itself holds that
// text; rows staged since also say which encoding it was read from, and
// for the rows before, the text's bytes are taken in either. (So are known
// the lines of the build that joined words by their shape, "PIETERSNOTA",
// and took blanks at a line's end for none: the reader no longer joins as
// it did.) Used by the statement upload.
//
// Linear: a line asks only the rows of its day, side, amount, account and
// bytes (blanks aside), by their identity, not each row in turn.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "modules/bank/statement.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bank {

// Not shared between threads.
class StagedJoins {
 public:
  StagedJoins(storage::Lease& conn, std::string company_id) : conn_(conn), company_id_(std::move(company_id)) {}

  // Whether a row of `e`'s day, side and amount of the account is staged:
  // else no reading of `e` can be.
  bool holds(const std::string& own_iban, const BankEntry& e);

  // The identity of a staged row that is `e` with its blanks placed
  // otherwise, its bytes read in another encoding (`e`'s were read as
  // `text_encoding`), or at another place among identical lines (as the
  // builds that counted a line's own identity twice among its former ones
  // placed it), staged under one of `references` (as the identity takes
  // them) and not claimed yet by a line of this upload; that row is then
  // claimed. None where there is no such row.
  // REQUIRES: `e` is not staged under its own identity.
  std::optional<std::string> find(const std::string& own_iban, const BankEntry& e, std::string_view text_encoding,
                                  const std::vector<const std::optional<std::string>*>& references);

  // Whether a row of identity `hash` is staged. REQUIRES: `hash` is an
  // identity of a line of `e`'s day and side (which the identity holds).
  bool staged(const BankEntry& e, const std::string& hash);

  // A line of this upload is the staged row of identity `hash`: no other
  // line is.
  void claim(const std::string& hash) { claimed_.insert(hash); }
  bool claimed(const std::string& hash) const { return claimed_.contains(hash); }

 private:
  struct Day {
    std::unordered_set<std::string> hashes;
    // The descriptions staged for each amount, account and bytes of the
    // text without blanks: a line's identity is looked for under each.
    std::unordered_map<std::string, std::vector<std::string>> descriptions;
    // Each account and amount a row holds: asked of every line.
    std::set<std::pair<std::string, std::string>> accounts_amounts;
  };
  Day& day_of(const std::string& date, const char* side);

  storage::Lease& conn_;
  std::string company_id_;
  std::map<std::pair<std::string, std::string>, Day> days_;
  std::unordered_set<std::string> claimed_;  // staged rows only
};

}  // namespace morvinta::bank
