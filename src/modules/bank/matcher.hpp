#pragma once
// Proposes a counter account, relation and open invoice for statement lines
// from what the caller loaded once: match rules, relations with their bank
// accounts, template hints, open items and two fallback accounts. Pure
// in-memory work: no database, no settings, never fails.
//
// A MatchContext is built once per upload (patterns compiled, names
// lower-cased, look-ups indexed) and may then be shared between threads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/decimal.hpp"
#include "modules/bank/account_numbers.hpp"
#include "modules/bank/statement.hpp"

namespace re2 {
class RE2;
}

namespace morvinta::bank {

struct BankMatchRule {
  std::string id;
  std::string name;
  std::int64_t priority = 100;
  std::string direction = "any";  // "any", "credit", "debit"
  std::string match_mode = "like";  // "regex" or like patterns
  std::optional<std::string> counterparty_iban_pattern;
  std::optional<std::string> counterparty_name_pattern;
  std::optional<std::string> description_pattern;
  std::optional<core::Decimal> amount_min;
  std::optional<core::Decimal> amount_max;
  std::string target_account_id;
  std::optional<std::string> target_relation_id;
  float confidence_override = 0.95f;
};

struct TemplateHint {
  std::string account_id;
  std::optional<std::string> match_iban;
  std::optional<std::string> match_name_contains;
  std::optional<std::string> relation_id;
};

struct RelationCandidate {
  std::string id;
  std::string name;
  std::vector<std::string> account_numbers;
};

struct OpenItem {
  std::string relation_id;
  std::string invoice_ref;
  core::Decimal open_amount;  // below a cent when earlier lines settle it: no longer offered
  std::string account_id;  // the receivable or payable account the invoice stands on
  // Owed to the company (a debit balance, settled by money received), else
  // owed by it (settled by money paid).
  bool debit_balance = true;
};

// One pattern test: an empty pattern matches anything; mode "regex" is a
// case-insensitive unanchored RE2 search (a pattern that does not compile
// matches nothing); any other mode is a like pattern where only "%" is a
// wildcard, compared after Unicode lower-casing.
bool pattern_matches(std::string_view mode, std::string_view pattern, std::string_view value);

// The compile error of a regex pattern, none when it compiles.
std::optional<std::string> regex_error(std::string_view pattern);

class MatchContext {
 public:
  MatchContext(std::vector<BankMatchRule> rules, std::vector<RelationCandidate> relations,
               std::vector<TemplateHint> templates, std::vector<OpenItem> open_items, std::string debit_fallback,
               std::string credit_fallback);
  ~MatchContext();
  MatchContext(MatchContext&&) noexcept;

  // Rules, relation by IBAN, relation by name, template hints, fallback.
  void match_statement_entries(std::vector<BankEntry>& entries) const;
  void match_statement_entry(BankEntry& e) const;
  // As above, for a line of the statement of `own`: an account of the
  // company's own that a line names (a file whose counterparty column holds
  // it) finds no relation by that account.
  void match_statement_entry(BankEntry& e, const OwnAccount& own) const;
  // The open invoice of each line's relation that the line's money can
  // settle (received for what is owed to the company, paid for what it
  // owes): named in the description, else by amount, else several named
  // ones that together make the amount (a split). A line that settles open
  // invoices is proposed on their account, so that booking it closes them
  // instead of counting the revenue again.
  void match_open_items(std::vector<BankEntry>& entries) const;
  void match_open_item(BankEntry& e) const;
  // As match_open_item, and what the line settles is then taken off the
  // open amounts: an invoice an earlier line pays in full is offered to no
  // later line (which falls back to the next candidate, or to none). Not
  // while the context is shared, nor take_off.
  void settle_open_item(BankEntry& e);
  // Takes `amount` off the open amount of the item of `relation_id` on
  // `account_id` for `invoice_ref` (a line staged earlier and not yet
  // booked settles it), or gives it back when negative. An item not given
  // is left alone.
  void take_off(const std::string& relation_id, const std::string& account_id, const std::string& invoice_ref,
                const core::Decimal& amount);

  // A context built without open items may be given those of one relation
  // at a time, as lines name relations (an upload loads only what its lines
  // need). Not while the context is shared.
  bool has_open_items_of(const std::string& relation_id) const;
  // `items` are the relation's: only what matching reads of them is kept.
  void add_open_items(const std::string& relation_id, const std::vector<OpenItem>& items);
  // Marks the open items as given per relation (none until added).
  void expect_open_items_per_relation() { open_items_complete_ = false; }
  // Proposes only these accounts (the company's chart): a rule or template
  // whose account is not among them is passed over, and a fallback account
  // not among them is not proposed. Without it every account is proposed.
  void limit_to_chart(std::unordered_set<std::string> accounts) { chart_ = std::move(accounts); }

 private:
  struct Pattern;
  struct Rule;
  bool rule_fits(const Rule& rule, const BankEntry& e, const std::string& name_lower,
                 const std::string& description_lower) const;

  std::vector<Rule> rules_;
  std::vector<RelationCandidate> relations_;
  std::vector<std::string> relation_names_lower_;
  // The first relation holding an account, by how the account is written
  // (see account_numbers.hpp): an IBAN or other text in capitals without
  // spaces, an old number, the old number a Dutch IBAN holds.
  std::unordered_map<std::string, std::size_t> relation_by_account_text_;
  std::unordered_map<std::string, std::size_t> relation_by_number_;
  std::unordered_map<std::string, std::size_t> relation_by_dutch_number_;
  std::optional<std::size_t> relation_by_account(const std::string& account) const;
  std::vector<TemplateHint> templates_;
  std::vector<std::string> template_names_lower_;
  std::vector<bool> relation_name_usable_;  // long enough to compare
  // The first relation by name: the usable names (lower-cased, in relation
  // order) by each run of three bytes they hold, and the first relation of
  // each distinct name.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> names_by_trigram_;  // usable names, in order
  std::vector<std::size_t> relation_name_owner_;  // the relation of each usable name
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> relation_by_name_;
  std::vector<std::size_t> relation_name_sizes_;  // the byte lengths of the usable names, ascending, each once
  std::optional<std::size_t> relation_by_name_part(const std::string& name_lower) const;
  // An open item as matching reads it: the relation is its list's key, the
  // account one of the few items stand on (item_accounts_).
  struct HeldItem {
    std::string invoice_ref;
    std::string ref_lower;  // lower-cased
    core::Decimal open_amount;
    std::uint32_t account = 0;
    bool debit_balance = true;
  };
  std::unordered_map<std::string, std::vector<HeldItem>> open_items_;  // by relation, in given order
  std::vector<std::string> item_accounts_;
  std::uint32_t item_account(const std::string& account_id);
  void settle(BankEntry& e, const HeldItem& item, std::string reason, float confidence) const;
  std::optional<std::string> common_account(const std::vector<const HeldItem*>& items) const;
  bool open_items_complete_ = true;
  std::string debit_fallback_;
  std::string credit_fallback_;
  std::optional<std::unordered_set<std::string>> chart_;
  bool in_chart(const std::string& account) const { return !chart_ || chart_->contains(account); }
};

}  // namespace morvinta::bank
