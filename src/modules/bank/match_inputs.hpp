#pragma once
// Loads what the matcher compares statement lines against, once per upload:
// relations with their bank accounts (one query), template hints, open
// items, enabled match rules and the two fallback accounts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "books/open_items.hpp"
#include "modules/bank/matcher.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bank {

// The books' last year, whose open items the matcher reads, and what its
// readings share (books/open_items.hpp); none without bookings.
struct OpenItemYears {
  std::optional<std::int32_t> last;
  books::OpenItemsMoment moment;
};
OpenItemYears open_item_years(storage::Lease& conn, const std::string& company);

// Whether the open items are loaded with the rest (all of the company's),
// or later per relation with load_open_items_of as lines name relations:
// an upload then reads only the invoices of the relations it pays.
enum class OpenItemLoading { All, PerRelation };

// The fallbacks are the settings default_debit_account / default_credit_account.
MatchContext load_match_context(storage::Lease& conn, std::string_view company_id, std::string debit_fallback,
                                std::string credit_fallback, OpenItemLoading open_items = OpenItemLoading::All);

// Gives a context built with PerRelation the open items of the relation of
// each matched line, once per relation: the relation's invoice lines by
// their index, read by the same keeper as the whole company's
// (books/open_items.hpp). Not shared between threads.
class OpenItemLoader {
 public:
  OpenItemLoader(storage::Lease& conn, std::string company_id);
  // The relation's open items, less what lines staged earlier and not yet
  // booked settle of them.
  void load_for(const BankEntry& line, MatchContext& context);
  // A line of this upload, by the identity it is staged under: a staged
  // line of that identity is this line uploaded again, which settles
  // nothing beside itself (what it was counted for is given back).
  void uploaded(const std::string& identity, MatchContext& context);

 private:
  void load_staged();

  storage::Lease& conn_;
  std::string company_id_;
  // The staged lines proposed on open invoices (one, or several as a
  // split), by their identity, and those identities by relation.
  struct StagedSettlement {
    std::string relation, account;
    std::vector<InvoiceSplit> invoices;
    bool taken_off = false;  // from the relation's loaded items
    void take_off(MatchContext& context, bool give_back) const;
  };
  std::optional<OpenItemYears> years_;  // looked up with the first relation's items
  std::vector<OpenItem> items_;  // the relation's being loaded (room kept for the next)
  bool staged_loaded_ = false;
  std::unordered_map<std::string, StagedSettlement> staged_;
  std::unordered_map<std::string, std::vector<std::string>> staged_of_relation_;
};

// One stored rule as the matcher reads it (unreadable numbers fall back).
BankMatchRule map_bank_match_rule_for_matching(SQLite::Statement& row);

}  // namespace morvinta::bank
