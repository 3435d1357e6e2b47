// The pure rules of the annual report: straight-line depreciation and the
// choice among account suggestion rules.
#include <gtest/gtest.h>

#include "modules/annual_report/classification.hpp"
#include "modules/annual_report/depreciation.hpp"

namespace morvinta::annual_report {
namespace {

using core::Date;
using core::Decimal;

// Amounts are kept as text because the checks compare the printed form, scale included: "0" and
// "0.00" are different expectations. An empty `disposed` stands for an asset still held.
struct DepreciationCase {
  const char* name;
  const char* price;
  const char* residual;
  Date bought;
  std::optional<Date> disposed;
  const char* method;
  std::int64_t years;
  std::int32_t fiscal_year;
  const char* this_year;
  const char* accumulated;
  const char* book_value;
  // The purchase month counts whole: bought on 10 July 2024 gives 6 months in 2024. Years after
  // full depreciation still expect 12.
  std::int64_t months;
  // Expected true once the accumulated amount reaches price less residual, so a residual equal to
  // the price is full at zero depreciation.
  bool full;
};

// The result is dereferenced unchecked, so pass real calendar dates only.
Date d(int y, unsigned m, unsigned day) { return *Date::from_ymd(y, m, day); }

// The cases pin the rounding order. For 1000.00 over 3 years the yearly amount is first rounded to
// 333.33; half of it, 166.665, is a tie and goes to the even cent, 166.66, where an unrounded year
// would give 166.67. After 2026 the total is 833.32, so 2027 takes the remaining 166.68 and ends
// at exactly 1000.00.
TEST(LinearDepreciation, WorkedCases) {
  // Disposal traced: 2400.00 over 5 years is 480.00 a year. April to December 2023 gives 360.00,
  // 2024 gives 480.00 and January to June 2025 gives 240.00, together 1080.00; 2026 adds nothing.
  const DepreciationCase cases[] = {
      {"before purchase", "1000.00", "0", d(2024, 7, 10), {}, "linear", 3, 2023, "0", "0", "1000.00", 0, false},
      {"half first year, tie to even", "1000.00", "0", d(2024, 7, 10), {}, "linear", 3, 2024, "166.66", "166.66",
       "833.34", 6, false},
      {"full year", "1000.00", "0", d(2024, 7, 10), {}, "linear", 3, 2025, "333.33", "499.99", "500.01", 12, false},
      {"last year takes what is left", "1000.00", "0", d(2024, 7, 10), {}, "linear", 3, 2027, "166.68", "1000.00",
       "0.00", 12, true},
      {"after full depreciation", "1000.00", "0", d(2024, 7, 10), {}, "linear", 3, 2028, "0.00", "1000.00", "0.00",
       12, true},
      {"far year stops at full", "1000.00", "0", d(2024, 7, 10), {}, "linear", 3, 9999, "0.00", "1000.00", "0.00", 12,
       true},
      {"small amount", "7.50", "0", d(2024, 12, 1), {}, "linear", 5, 2024, "0.12", "0.12", "7.38", 1, false},
      {"small amount next year", "7.50", "0", d(2024, 12, 1), {}, "linear", 5, 2025, "1.50", "1.62", "5.88", 12, false},
      {"disposal year", "2400.00", "0", d(2023, 4, 15), d(2025, 6, 30), "linear", 5, 2025, "240.00", "1080.00",
       "1320.00", 6, false},
      {"after disposal", "2400.00", "0", d(2023, 4, 15), d(2025, 6, 30), "linear", 5, 2026, "0", "1080.00", "1320.00",
       0, false},
      {"residual value", "5000.00", "1000.00", d(2024, 1, 5), {}, "linear", 4, 2027, "1000.00", "4000.00", "1000.00",
       12, true},
      {"residual at price", "500.00", "500.00", d(2024, 1, 5), {}, "linear", 4, 2024, "0", "0", "500.00", 0, true},
      {"method none", "500.00", "0", d(2024, 1, 5), {}, "none", 4, 2024, "0", "0", "500.00", 0, false},
      {"method in capitals", "500.00", "0", d(2024, 1, 5), {}, "Linear", 4, 2024, "0", "0", "500.00", 0, false},
      {"disposed in purchase month", "1200.00", "0", d(2024, 3, 1), d(2024, 3, 31), "linear", 1, 2024, "100.00",
       "100.00", "1100.00", 1, false},
      {"disposed before purchase month", "1200.00", "0", d(2024, 3, 1), d(2024, 2, 1), "linear", 1, 2024, "0", "0",
       "1200.00", 0, false},
  };
  for (const auto& c : cases) {
    const auto r = compute_linear_depreciation(Decimal::parse(c.price), Decimal::parse(c.residual), c.bought,
                                               c.disposed, c.method, c.years, c.fiscal_year);
    EXPECT_EQ(r.depreciation_this_year.to_string(), c.this_year) << c.name;
    EXPECT_EQ(r.accumulated_depreciation.to_string(), c.accumulated) << c.name;
    EXPECT_EQ(r.book_value_end_of_year.to_string(), c.book_value) << c.name;
    EXPECT_EQ(r.months_in_year, c.months) << c.name;
    EXPECT_EQ(r.fully_depreciated, c.full) << c.name;
  }
}

// Rules that fit are ranked by prefix length, then company before global, then priority, then
// position in the list. A lower key counts only when the ones before it are equal: prefix "40"
// with priority 0 beats "4" with 900.
TEST(SuggestionRuleChoice, KeyOrderAndTies) {
  const auto rule = [](std::string prefix, std::string type, std::string label, std::string scope, std::int64_t prio) {
    return SuggestionRule{std::move(prefix), std::move(type), std::move(label), std::move(scope), prio};
  };
  struct Case {
    const char* name;
    std::vector<SuggestionRule> rules;
    const char* code;
    const char* type;
    const char* chosen;  // section label, "" for none
  };
  const Case cases[] = {
      {"longer prefix wins over priority",
       {rule("4", "any", "short", "company", 900), rule("40", "any", "long", "global", 0)}, "4000", "ProfitLoss",
       "long"},
      {"company beats global at equal length",
       {rule("40", "any", "company", "company", 0), rule("40", "any", "global", "global", 50)}, "4000", "ProfitLoss",
       "company"},
      {"higher priority within a scope",
       {rule("40", "any", "high", "global", 9), rule("40", "any", "low", "global", 1)}, "4000", "ProfitLoss", "high"},
      {"full tie: the later rule",
       {rule("40", "any", "first", "global", 1), rule("40", "any", "second", "global", 1)}, "4000", "ProfitLoss",
       "second"},
      {"type must fit", {rule("40", "Balance", "balance", "global", 1)}, "4000", "ProfitLoss", ""},
      {"type compared exactly", {rule("40", "ANY", "caps", "global", 1)}, "4000", "ProfitLoss", ""},
      {"empty prefix fits all", {rule("", "any", "all", "global", 0)}, "9", "Balance", "all"},
      {"prefix longer than the code", {rule("40000", "any", "long", "global", 0)}, "4000", "ProfitLoss", ""},
      {"no rules", {}, "4000", "ProfitLoss", ""},
  };
  for (const auto& c : cases) {
    // A null result means that no rule fits. It is mapped to "" below, which is unambiguous
    // because none of the rules in the table has an empty label.
    const auto* chosen = match_suggestion_rule(c.rules, c.code, c.type);
    EXPECT_EQ(chosen == nullptr ? std::string() : chosen->section_label, c.chosen) << c.name;
  }
}

}  // namespace
}  // namespace morvinta::annual_report
