#pragma once
// The three statement readers. Each reads a whole file or fails with one
// ApiError::import_error whose text quotes the offending input; no partial
// result. They keep no state and leave the matcher's fields empty.
#include <optional>
#include <string>
#include <string_view>

#include "modules/bank/statement.hpp"

namespace morvinta::bank {

// ISO 20022 CAMT.053 (any camt.053.001.* version, or no namespace at all).
// `today` is the to_date of a statement without entries.
BankStatementFile parse_camt053_statement(std::string_view bytes, const core::Date& today);

// SWIFT MT940. REQUIRES: valid UTF-8.
BankStatementFile parse_mt940_statement(std::string_view text);

// The column layout of a bank's CSV export.
struct CsvProfile {
  char delimiter = ',';
  bool has_header = true;
  std::size_t date_column = 0;
  std::string date_format = "%Y-%m-%d";
  std::size_t amount_column = 1;
  std::size_t description_column = 2;
  std::optional<std::size_t> counterparty_name_column = 3;
  std::optional<std::size_t> counterparty_iban_column = 4;
  std::optional<std::size_t> reference_column;
  bool amount_is_signed = true;
  std::optional<std::size_t> credit_debit_column;
};

// The layout used when no stored profile applies.
CsvProfile default_csv_profile();

// REQUIRES: valid UTF-8.
BankStatementFile parse_csv_bank_statement(std::string_view text, const CsvProfile& profile,
                                           const std::string& account_iban);

}  // namespace morvinta::bank
