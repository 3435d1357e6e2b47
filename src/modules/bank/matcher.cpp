/*
 * Works out the ledger account, the relation and the open invoice for bank statement lines, and
 * writes them onto the line with a confidence. The constructor turns rules, relations, templates
 * and open items into compiled patterns and lookup indexes, against which a line is tried by rule,
 * account number, name, template and fallback in turn. Matching open items comes after that,
 * because it looks under the relation found there and may move the line to the invoice's account.
 * Matching leaves the context unchanged, but settle_open_item also lowers the held open amounts,
 * so the order of lines then decides what later ones can settle.
 */
#include "modules/bank/matcher.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core/text.hpp"
#include "modules/bank/account_numbers.hpp"
#include "core/unicode_case.hpp"

namespace morvinta::bank {

namespace {

// The values rank the kinds of evidence against each other, since most steps only raise a line's
// confidence. A line found by account number (0.9) stays at 0.9 when a template (0.7) fits too,
// and goes to 0.95 when its description names an invoice.
constexpr float kIbanConfidence = 0.9f;
constexpr float kNameConfidence = 0.6f;
constexpr float kTemplateConfidence = 0.7f;
constexpr float kFallbackConfidence = 0.1f;
constexpr float kInvoiceNamedConfidence = 0.95f;
constexpr float kInvoiceAmountConfidence = 0.85f;
// Shorter names are contained in too many others to mean anything.
constexpr std::size_t kMinNameLength = 3;

void raise(float& confidence, float at_least) {
  if (confidence < at_least) confidence = at_least;
}

// Never returns null: a faulty pattern gives an object whose ok() is false, which callers must
// test before matching. Logging is off because patterns are typed by users and the error is read
// from the object instead.
std::unique_ptr<re2::RE2> compile(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  return std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
}

// A like pattern, lower-cased and split at "%".
struct LikePattern {
  // Holds at least one part. "abc" gives one, "a%b" gives "a" and "b", and "%abc%" gives "", "abc"
  // and "", where an empty first or last part means that end is open.
  std::vector<std::string> parts;

  explicit LikePattern(std::string_view pattern) {
    const std::string lower = core::unicode_lower(pattern);
    std::size_t start = 0;
    while (true) {
      const auto pct = lower.find('%', start);
      parts.push_back(lower.substr(start, pct == std::string::npos ? std::string::npos : pct - start));
      if (pct == std::string::npos) break;
      start = pct + 1;
    }
  }

  // REQUIRES: value lower-cased.
  bool matches(std::string_view value) const {
    // Without a wildcard the whole value must be equal, not merely contain the text.
    if (parts.size() == 1) return value == parts.front();
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      if (part.empty()) continue;
      if (i == 0) {
        if (!value.starts_with(part)) return false;
        cursor = part.size();
      } else if (i + 1 == parts.size()) {
        // The length test keeps the tail from reusing characters already matched: "ab%ba" must not
        // fit "aba", which starts with "ab" and ends with "ba" but has only one character left
        // after the first part.
        if (value.size() - cursor < part.size() || !value.ends_with(part)) return false;
      } else {
        // Taking the leftmost hit leaves the most room for the parts that follow, so no other
        // position needs to be tried.
        const auto at = value.find(part, cursor);
        if (at == std::string_view::npos) return false;
        cursor = at + part.size();
      }
    }
    return true;
  }
};

// Bytes from 0x80 up belong to UTF-8 sequences of more than one byte and count as word characters,
// so an "é" beside a reference blocks it just as a plain letter does.
bool is_word_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0x80;
}

