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

// Hands out one record at a time, so that a large file is never held as
// fields all at once.
class CsvRecords {
 public:
  CsvRecords(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }

  // REQUIRES: `record` is the one given to the previous call (its fields are reused).
  bool next(CsvRecord& record) {
    if (i_ >= text_.size()) return false;
    record.line = line_;
    std::size_t used = 0;
    const auto field = [&]() -> std::string& {
      if (used == record.fields.size()) record.fields.emplace_back();
      std::string& f = record.fields[used];
      f.clear();
      return f;
    };
    std::string* current = &field();
    bool quoted = false;
    bool at_field_start = true;
    while (true) {
      if (i_ >= text_.size()) {
        ++used;
        break;
      }
      const char c = text_[i_];
      if (quoted) {
        if (c == '"') {
          if (i_ + 1 < text_.size() && text_[i_ + 1] == '"') {
            *current += '"';
            i_ += 2;
          } else {
            quoted = false;
            ++i_;
          }
        } else {
          if (c == '\n') ++line_;
          *current += c;
          ++i_;
        }
        continue;
      }
      if (c == '"' && at_field_start) {
        quoted = true;
        at_field_start = false;
        ++i_;
      } else if (c == delimiter_) {
        ++used;
        current = &field();
        at_field_start = true;
        ++i_;
      } else if (c == '\n' || (c == '\r' && i_ + 1 < text_.size() && text_[i_ + 1] == '\n')) {
        ++used;
        i_ += c == '\r' ? 2 : 1;
        ++line_;
        break;
      } else {
        // Blanks before an opening quote do not make the field unquoted.
        if (c != ' ' && c != '\t') at_field_start = false;
        *current += c;
        ++i_;
      }
    }
    record.fields.resize(used);
    return true;
  }

 private:
  std::string_view text_;
  char delimiter_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
};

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

StatementHeads read_csv_bank_statement(std::string_view text, const CsvProfile& profile,
                                       const std::string& account_iban, StatementSink& sink) {
  BankStatement s;
  s.account_iban = account_iban;
  CsvRecords records(text, profile.delimiter);
  CsvRecord r;
  bool header_pending = profile.has_header;
  std::size_t lines = 0;
  while (records.next(r)) {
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
    if (lines++ == 0) s.from_date = e.date;
    s.to_date = e.date;
    sink.line(0, s.account_iban, std::move(e));
  }
  StatementHeads out;
  out.file.source_format = SourceFormat::Csv;
  out.file.statements.push_back(std::move(s));
  out.runs.push_back(lines > 0 ? std::optional<std::size_t>(0) : std::nullopt);
  return out;
}

BankStatementFile parse_csv_bank_statement(std::string_view text, const CsvProfile& profile,
                                           const std::string& account_iban) {
  CollectingSink sink;
  auto heads = read_csv_bank_statement(text, profile, account_iban, sink);
  return sink.finish(std::move(heads));
}

}  // namespace morvinta::bank
