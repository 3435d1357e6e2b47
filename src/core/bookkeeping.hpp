#pragma once
// The records of the bookkeeping core: bookings with their lines, journals,
// ledger accounts, relations, VAT codes and fiscal periods. They are plain
// values; the repositories read and write them, the services check them and
// the request records carry them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::core {

// Each enumeration is stored and sent as its variant's name, compared
// case-sensitively.
enum class DebitCredit { Debit, Credit };
enum class JournalType { Opening, Purchase, Sales, Bank, Cash, Memorial };
enum class AccountType { Balance, ProfitLoss };
enum class PeriodStatus { Open, Closed };

std::string_view to_text(DebitCredit value) noexcept;
std::string_view to_text(JournalType value) noexcept;
std::string_view to_text(AccountType value) noexcept;
std::string_view to_text(PeriodStatus value) noexcept;

// None for any text other than a variant's exact name.
std::optional<DebitCredit> debit_credit_from_text(std::string_view text) noexcept;
std::optional<JournalType> journal_type_from_text(std::string_view text) noexcept;
std::optional<AccountType> account_type_from_text(std::string_view text) noexcept;
std::optional<PeriodStatus> period_status_from_text(std::string_view text) noexcept;

// A period number travels as an unsigned byte; a wider number is refused
// rather than cut to its low bits, which would silently name another period.
// Throws ApiError::Validation "Invalid period_number: N (must be 0 to 255)".
std::uint8_t checked_period_number(std::int64_t value);

struct VatCode {
  std::string company_id{};
  std::string id{};
  std::string description{};
  Decimal rate{};  // a percentage: 21 means 21 %
  std::optional<std::string> to_pay_account_id{};
  std::optional<std::string> to_claim_account_id{};

  friend bool operator==(const VatCode&, const VatCode&) = default;
};

struct Journal {
  std::string company_id{};
  std::string id{};
  std::string description{};
  JournalType journal_type = JournalType::Memorial;

  friend bool operator==(const Journal&, const Journal&) = default;
};

struct TransactionLine {
  std::int64_t line_nr = 0;
  std::string account_id{};
  std::optional<std::string> doc_ref{};
  Date effective_date{};
  std::string description{};
  Decimal amount{};  // never negative; the side is debit_credit
  DebitCredit debit_credit = DebitCredit::Debit;
  std::optional<std::string> relation_id{};
  std::optional<std::string> invoice_ref{};
  std::optional<Decimal> base_amount{};  // in the base currency, frozen at posting

  friend bool operator==(const TransactionLine&, const TransactionLine&) = default;
};

// A booking.
struct Transaction {
  std::string company_id{};
  std::int64_t id = 0;  // drawn from the company's sequence when inserted
  std::string journal_id{};
  std::string description{};
  std::uint8_t period_number = 0;
  std::int32_t fiscal_year = 0;
  Date date{};
  std::vector<TransactionLine> lines{};  // in line_nr order when read
  std::optional<std::string> currency{};  // absent means euro
  std::optional<Decimal> exchange_rate{};
  std::optional<std::int64_t> reverses_id{};

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

struct LedgerAccount {
  std::string company_id{};
  std::string id{};
  std::string description{};
  AccountType account_type = AccountType::Balance;
  std::optional<std::string> category{};
  std::optional<std::string> rgs_code{};

  friend bool operator==(const LedgerAccount&, const LedgerAccount&) = default;
};

struct Address {
  std::string street{};
  std::string city{};
  std::string postal_code{};
  std::string country{};

  friend bool operator==(const Address&, const Address&) = default;
};

struct BankAccount {
  std::string account_nr{};
  std::optional<std::string> bank_id{};

  friend bool operator==(const BankAccount&, const BankAccount&) = default;
};

// A customer or supplier.
struct Relation {
  std::string company_id{};
  std::string id{};
  std::string name{};
  std::optional<std::string> contact{};
  std::optional<std::string> telephone{};
  std::optional<std::string> fax{};
  std::optional<std::string> email{};
  std::optional<std::string> website{};
  std::optional<std::string> commerce_nr{};
  std::string tax_registration_country = "NL";
  std::optional<std::string> tax_ident{};
  Address street_address{"", "", "", "NL"};
  std::optional<Address> postal_address{};
  std::vector<BankAccount> bank_accounts{};

  friend bool operator==(const Relation&, const Relation&) = default;
};

struct FiscalPeriod {
  std::string company_id{};
  std::int32_t fiscal_year = 0;
  std::uint8_t period_number = 0;
  std::string description{};
  Date start_date{};
  Date end_date{};  // inclusive
  PeriodStatus status = PeriodStatus::Open;

  friend bool operator==(const FiscalPeriod&, const FiscalPeriod&) = default;
};

}  // namespace morvinta::core
