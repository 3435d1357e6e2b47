/*
 * Converts the bookkeeping enumerations to and from their text names and checks period numbers
 * before narrowing them. Each enumeration has one table, which both directions search through
 * from_names and name_of, so a name cannot differ between writing and reading.
 */
#include "core/bookkeeping.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/api_error.hpp"

namespace morvinta::core {

namespace {

// The match is exact, case included: "debit" gives none where "Debit" gives a value.
template <class E, std::size_t N>
std::optional<E> from_names(std::string_view text, const std::array<std::pair<E, std::string_view>, N>& names) {
  for (const auto& [value, name] : names) {
    if (name == text) return value;
  }
  return std::nullopt;
}

template <class E, std::size_t N>
std::string_view name_of(E value, const std::array<std::pair<E, std::string_view>, N>& names) {
  for (const auto& [v, name] : names) {
    if (v == value) return name;
  }
  // A value missing from its table gives an empty text, not an error.
  return {};
}

// The stated size must equal the number of rows. A larger one would still compile and add rows
// with an empty name, and from_names would then accept an empty text as the enumerator with value
// 0.
constexpr std::array<std::pair<DebitCredit, std::string_view>, 2> kSides{{
    {DebitCredit::Debit, "Debit"},
    {DebitCredit::Credit, "Credit"},
}};
constexpr std::array<std::pair<JournalType, std::string_view>, 6> kJournalTypes{{
    {JournalType::Opening, "Opening"},
    {JournalType::Purchase, "Purchase"},
    {JournalType::Sales, "Sales"},
    {JournalType::Bank, "Bank"},
    {JournalType::Cash, "Cash"},
    {JournalType::Memorial, "Memorial"},
}};
constexpr std::array<std::pair<AccountType, std::string_view>, 2> kAccountTypes{{
    {AccountType::Balance, "Balance"},
    {AccountType::ProfitLoss, "ProfitLoss"},
}};
constexpr std::array<std::pair<PeriodStatus, std::string_view>, 2> kStatuses{{
    {PeriodStatus::Open, "Open"},
    {PeriodStatus::Closed, "Closed"},
}};

}  // namespace

std::string_view to_text(DebitCredit value) noexcept { return name_of(value, kSides); }
std::string_view to_text(JournalType value) noexcept { return name_of(value, kJournalTypes); }
std::string_view to_text(AccountType value) noexcept { return name_of(value, kAccountTypes); }
std::string_view to_text(PeriodStatus value) noexcept { return name_of(value, kStatuses); }

std::optional<DebitCredit> debit_credit_from_text(std::string_view text) noexcept { return from_names(text, kSides); }
std::optional<JournalType> journal_type_from_text(std::string_view text) noexcept {
  return from_names(text, kJournalTypes);
}
std::optional<AccountType> account_type_from_text(std::string_view text) noexcept {
  return from_names(text, kAccountTypes);
}
std::optional<PeriodStatus> period_status_from_text(std::string_view text) noexcept {
  return from_names(text, kStatuses);
}

std::uint8_t checked_period_number(std::int64_t value) {
  // Checked while still 64 bits wide: the cast alone would turn 256 into 0 and -1 into 255. Period
  // 0 is allowed, as openings are booked there.
  if (value < 0 || value > 255) {
    throw ApiError::validation(fmt::format("Invalid period_number: {} (must be 0 to 255)", value));
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace morvinta::core