// "f1" stands in "betaling f1, dank" but not in "betaling f12".
bool contains_token(std::string_view text, std::string_view token) {
  // An empty token would be found at every position, so an invoice without a reference would count
  // as named.
  if (token.empty()) return false;
  // A hit inside a longer word does not end the search: in "f12 en f1" the first hit fails on the
  // "2" and the second one counts.
  for (auto at = text.find(token); at != std::string_view::npos; at = text.find(token, at + 1)) {
    // A side is checked only where the token itself has a word character at that edge, so "#12" is
    // found in "nr#12" although a letter stands before it.
    const bool left = at == 0 || !is_word_byte(text[at - 1]) || !is_word_byte(token.front());
    const std::size_t end = at + token.size();
    const bool right = end == text.size() || !is_word_byte(text[end]) || !is_word_byte(token.back());
    if (left && right) return true;
  }
  return false;
}

// REQUIRES: at + 3 <= s.size(). Packs three bytes into the low 24 bits, so "abc" becomes 0x616263;
// the casts through unsigned char keep bytes above 0x7F from spreading their sign over the others.
std::uint32_t trigram(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<unsigned char>(s[at + 2]);
}

// Counts characters by skipping UTF-8 continuation bytes, so "né" has length 2 although it takes
// three bytes, and is too short to match on.
std::size_t text_length(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

// One condition of a rule, compiled once and used for every line. An empty pattern fits
// everything, while a regex that did not compile fits nothing, so a broken condition switches its
// rule off instead of widening it.
struct MatchContext::Pattern {
  bool regex = false;
  bool empty = true;
  std::unique_ptr<re2::RE2> re;  // regex mode; not ok() when it failed to compile
  std::optional<LikePattern> like;

  Pattern(bool regex_mode, const std::optional<std::string>& text) : regex(regex_mode) {
    if (!text || text->empty()) return;
    empty = false;
    if (regex) {
      re = compile(*text);
    } else {
      like.emplace(*text);
    }
  }
  // `lower` is the value lower-cased, for like patterns.
  bool matches(std::string_view value, std::string_view lower) const {
    if (empty) return true;
    // A regex may fit anywhere in the value unless it anchors itself, while a like pattern must
    // cover the whole of it. Case is ignored through the compile option, so the value goes in
    // unlowered.
    if (regex) return re->ok() && re2::RE2::PartialMatch(re2::StringPiece(value.data(), value.size()), *re);
    return like->matches(lower);
  }
};

// A pattern is set only when the rule has the matching text; rule_fits skips those left unset.
struct MatchContext::Rule {
  BankMatchRule rule;
  std::optional<Pattern> iban, name, description;
};

// Compiles the pattern on every call, so it suits a single test; for many lines a MatchContext
// keeps the compiled form. The outcome for empty and faulty patterns is the same as in Pattern.
bool pattern_matches(std::string_view mode, std::string_view pattern, std::string_view value) {
  if (pattern.empty()) return true;
  if (mode == "regex") {
    const auto re = compile(pattern);
    return re->ok() && re2::RE2::PartialMatch(re2::StringPiece(value.data(), value.size()), *re);
  }
  return LikePattern(pattern).matches(core::unicode_lower(value));
}

// No value means the pattern compiles; otherwise it is RE2's own message.
std::optional<std::string> regex_error(std::string_view pattern) {
  const auto re = compile(pattern);
  if (re->ok()) return std::nullopt;
  return re->error();
}

// The indexes built here store positions in relations_, so that list must not be reordered
// afterwards. Position is also rank: where several relations could fit, the lowest one wins.
MatchContext::MatchContext(std::vector<BankMatchRule> rules, std::vector<RelationCandidate> relations,
                           std::vector<TemplateHint> templates, std::vector<OpenItem> open_items,
                           std::string debit_fallback, std::string credit_fallback)
    : relations_(std::move(relations)),
      templates_(std::move(templates)),
      debit_fallback_(std::move(debit_fallback)),
      credit_fallback_(std::move(credit_fallback)) {
  for (auto& r : rules) {
    // Read before the rule is moved on the next line; from there on the patterns are taken from
    // the moved copy.
    const bool regex = r.match_mode == "regex";
    Rule compiled{std::move(r), {}, {}, {}};
    if (compiled.rule.counterparty_iban_pattern) compiled.iban.emplace(regex, compiled.rule.counterparty_iban_pattern);
    if (compiled.rule.counterparty_name_pattern) compiled.name.emplace(regex, compiled.rule.counterparty_name_pattern);
    if (compiled.rule.description_pattern) compiled.description.emplace(regex, compiled.rule.description_pattern);
    rules_.push_back(std::move(compiled));
  }
  relation_names_lower_.reserve(relations_.size());
  relation_name_usable_.reserve(relations_.size());
  for (std::size_t i = 0; i < relations_.size(); ++i) {
    relation_names_lower_.push_back(core::unicode_lower(relations_[i].name));
    relation_name_usable_.push_back(text_length(core::trim_unicode(relation_names_lower_.back())) >= kMinNameLength);
    for (const auto& nr : relations_[i].account_numbers) {
      AccountKey key = account_key(nr);
      if (key.kind == AccountKey::Kind::Number) {
        // emplace leaves an existing key alone, so when two relations carry the same account the
        // earlier one keeps it.
        relation_by_number_.emplace(key.text, i);
      } else if (key.kind != AccountKey::Kind::None) {
        relation_by_account_text_.emplace(key.text, i);
      }
      // Kept apart from the plain numbers, so that a line giving only the old number can still
      // find a relation recorded under the longer form.
      if (key.dutch_number) relation_by_dutch_number_.emplace(*key.dutch_number, i);
    }
    // A name too short to mean anything stays out of the name indexes, but the account numbers of
    // that relation have been indexed above.
    if (!relation_name_usable_.back()) continue;
    const std::string& name = relation_names_lower_.back();
    const auto number = static_cast<std::uint32_t>(relation_name_owner_.size());
    relation_name_owner_.push_back(i);
    for (std::size_t at = 0; at + 3 <= name.size(); ++at) {
      auto& names = names_by_trigram_[trigram(name, at)];
      // Numbers are added in rising order, so looking at the last one is enough to keep a name
      // from entering a list twice: "banana" holds "ana" two times but is listed once. The rising
      // order also keeps each list in relation order.
      if (names.empty() || names.back() != number) names.push_back(number);
    }
    relation_by_name_.emplace(name, i);
    relation_name_sizes_.push_back(name.size());
  }
  // Distinct lengths in rising order let the search by name parts stop at the first length that no
  // longer fits.
  std::sort(relation_name_sizes_.begin(), relation_name_sizes_.end());
  relation_name_sizes_.erase(std::unique(relation_name_sizes_.begin(), relation_name_sizes_.end()),
                             relation_name_sizes_.end());
  for (const auto& t : templates_) {
    // Keeps the same positions as templates_. The empty text only fills the place and is not
    // consulted when the template has no name condition.
    template_names_lower_.push_back(t.match_name_contains ? core::unicode_lower(*t.match_name_contains) : "");
  }
  // In given order within each relation.
  std::unordered_map<std::string, std::vector<OpenItem>> by_relation;
  for (auto& item : open_items) by_relation[item.relation_id].push_back(std::move(item));
  for (const auto& [relation, items] : by_relation) add_open_items(relation, items);
}

// Gives each account id one small number, which the held items carry instead of the text. Entries
// must not be removed or reordered, or items would point at another account.
std::uint32_t MatchContext::item_account(const std::string& account_id) {
  const auto at = std::find(item_accounts_.begin(), item_accounts_.end(), account_id);
  if (at != item_accounts_.end()) return static_cast<std::uint32_t>(at - item_accounts_.begin());
  item_accounts_.push_back(account_id);
  return static_cast<std::uint32_t>(item_accounts_.size() - 1);
}

// A relation loaded without invoices counts as present too, because add_open_items creates its
// entry even for an empty list; it need not be looked up again.
bool MatchContext::has_open_items_of(const std::string& relation_id) const {
  return open_items_complete_ || open_items_.contains(relation_id);
}

// Appends to what the relation already has. Adding the same items twice would make a single
// invoice look like two candidates and so leave it unmatched; ask has_open_items_of first.
void MatchContext::add_open_items(const std::string& relation_id, const std::vector<OpenItem>& items) {
  auto& list = open_items_[relation_id];
  list.reserve(list.size() + items.size());
  for (const auto& item : items) {
    list.push_back({item.invoice_ref, core::unicode_lower(item.invoice_ref), item.open_amount,
                    item_account(item.account_id), item.debit_balance});
  }
}

// Defined here because Rule and Pattern are complete only in this place, and destroying or moving
// the rules needs their full types.
MatchContext::~MatchContext() = default;
MatchContext::MatchContext(MatchContext&&) noexcept = default;

// The first usable relation whose lower-cased name holds the line's name or
// is held in it: the first holder among the names sharing the line's
// rarest trigram, against the first relation among the names that are
// parts of the line's name.
std::optional<std::size_t> MatchContext::relation_by_name_part(const std::string& name_lower) const {
  std::optional<std::size_t> found;
  // Names that hold the line's name hold each of its trigrams: those of its
  // rarest trigram are tried in order. (A line's name has three characters
  // at least, so three bytes.)
  const std::vector<std::uint32_t>* fewest = nullptr;
  for (std::size_t at = 0; at + 3 <= name_lower.size(); ++at) {
    const auto names = names_by_trigram_.find(trigram(name_lower, at));
    // No relation name has this trigram, so none can hold the whole name of the line. The first
    // search is dropped, but the second still runs, as a shorter relation name may be part of it.
    if (names == names_by_trigram_.end()) {
      fewest = nullptr;
      break;
    }
    if (!fewest || names->second.size() < fewest->size()) fewest = &names->second;
  }
  if (fewest) {
    // Sharing a trigram makes a name only a candidate; find confirms it. The list follows relation
    // order, so the first confirmed name is also the lowest one.
    for (const auto number : *fewest) {
      const std::size_t i = relation_name_owner_[number];
      if (relation_names_lower_[i].find(name_lower) != std::string::npos) {
        found = i;
        break;
      }
    }
  }
  const std::string_view name = name_lower;
  // Looks up every substring whose length some relation name has: in "j. bakker bv" the relation
  // "bakker" is found from position 3 with length 6. Word borders play no part, so it is found in
  // "bakkerij" too. The lowest relation wins, not the longest name.
  for (std::size_t from = 0; from < name_lower.size(); ++from) {
    for (const std::size_t n : relation_name_sizes_) {
      if (n > name_lower.size() - from) break;
      const auto it = relation_by_name_.find(name.substr(from, n));
      if (it != relation_by_name_.end() && (!found || it->second < *found)) found = it->second;
    }
  }
  return found;
}

// The first relation, in relation order, holding an account that names the
// same account as the line's (same_account).
std::optional<std::size_t> MatchContext::relation_by_account(const std::string& account) const {
  const AccountKey key = account_key(account);
  std::optional<std::size_t> found;
  const auto take = [&](const std::unordered_map<std::string, std::size_t>& index, const std::string& text) {
    const auto it = index.find(text);
    if (it != index.end() && (!found || it->second < *found)) found = it->second;
  };
  // A plain number is compared with plain numbers and with the numbers inside longer forms. An
  // IBAN is compared as text, and through its old number only with relations recorded by plain
  // number, not with another IBAN that carries the same number.
  switch (key.kind) {
    case AccountKey::Kind::None:
      break;
    case AccountKey::Kind::Number:
      take(relation_by_number_, key.text);
      take(relation_by_dutch_number_, key.text);
      break;
    case AccountKey::Kind::Iban:
      take(relation_by_account_text_, key.text);
      if (key.dutch_number) take(relation_by_number_, *key.dutch_number);
      break;
    case AccountKey::Kind::Other:
      take(relation_by_account_text_, key.text);
      break;
  }
  return found;
}

namespace {

// A rule's account condition. A like pattern without a wildcard names one
// account and holds for every way of writing it; any other pattern holds
// when it fits one of the ways the line's account may be written (an old
// number is read without its leading zeros, a rule may have been written
// with them).
bool account_condition_holds(const BankMatchRule& rule, const std::optional<std::string>& line_account,
                             const std::function<bool(std::string_view, std::string_view)>& fits) {
  const std::string account = line_account.value_or("");
  // REQUIRES: the rule has an account pattern. rule_fits calls this only when r.iban is set, which
  // the constructor does for such rules alone.
  const std::string& pattern = *rule.counterparty_iban_pattern;
  if (rule.match_mode != "regex" && pattern.find('%') == std::string::npos && same_account(pattern, account)) {
    return true;
  }
  for (const auto& spelling : account_spellings(account)) {
    // Passes both forms because the pattern picks one: a regex reads the spelling as it is, a like
    // pattern the lower-cased one.
    if (fits(spelling, core::unicode_lower(spelling))) return true;
  }
  return false;
}

}  // namespace

// All conditions must hold, and one the rule does not set is passed over. A missing name on the
// line is read as an empty text, which most name patterns do not fit.
bool MatchContext::rule_fits(const Rule& r, const BankEntry& e, const std::string& name_lower,
                             const std::string& description_lower) const {
  const auto& rule = r.rule;
  const bool credit = e.credit_debit == CreditDebit::Credit;
  if (!(rule.direction == "any" || (rule.direction == "credit" && credit) || (rule.direction == "debit" && !credit))) {
    return false;
  }
  const auto iban_fits = [&](std::string_view value, std::string_view lower) { return r.iban->matches(value, lower); };
  if (r.iban && !account_condition_holds(rule, e.counterparty_iban, iban_fits)) return false;
  if (r.name && !r.name->matches(e.counterparty_name.value_or(""), name_lower)) return false;
  if (r.description && !r.description->matches(e.description, description_lower)) return false;
  // Bounds ignore the sign and include their ends: with 10 to 50, a payment of -50.00 fits and
  // 50.01 does not.
  const core::Decimal amount = e.amount.abs();
  if (rule.amount_min && amount < *rule.amount_min) return false;
  if (rule.amount_max && amount > *rule.amount_max) return false;
  return true;
}

void MatchContext::match_statement_entries(std::vector<BankEntry>& entries) const {
  for (auto& e : entries) match_statement_entry(e);
}

void MatchContext::match_statement_entry(BankEntry& e) const { match_statement_entry(e, OwnAccount()); }

void MatchContext::match_statement_entry(BankEntry& e, const OwnAccount& own) const {
  {
    const std::string name_lower = e.counterparty_name ? core::unicode_lower(*e.counterparty_name) : "";
    const std::string description_lower = core::unicode_lower(e.description);

    // A matching rule is the user's own decision: the steps below may add a
    // relation it left open, but its account and confidence stand (only an
    // open invoice that the line settles moves it to the invoice's account).
    bool by_rule = false;
    for (const auto& r : rules_) {
      // A rule whose account is not in the chart is passed over, so a later rule can still take
      // the line. The first that fits ends the search, which makes the order in which rules were
      // handed in their priority.
      if (!in_chart(r.rule.target_account_id) || !rule_fits(r, e, name_lower, description_lower)) continue;
      e.matched_account_id = r.rule.target_account_id;
      if (r.rule.target_relation_id) e.matched_relation_id = r.rule.target_relation_id;
      e.match_confidence = r.rule.confidence_override;
      by_rule = true;
      break;
    }

    // A relation the rule chose is kept; without a rule, a hit on the account number replaces any
    // relation the line already had. Accounts that own.names recognises are left out, so they
    // cannot lead to a relation.
    if (!relations_.empty() && e.counterparty_iban && (!by_rule || !e.matched_relation_id) &&
        !own.names(*e.counterparty_iban)) {
      if (const auto i = relation_by_account(*e.counterparty_iban)) {
        e.matched_relation_id = relations_[*i].id;
        if (!by_rule) raise(e.match_confidence, kIbanConfidence);
      }
    }

    // The name is weaker evidence than the account number, so it is tried only while the line has
    // no relation.
    if (!e.matched_relation_id && e.counterparty_name && text_length(core::trim_unicode(name_lower)) >= kMinNameLength) {
      if (const auto i = relation_by_name_part(name_lower)) {
        e.matched_relation_id = relations_[*i].id;
        if (!by_rule) e.match_confidence = kNameConfidence;
      }
    }

    if (!by_rule) {
      for (std::size_t i = 0; i < templates_.size(); ++i) {
        const auto& t = templates_[i];
        // The first template that fits decides, and one with neither an account nor a name
        // condition fits every line that gets here.
        if (!in_chart(t.account_id)) continue;
        if (t.match_iban && (!e.counterparty_iban || !same_account(*e.counterparty_iban, *t.match_iban))) continue;
        if (t.match_name_contains &&
            (!e.counterparty_name || name_lower.find(template_names_lower_[i]) == std::string::npos)) {
          continue;
        }
        e.matched_account_id = t.account_id;
        // The template only fills an open relation. Its confidence is a minimum: a relation found
        // by name goes from 0.6 to 0.7, one found by account number stays at 0.9.
        if (t.relation_id && !e.matched_relation_id) e.matched_relation_id = t.relation_id;
        raise(e.match_confidence, kTemplateConfidence);
        break;
      }
    }

    // A fallback outside the chart is not used, and the line then leaves this step without an
    // account.
    if (!e.matched_account_id) {
      const std::string& fallback = e.credit_debit == CreditDebit::Debit ? debit_fallback_ : credit_fallback_;
      if (in_chart(fallback)) {
        e.matched_account_id = fallback;
        raise(e.match_confidence, kFallbackConfidence);
      }
    }
  }
}

// Leaves the open amounts as they are, so two lines may both be matched to the same invoice;
// settle_open_item is the variant that counts payments off.
void MatchContext::match_open_items(std::vector<BankEntry>& entries) const {
  for (auto& e : entries) match_open_item(e);
}

namespace {

// Money received settles what is owed to the company, money paid what it owes.
template <class Item>
bool settled_by(const Item& item, const BankEntry& e) {
  return item.debit_balance == (e.credit_debit == CreditDebit::Credit);
}

}  // namespace

// The account of the invoice replaces the one found earlier, even a rule's, because the payment
// must be booked where the invoice stands open. The confidence can only go up.
void MatchContext::settle(BankEntry& e, const HeldItem& item, std::string reason, float confidence) const {
  e.matched_account_id = item_accounts_[item.account];
  e.matched_invoice_ref = item.invoice_ref;
  e.match_open_item_reason = std::move(reason);
  raise(e.match_confidence, confidence);
}

// The one account all the items stand on, none when they differ.
std::optional<std::string> MatchContext::common_account(const std::vector<const HeldItem*>& items) const {
  if (items.empty()) return std::nullopt;
  for (const HeldItem* item : items) {
    // Comparing the numbers is enough, as item_account gives every account id exactly one.
    if (item->account != items.front()->account) return std::nullopt;
  }
  return item_accounts_[items.front()->account];
}

void MatchContext::match_open_item(BankEntry& e) const {
  // One cent. Amounts count as equal when they differ by less than that, so 100.00 and 100.01 do
  // not match.
  const core::Decimal tolerance = core::Decimal::from_scaled(1, 2);
  if (!e.matched_relation_id) return;
  const auto found = open_items_.find(*e.matched_relation_id);
  if (found == open_items_.end()) return;
  const auto& candidates = found->second;
  const std::string description_lower = core::unicode_lower(e.description);
  // Items paid down to nothing, or below it, are no longer offered, and neither are those on the
  // wrong side for this line.
  const auto offered = [&](const HeldItem& item) { return item.open_amount >= tolerance && settled_by(item, e); };
  std::vector<const HeldItem*> named;
  for (const auto& item : candidates) {
    if (offered(item) && contains_token(description_lower, item.ref_lower)) named.push_back(&item);
  }
  // A single named invoice is taken without comparing amounts, so a part payment of 40.00 on an
  // invoice of 100.00 finds it as well.
  if (named.size() == 1) {
    settle(e, *named.front(), fmt::format("Factuur {} in omschrijving", named.front()->invoice_ref),
           kInvoiceNamedConfidence);
    return;
  }
  const core::Decimal amount = e.amount.abs();
  std::vector<const HeldItem*> same;
  for (const auto& item : candidates) {
    if (offered(item) && (item.open_amount - amount).abs() < tolerance) same.push_back(&item);
  }
  if (same.size() == 1) {
    settle(e, *same.front(), fmt::format("Exacte bedrag-match op factuur {}", same.front()->invoice_ref),
           kInvoiceAmountConfidence);
    return;
  }
  // Several invoices named, on one account, that make the amount exactly:
  // the booking's split lines must balance to the cent.
  if (named.size() > 1) {
    // Compared exactly, without the tolerance used above: invoices of 60.50 and 39.50 fit a line
    // of 100.00 but not one of 99.99.
    core::Decimal sum;
    for (const HeldItem* item : named) sum += item->open_amount;
    const auto account = common_account(named);
    if (account && sum == amount) {
      std::string refs;
      for (const HeldItem* item : named) {
        if (!refs.empty()) refs += ", ";
        refs += item->invoice_ref;
        // Each invoice is settled for its full open amount. matched_invoice_ref is not set here,
        // as it holds a single invoice. Splits are appended, so matching the same line again would
        // list them twice.
        e.matched_splits.push_back({item->invoice_ref, item->open_amount});
      }
      e.matched_account_id = *account;
      e.match_open_item_reason = fmt::format("Facturen {} in omschrijving", refs);
      raise(e.match_confidence, kInvoiceNamedConfidence);
      return;
    }
  }
  if (same.size() > 1) {
    // One of them is paid: which one is the user's choice, the account is
    // theirs already when they share one.
    if (const auto account = common_account(same)) e.matched_account_id = *account;
    // The confidence is not raised and no invoice is set; the reason tells the user that a choice
    // is needed.
    e.match_open_item_reason =
        fmt::format("Meerdere openstaande posten met bedrag {} — handmatig kiezen", amount.to_string());
  }
}

// Matches one line and at once counts its payment off, so later lines see what is left. After a
// line pays an invoice of 100.00 in full, a second line naming it no longer finds it open. Lines
// must therefore come one by one, in the order in which they should claim invoices.
void MatchContext::settle_open_item(BankEntry& e) {
  match_open_item(e);
  if (!e.matched_relation_id || !e.matched_account_id) return;
  if (e.matched_invoice_ref) take_off(*e.matched_relation_id, *e.matched_account_id, *e.matched_invoice_ref, e.amount.abs());
  for (const auto& split : e.matched_splits) {
    take_off(*e.matched_relation_id, *e.matched_account_id, split.invoice_ref, split.amount);
  }
}

void MatchContext::take_off(const std::string& relation_id, const std::string& account_id,
                            const std::string& invoice_ref, const core::Decimal& amount) {
  const auto found = open_items_.find(relation_id);
  if (found == open_items_.end()) return;
  for (auto& item : found->second) {
    // The account is compared too, since one reference may stand on several accounts of the
    // relation. Only the first such item is lowered, and when none fits nothing changes.
    if (item.invoice_ref == invoice_ref && item_accounts_[item.account] == account_id) {
      // May go below zero: 120.00 paid on 100.00 leaves -20.00, which match_open_item then no
      // longer offers.
      item.open_amount -= amount;
      return;
    }
  }
}

}  // namespace morvinta::bank
