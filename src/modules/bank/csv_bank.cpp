// Bank CSV exports read through a profile that names the columns. Fields
// follow RFC 4180 (quotes around a field may hold the delimiter, doubled
// quotes and line breaks); lines lose only a byte-order mark and their CR.
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "modules/bank/readers.hpp"

namespace morvinta::bank {

namespace {

using core::ApiError;

struct CsvRecord {
  std::size_t line = 0;  // the line it begins on, counted from 1
  std::vector<std::string> fields;
};

std::vector<CsvRecord> split_records(std::string_view text, char delimiter) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvRecord> out;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    CsvRecord record{line, {}};
    std::string field;
    bool quoted = false;
    bool at_field_start = true;
    bool done = false;
    while (!done) {
      if (i >= text.size()) {
        record.fields.push_back(std::move(field));
        break;
      }
      const char c = text[i];
      if (quoted) {
        if (c == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
          } else {
            quoted = false;
            ++i;
          }
        } else {
          if (c == '\n') ++line;
          field += c;
          ++i;
        }
        continue;
      }
      if (c == '"' && at_field_start) {
        quoted = true;
        at_field_start = false;
        ++i;
      } else if (c == delimiter) {
        record.fields.push_back(std::move(field));
        field.clear();
        at_field_start = true;
        ++i;
      } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
        record.fields.push_back(std::move(field));
        i += c == '\r' ? 2 : 1;
        ++line;
        done = true;
      } else {
        // Blanks before an opening quote do not make the field unquoted.
        if (c != ' ' && c != '\t') at_field_start = false;
        field += c;
        ++i;
      }
    }
    out.push_back(std::move(record));
  }
  return out;
}

bool blank(const CsvRecord& r) {
  for (const auto& f : r.fields) {
    if (!core::trim_ascii(f).empty()) return false;
  }
  return true;
}

std::optional<CreditDebit> indicator_side(const std::string& value) {
  const std::string v = core::unicode_lower(core::trim_ascii(value));
  if (v == "d" || v == "debet" || v == "debit" || v == "af") return CreditDebit::Debit;
  if (v == "c" || v == "credit" || v == "bij") return CreditDebit::Credit;
  return std::nullopt;
}

}  // namespace

CsvProfile default_csv_profile() { return CsvProfile{}; }

BankStatementFile parse_csv_bank_statement(std::string_view text, const CsvProfile& profile,
                                           const std::string& account_iban) {
  BankStatement s;
  s.account_iban = account_iban;
  auto records = split_records(text, profile.delimiter);
  bool header_pending = profile.has_header;
  for (const auto& r : records) {
    if (header_pending) {
      header_pending = false;
      continue;
    }
    if (blank(r)) continue;
    const std::size_t n = r.line;
    auto required = [&](std::size_t column) -> std::string {
      if (column >= r.fields.size()) throw ApiError::import_error(fmt::format("Line {}: column {} not found", n, column));
      return core::trim_ascii(r.fields[column]);
    };
    auto optional = [&](const std::optional<std::size_t>& column) -> std::optional<std::string> {
      if (!column || *column >= r.fields.size()) return std::nullopt;
      std::string value = core::trim_ascii(r.fields[*column]);
      if (value.empty()) return std::nullopt;
      return value;
    };
    BankEntry e;
    const std::string date_text = required(profile.date_column);
    try {
      e.date = core::Date::parse(date_text, profile.date_format);
    } catch (const core::DateError& ex) {
      throw ApiError::import_error(fmt::format("Line {}: invalid date '{}': {}", n, date_text, ex.what()));
    }
    std::string amount_text = required(profile.amount_column);
    for (char& c : amount_text) {
      if (c == ',') c = '.';
    }
    core::Decimal amount;
    try {
      amount = core::Decimal::parse(amount_text);
    } catch (const std::exception& ex) {
      throw ApiError::import_error(fmt::format("Line {}: invalid amount '{}': {}", n, amount_text, ex.what()));
    }
    if (profile.amount_is_signed || !profile.credit_debit_column) {
      e.credit_debit = amount.is_negative() ? CreditDebit::Debit : CreditDebit::Credit;
    } else {
      const std::string indicator = required(*profile.credit_debit_column);
      const auto side = indicator_side(indicator);
      if (!side) {
        throw ApiError::import_error(fmt::format("Line {}: invalid credit/debit indicator '{}'", n, indicator));
      }
      e.credit_debit = *side;
    }
    e.amount = amount.abs();
    e.description = required(profile.description_column);
    e.counterparty_name = optional(profile.counterparty_name_column);
    e.counterparty_iban = optional(profile.counterparty_iban_column);
    e.reference = optional(profile.reference_column);
    s.entries.push_back(std::move(e));
  }
  if (!s.entries.empty()) {
    s.from_date = s.entries.front().date;
    s.to_date = s.entries.back().date;
  }
  BankStatementFile out;
  out.source_format = SourceFormat::Csv;
  out.statements.push_back(std::move(s));
  return out;
}

}  // namespace morvinta::bank
