#pragma once
// The built-in tables that place ledger accounts in report sections: RGS
// code prefixes, Dutch keywords in account descriptions, the first digit of
// the account code; and the choice among the account suggestion rules.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvinta::annual_report {

struct LabelRow {
  std::string_view key;    // an RGS prefix or a first character
  std::string_view label;  // the section label it proposes
};

extern const std::array<LabelRow, 23> RGS_PREFIX_SECTIONS;
extern const std::array<LabelRow, 10> ACCOUNT_DIGIT_SECTIONS;

struct KeywordCategory {
  std::string_view label;
  std::vector<std::string_view> keywords;  // lower case, in the order they are tried
};
const std::vector<KeywordCategory>& section_keyword_table();

// The label of the longest RGS prefix the code starts with (byte for byte,
// case-sensitive; the earlier row on equal length).
std::optional<std::string_view> rgs_section_label(std::string_view rgs_code);

struct KeywordMatch {
  std::string_view label;
  std::string_view keyword;
};
// The first category with a keyword inside the lower-cased description, and
// the first of its keywords found there.
std::optional<KeywordMatch> keyword_category(std::string_view lowered_description);

// The label for the first character of the account code.
std::optional<std::string_view> digit_section_label(std::string_view account_code);

// The kind of ledger account a section of this parent holds: "Balance" for
// balance_*, "ProfitLoss" for pl_*.
std::string_view account_kind_of_parent(std::string_view parent);

struct SuggestionRule {
  std::string prefix;
  std::string account_type;
  std::string section_label;
  std::string scope;
  std::int64_t priority = 0;
};

// The rule that fits the account best: its prefix starts the code and its
// type is "any" or the account's; longest prefix first, then a company
// rule, then the higher priority; on a full tie the later rule.
const SuggestionRule* match_suggestion_rule(const std::vector<SuggestionRule>& rules, std::string_view account_code,
                                            std::string_view account_type);

}  // namespace morvinta::annual_report
