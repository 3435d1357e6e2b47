/*
 * Checks small conversions that other code relies on: enums to and from their stored names, the
 * range of a period number, SHA-256 as hex, and changing case beyond ASCII. Each test calls free
 * functions with fixed input and shares no state with the others.
 */
#include <gtest/gtest.h>

#include "core/api_error.hpp"
#include "core/bookkeeping.hpp"
#include "core/digest.hpp"
#include "core/unicode_case.hpp"

namespace morvinta::core {
namespace {

// Each name is tried in both directions, so a variant that is written under one name and read
// under another fails. Refused texts must give nullopt rather than a default value.
template <class E>
void expect_names(std::optional<E> (*from_text)(std::string_view), const std::vector<std::pair<E, std::string>>& names,
                  const std::vector<std::string>& refused) {
  for (const auto& [value, name] : names) {
    EXPECT_EQ(to_text(value), name);
    EXPECT_EQ(from_text(name), value) << name;
  }
  for (const auto& text : refused) EXPECT_EQ(from_text(text), std::nullopt) << text;
}

TEST(BookkeepingEnums, StoredAsTheVariantNameExactly) {
  expect_names<DebitCredit>(debit_credit_from_text, {{DebitCredit::Debit, "Debit"}, {DebitCredit::Credit, "Credit"}},
                            {"debit", "DEBIT", " Debit", ""});
  expect_names<JournalType>(journal_type_from_text,
                            {{JournalType::Opening, "Opening"},
                             {JournalType::Purchase, "Purchase"},
                             {JournalType::Sales, "Sales"},
                             {JournalType::Bank, "Bank"},
                             {JournalType::Cash, "Cash"},
                             {JournalType::Memorial, "Memorial"}},
                            {"memorial", "Memoriaal"});
  expect_names<AccountType>(account_type_from_text,
                            {{AccountType::Balance, "Balance"}, {AccountType::ProfitLoss, "ProfitLoss"}},
                            {"Profitloss", "Asset"});
  expect_names<PeriodStatus>(period_status_from_text, {{PeriodStatus::Open, "Open"}, {PeriodStatus::Closed, "Closed"}},
                             {"closed", "Locked"});
}

// Cut down to one byte, 256 would become 0, 300 would become 44, -1 would become 255 and
// 4294967297 would become 1. Those are all accepted numbers, so the check has to come before any
// narrowing.
TEST(PeriodNumber, OutOfByteRangeIsRefusedNotTruncated) {
  for (const std::int64_t ok : {0, 1, 12, 255}) EXPECT_EQ(checked_period_number(ok), ok);
  for (const std::int64_t bad : {256LL, 300LL, -1LL, 4294967297LL}) {
    try {
      checked_period_number(bad);
      // Without this line, a call that throws nothing would pass unnoticed.
      ADD_FAILURE() << bad << " was accepted";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.kind(), ApiErrorKind::Validation);
      EXPECT_EQ(e.text(), "Invalid period_number: " + std::to_string(bad) + " (must be 0 to 255)");
    }
  }
}

TEST(Digest, Sha256Hex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The characters @ [ ` { are the direct neighbours of A, Z, a and z in ASCII and must stay
// unchanged. ß becomes SS, so mapping one letter to one letter is not enough.
TEST(UnicodeLower, AnyScript) {
  EXPECT_EQ(unicode_lower("INV-1 ÄÖ Ω"), "inv-1 äö ω");
  EXPECT_EQ(unicode_lower("already"), "already");
  EXPECT_EQ(unicode_lower("Factuur F-1@[Z]"), "factuur f-1@[z]");
  EXPECT_EQ(unicode_upper("straße f-1"), "STRASSE F-1");
  EXPECT_EQ(unicode_upper("Factuur f-1@`z{"), "FACTUUR F-1@`Z{");
}

}  // namespace
}  // namespace morvinta::core
