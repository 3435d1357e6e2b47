#pragma once
// The plain enumerations of request bodies, with their exact variant texts
// in declaration order (the order their refusals list them in). Each is read
// from a string or from the one-key object {"Name": null}.
#include <string_view>

#include "http/records/field.hpp"
#include "core/bookkeeping.hpp"

namespace morvinta::http::records {

// The bookkeeping core's own enumerations.
using core::AccountType;
using core::DebitCredit;
using core::JournalType;

// Those of custom report definitions.
enum class Measure { DebitMinusCredit, CreditMinusDebit, DebitTotal, CreditTotal, LineCount };
enum class SortKey { Label, Total, Code };
enum class SortDirection { Asc, Desc };

template <>
struct EnumSpec<JournalType> {
  static constexpr std::string_view name = "JournalType";
  static constexpr EnumName<JournalType> variants[] = {
      {JournalType::Opening, "Opening"}, {JournalType::Purchase, "Purchase"}, {JournalType::Sales, "Sales"},
      {JournalType::Bank, "Bank"},       {JournalType::Cash, "Cash"},         {JournalType::Memorial, "Memorial"},
  };
};

template <>
struct EnumSpec<DebitCredit> {
  static constexpr std::string_view name = "DebitCredit";
  static constexpr EnumName<DebitCredit> variants[] = {{DebitCredit::Debit, "Debit"}, {DebitCredit::Credit, "Credit"}};
};

template <>
struct EnumSpec<AccountType> {
  static constexpr std::string_view name = "AccountType";
  static constexpr EnumName<AccountType> variants[] = {{AccountType::Balance, "Balance"},
                                                       {AccountType::ProfitLoss, "ProfitLoss"}};
};

template <>
struct EnumSpec<Measure> {
  static constexpr std::string_view name = "Measure";
  static constexpr EnumName<Measure> variants[] = {
      {Measure::DebitMinusCredit, "debit_minus_credit"},
      {Measure::CreditMinusDebit, "credit_minus_debit"},
      {Measure::DebitTotal, "debit_total"},
      {Measure::CreditTotal, "credit_total"},
      {Measure::LineCount, "line_count"},
  };
};

template <>
struct EnumSpec<SortKey> {
  static constexpr std::string_view name = "SortKey";
  static constexpr EnumName<SortKey> variants[] = {
      {SortKey::Label, "label"}, {SortKey::Total, "total"}, {SortKey::Code, "code"}};
};

template <>
struct EnumSpec<SortDirection> {
  static constexpr std::string_view name = "SortDirection";
  static constexpr EnumName<SortDirection> variants[] = {{SortDirection::Asc, "asc"}, {SortDirection::Desc, "desc"}};
};

}  // namespace morvinta::http::records
