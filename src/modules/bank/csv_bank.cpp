// Bank CSV exports read through a profile that names the columns. Fields
// follow RFC 4180 (quotes around a field may hold the delimiter, doubled
// quotes and line breaks); a line ends at CR LF, LF or CR alone.
// Everything but the byte-order marks that begin joined exports is read.
#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "modules/bank/account_numbers.hpp"
#include "modules/bank/readers.hpp"

namespace morvinta::bank {

namespace {

using core::ApiError;

struct CsvRecord {
  std::size_t line = 0;  // the line it begins on, counted from 1
  std::vector<std::string> fields;
  // It begins after a byte-order mark: another export joined on.
  bool new_file = false;
  // A line end ends it (the last record of a file may have none).
  bool ended = false;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Hands out one record at a time, so that a large file is never held as
// fields all at once.
class CsvRecords {
 public:
  CsvRecords(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
    if (text_.starts_with(kByteOrderMark)) text_.remove_prefix(kByteOrderMark.size());
  }

  // REQUIRES: `record` is the one given to the previous call (its fields are reused).
  bool next(CsvRecord& record) {
    if (i_ >= text_.size()) return false;
    record.line = line_;
    record.ended = false;
    record.new_file = text_.substr(i_).starts_with(kByteOrderMark);
    if (record.new_file) i_ += kByteOrderMark.size();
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
    // Where the open quote stands, and whether its field has run over a
    // line end (which RFC 4180 allows, so long as the quote is closed).
    std::size_t quote_at = 0;
    std::size_t quote_line = 0;
    bool quote_spans_lines = false;
    while (true) {
      if (i_ >= text_.size()) {
        if (quoted) refuse_open_quote(quote_at, quote_line);
        ++used;
        break;
      }
      const char c = text_[i_];
      // A mark where no line begins hides what the text around it is.
      if (c == kByteOrderMark.front() && text_.substr(i_).starts_with(kByteOrderMark)) refuse_mark();
      if (quoted) {
        if (c == '"') {
          if (i_ + 1 < text_.size() && text_[i_ + 1] == '"') {
            *current += '"';
            i_ += 2;
          } else {
            // A quote that ends a field is followed by the field's end. After
            // a field spanning lines anything else means the quote of the
            // first line was left open and took the lines after it; on one
            // line, that the quote closed inside the field ("Factuur
            // 77;"100,00": the next field's opening quote closed this one).
            if (!field_ends_after(i_ + 1)) {
              if (quote_spans_lines) refuse_open_quote(quote_at, quote_line);
              refuse_closed_inside(quote_at, quote_line);
            }
            quoted = false;
            ++i_;
          }
        } else {
          if (c == '\n' || (c == '\r' && !(i_ + 1 < text_.size() && text_[i_ + 1] == '\n'))) {
            ++line_;
            quote_spans_lines = true;
          }
          *current += c;
          ++i_;
        }
        continue;
      }
      if (c == '"' && at_field_start) {
        quoted = true;
        at_field_start = false;
        quote_at = i_;
        quote_line = line_;
        quote_spans_lines = false;
        ++i_;
      } else if (c == delimiter_) {
        ++used;
        current = &field();
        at_field_start = true;
        ++i_;
      } else if (c == '\n' || c == '\r') {
        // CR LF, LF and CR alone (Excel's "CSV (Macintosh)") end a line alike.
        ++used;
        i_ += c == '\r' && i_ + 1 < text_.size() && text_[i_ + 1] == '\n' ? 2 : 1;
        ++line_;
        record.ended = true;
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
  // Whether only blanks stand between `at` and the field's end.
  bool field_ends_after(std::size_t at) const {
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t') && text_[at] != delimiter_) ++at;
    return at == text_.size() || text_[at] == delimiter_ || text_[at] == '\n' || text_[at] == '\r';
  }

  // The field from its quote to the end of that line is quoted.
  [[noreturn]] void refuse_open_quote(std::size_t at, std::size_t line) const {
    const std::string_view rest = text_.substr(at);
    throw ApiError::import_error(fmt::format("CSV parse error: quote not closed on line {}: {}", line,
                                             core::excerpt(rest.substr(0, rest.find_first_of("\r\n")))));
  }

  [[noreturn]] void refuse_closed_inside(std::size_t at, std::size_t line) const {
    const std::string_view rest = text_.substr(at);
    throw ApiError::import_error(
        fmt::format("CSV parse error: a quote on line {} closes before the end of its field: {}", line,
                    core::excerpt(rest.substr(0, rest.find_first_of("\r\n")))));
  }

  [[noreturn]] void refuse_mark() const {
    const std::string_view rest = text_.substr(i_ + kByteOrderMark.size());
    throw ApiError::import_error(fmt::format("CSV parse error: a byte-order mark inside line {}: {}", line_,
                                             core::excerpt(rest.substr(0, rest.find_first_of("\r\n")))));
  }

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

bool has_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A header line where the profile says there is none (the bank's export
// has one all the same): its date and amount columns hold names, words
// without a digit, where every statement line has figures.
bool is_header(const CsvRecord& r, const CsvProfile& profile) {
  const auto name_at = [&](std::size_t column) {
    if (column >= r.fields.size()) return false;
    const std::string value = core::trim_ascii(r.fields[column]);
    return !value.empty() && !has_digit(value);
  };
  return name_at(profile.date_column) && name_at(profile.amount_column);
}

// The fields a record holds, empty ones at its end not counted: a header
// ending in its delimiter, and a record that leaves out its empty last
// fields (as a spreadsheet saves it), hold as many as their columns say.
std::size_t fields_held(const CsvRecord& r) {
  std::size_t fields = r.fields.size();
  while (fields > 0 && core::trim_ascii(r.fields[fields - 1]).empty()) --fields;
  return fields;
}

// Digits in groups of three after a first group of one to three, an
// optional sign before: "1.250.000" with '.' as `separator`.
bool grouped(std::string_view integer, char separator) {
  if (!integer.empty() && (integer.front() == '-' || integer.front() == '+')) integer.remove_prefix(1);
  std::size_t group = 0;
  bool first = true;
  for (const char c : integer) {
    if (c == separator) {
      if (group == 0 || group > 3 || (!first && group != 3)) return false;
      first = false;
      group = 0;
    } else if (c >= '0' && c <= '9') {
      ++group;
    } else {
      return false;
    }
  }
  return first ? group > 0 : group == 3;
}

// An amount in plain decimal notation. Banks write "12,50", "-12.50",
// "1.250,00" and "1,250.00": when both separators are written the last one
// is the decimal separator and the other groups thousands; one written
// several times groups thousands; one written once separates the decimals.
// A text that fits none of these comes back with its commas as points, so
// that the decimal reader names the fault.
std::string plain_amount(std::string_view text) {
  const auto commas = std::count(text.begin(), text.end(), ',');
  const auto points = std::count(text.begin(), text.end(), '.');
  std::optional<char> thousands;
  if (commas > 0 && points > 0) {
    thousands = text.find_last_of(",.") == text.rfind(',') ? '.' : ',';
  } else if (commas > 1) {
    thousands = ',';
  } else if (points > 1) {
    thousands = '.';
  }
  std::string out(text);
  if (thousands) {
    const char decimal = *thousands == '.' ? ',' : '.';
    const auto at = text.find(decimal);
    const std::string_view integer = text.substr(0, at);
    if (grouped(integer, *thousands) && (at == std::string_view::npos || text.find(decimal, at + 1) == std::string_view::npos)) {
      out.erase(std::remove(out.begin(), out.end(), *thousands), out.end());
    }
  }
  for (char& c : out) {
    if (c == ',') c = '.';
  }
  return out;
}

// The column that holds the statement's own account, as the banks head it
// in their exports (ING "Rekening", Rabobank "IBAN/BBAN", Knab
// "Rekeningnummer", as written), and that the profile reads for nothing
// else. None when the header names none of these.
std::optional<std::size_t> own_account_column(const CsvRecord& header, const CsvProfile& profile) {
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    const std::string name = core::trim_ascii(header.fields[i]);
    if (name != "Rekening" && name != "IBAN/BBAN" && name != "Rekeningnummer") continue;
    for (const std::optional<std::size_t> used :
         {std::optional(profile.date_column), std::optional(profile.amount_column),
          std::optional(profile.description_column), profile.counterparty_name_column,
          profile.counterparty_iban_column, profile.reference_column, profile.credit_debit_column}) {
      if (used == i) return std::nullopt;
    }
    return i;
  }
  return std::nullopt;
}

// Whether a first line holds figures where a statement line has its date
// or its amount: it is a statement line whatever else it holds (its date
// unreadable, a field left out), never a header passed over unread.
bool holds_figures(const CsvRecord& r, const CsvProfile& profile) {
  for (const std::size_t column : {profile.date_column, profile.amount_column}) {
    if (column < r.fields.size() && has_digit(r.fields[column])) return true;
  }
  return false;
}

// Whether a first line is a statement line, whatever the profile expects:
// an amount in its amount column, which no header holds. Such a line is
// read (an export saved without its header loses no line), and refused
// naming it where its date does not read, never passed over as a header.
bool reads_as_line(const CsvRecord& r, const CsvProfile& profile) {
  if (profile.amount_column >= r.fields.size()) return false;
  return core::Decimal::try_parse(plain_amount(core::trim_ascii(r.fields[profile.amount_column]))).has_value();
}

// An export saved without the header its profile expects, whose first line
// holds an account in a column the profile reads for nothing: the header
// would say whether that is the file's own account (ING's "Rekening"), and
// without it the statement's account is not known. Refused naming the line
// rather than read as a statement of no account; the caller may name it.
void refuse_unknown_own_account(const CsvRecord& r, const CsvProfile& profile) {
  for (std::size_t c = 0; c < r.fields.size(); ++c) {
    bool used = false;
    for (const std::optional<std::size_t> column :
         {std::optional(profile.date_column), std::optional(profile.amount_column),
          std::optional(profile.description_column), profile.counterparty_name_column,
          profile.counterparty_iban_column, profile.reference_column, profile.credit_debit_column}) {
      used = used || column == c;
    }
    if (used) continue;
    const auto account = statement_account(core::trim_ascii(r.fields[c]));
    if (!account || account->size() < 15) continue;
    throw ApiError::import_error(fmt::format(
        "CSV parse error: line {} is a statement line where the export's header belongs, and holds the account {} "
        "in a column the header would name: upload the file with its header, or give its account",
        r.line, core::excerpt(*account)));
  }
}

// The first line (and its fields) of a record that lacks fields which are not the export's
// empty trailing columns, none when every record holds its fields: a record
// shorter than the longest is read only where the fields it lacks are empty
// in every other record (and are no column the header names, when it is the
// only record), and where the fields it holds are filled as the full records
// fill them (a field left out in the middle moves the rest, leaving a field
// empty that every full record fills).
std::optional<std::pair<std::size_t, std::size_t>> short_record(const std::map<std::vector<bool>, std::size_t>& shapes,
                                             std::size_t records, std::size_t header_fields) {
  std::size_t longest = 0;
  for (const auto& [filled, line] : shapes) longest = std::max(longest, filled.size());
  std::vector<bool> filled_by_all(longest, true);
  std::vector<bool> filled_by_any(longest, false);
  for (const auto& [filled, line] : shapes) {
    for (std::size_t c = 0; c < longest; ++c) {
      const bool here = c < filled.size() && filled[c];
      if (filled.size() == longest && !here) filled_by_all[c] = false;
      filled_by_any[c] = filled_by_any[c] || here;
    }
  }
  std::optional<std::pair<std::size_t, std::size_t>> first;  // line, fields
  for (const auto& [filled, line] : shapes) {
    const std::size_t n = filled.size();
    bool lacking = records == 1 && n < header_fields;
    for (std::size_t c = n; c < longest && !lacking; ++c) lacking = filled_by_any[c];
    for (std::size_t c = 0; c < n && !lacking; ++c) lacking = n < longest && filled_by_all[c] && !filled[c];
    if (lacking && (!first || line < first->first)) first = {line, n};
  }
  return first;
}

// A read of one export: the statement being read and what the records so
// far show of the file's layout.
struct CsvRead {
  CsvRead(const CsvProfile& p, const std::string& iban, StatementSink& to)
      : profile(p), account_iban(iban), sink(to), own(iban), header_pending(p.has_header) {
    out.file.source_format = SourceFormat::Csv;
    s.account_iban = account_iban;
  }
  const CsvProfile& profile;
  const std::string& account_iban;
  StatementSink& sink;
  StatementHeads out;
  BankStatement s;
  OwnAccount own;
  bool header_pending;
  bool first = true;
  // Exports joined one after the other, each after its byte-order mark:
  // each gives its own statement, its header read again. A first line of
  // its that is no header is a statement line.
  bool joined_pending = false;
  std::size_t lines = 0;
  std::size_t run = 0;
  // Without an account from the caller, the file's own account column
  // gives it; an export of several accounts gives a statement for each.
  std::optional<std::size_t> account_column;
  std::optional<std::size_t> header_fields;  // of the header read, when one was
  // Which fields the records fill: each shape, the first line that has it.
  std::map<std::vector<bool>, std::size_t> shapes;
  std::size_t records_read = 0;
  // The decimals every amount so far is written with, while they agree.
  std::optional<std::size_t> amount_decimals;
  bool amount_decimals_differ = false;
};

void read_header(CsvRead& read, const CsvRecord& header) {
  const CsvProfile& profile = read.profile;
  if (read.account_iban.empty()) read.account_column = own_account_column(header, profile);
  // A header that heads every column the profile reads lays out the
  // records (a placeholder line, as a profile may skip, does not).
  std::size_t columns = std::max({profile.date_column, profile.amount_column, profile.description_column});
  for (const auto& column : {profile.counterparty_name_column, profile.counterparty_iban_column,
                             profile.reference_column, profile.credit_debit_column}) {
    if (column) columns = std::max(columns, *column);
  }
  if (const std::size_t held = fields_held(header); held > columns) read.header_fields = held;
}

void close_statement(CsvRead& read) {
  read.out.file.statements.push_back(std::move(read.s));
  read.out.runs.push_back(read.lines > 0 ? std::optional<std::size_t>(read.run) : std::nullopt);
  if (read.lines > 0) ++read.run;
  read.s = BankStatement{};
  read.lines = 0;
}

// Whether a record is no statement line: a header (the profile's, or one
// that heads a joined export or a file the profile says has none) or a
// blank line. A record after a byte-order mark begins a new statement.
bool is_no_line(CsvRead& read, const CsvRecord& r) {
  if (r.new_file) {
    close_statement(read);
    read.s.account_iban = read.account_iban;
    read.own = OwnAccount(read.account_iban);
    read.joined_pending = true;
    read.first = true;
  }
  const CsvProfile& profile = read.profile;
  if (read.header_pending) {
    read.header_pending = false;
    if (!reads_as_line(r, profile) && !holds_figures(r, profile)) {
      read_header(read, r);
      return true;
    }
    if (read.account_iban.empty()) refuse_unknown_own_account(r, profile);
  }
  if (blank(r)) return true;
  if (std::exchange(read.joined_pending, false) && profile.has_header && is_header(r, profile)) {
    read.first = false;
    read_header(read, r);
    return true;
  }
  if (std::exchange(read.first, false) && !profile.has_header && is_header(r, profile)) {
    read_header(read, r);
    return true;
  }
  return false;
}

// A record whose fields do not match its header's was cut or joined where
// the bank did not cut it (a quote out of place): its columns would be read
// as others. Empty fields at the end count as empty on either side, also
// where they are left out. A record shorter than the others is read only
// where the fields it lacks are ones the export leaves empty: its shape is
// kept, checked once every record is known, before anything is staged.
void check_fields(CsvRead& read, const CsvRecord& r) {
  if (read.header_fields && fields_held(r) > *read.header_fields) {
    throw ApiError::import_error(fmt::format("CSV parse error: line {} has {} fields where its header has {}", r.line,
                                             r.fields.size(), *read.header_fields));
  }
  std::vector<bool> filled(r.fields.size());
  for (std::size_t c = 0; c < r.fields.size(); ++c) filled[c] = !core::trim_ascii(r.fields[c]).empty();
  read.shapes.try_emplace(std::move(filled), r.line);
  ++read.records_read;
}

// Another account in the file's own account column begins its statement.
void follow_account(CsvRead& read, const CsvRecord& r) {
  if (!read.account_column || *read.account_column >= r.fields.size()) return;
  std::string account = core::trim_ascii(r.fields[*read.account_column]);
  if (account.empty() || account == read.s.account_iban) return;
  if (read.lines > 0 || !read.s.account_iban.empty()) close_statement(read);
  read.s.account_iban = account;
  read.own = OwnAccount(std::move(account));
}

// A required column's field, trimmed; a column the header heads and the
// record leaves out at its end is empty.
std::string required_field(const CsvRead& read, const CsvRecord& r, std::size_t column) {
  if (column >= r.fields.size() && read.header_fields && column < *read.header_fields) return {};
  if (column >= r.fields.size()) {
    throw ApiError::import_error(fmt::format("Line {}: column {} not found", r.line, column));
  }
  return core::trim_ascii(r.fields[column]);
}

std::optional<std::string> optional_field(const CsvRecord& r, const std::optional<std::size_t>& column) {
  if (!column || *column >= r.fields.size()) return std::nullopt;
  std::string value = core::trim_ascii(r.fields[*column]);
  if (value.empty()) return std::nullopt;
  return value;
}

// A file that ends inside its last amount (a download cut short) leaves it
// with fewer decimals than every amount before it.
void check_decimals(CsvRead& read, const CsvRecord& r, const std::string& amount_text) {
  const std::size_t point = amount_text.find('.');
  const std::size_t decimals = point == std::string::npos ? 0 : amount_text.size() - point - 1;
  if (!r.ended && read.lines > 0 && read.amount_decimals && decimals < *read.amount_decimals) {
    throw ApiError::import_error(fmt::format(
        "CSV parse error: line {} ends the file inside its amount '{}' ({} decimals where every line before it "
        "has {}): the file is cut short",
        r.line, core::excerpt(amount_text), decimals, *read.amount_decimals));
  }
  if (read.amount_decimals_differ) return;
  if (read.amount_decimals && *read.amount_decimals != decimals) {
    read.amount_decimals_differ = true;
    read.amount_decimals.reset();
  } else {
    read.amount_decimals = decimals;
  }
}

// The date, the amount and its side of a statement line.
void read_date_and_amount(CsvRead& read, const CsvRecord& r, BankEntry& e) {
  const CsvProfile& profile = read.profile;
  const std::size_t n = r.line;
  const std::string date_text = required_field(read, r, profile.date_column);
  try {
    e.date = core::Date::parse(date_text, profile.date_format);
  } catch (const core::DateError& ex) {
    throw ApiError::import_error(fmt::format("Line {}: invalid date '{}': {}", n, core::excerpt(date_text), ex.what()));
  }
  const std::string amount_text = plain_amount(required_field(read, r, profile.amount_column));
  core::Decimal amount;
  try {
    amount = core::Decimal::parse(amount_text);
  } catch (const std::exception& ex) {
    throw ApiError::import_error(fmt::format("Line {}: invalid amount '{}': {}", n, core::excerpt(amount_text), ex.what()));
  }
  if (profile.amount_is_signed || !profile.credit_debit_column) {
    e.credit_debit = amount.is_negative() ? CreditDebit::Debit : CreditDebit::Credit;
  } else {
    const std::string indicator = required_field(read, r, *profile.credit_debit_column);
    const auto side = indicator_side(indicator);
    if (!side) {
      throw ApiError::import_error(fmt::format("Line {}: invalid credit/debit indicator '{}'", n, core::excerpt(indicator)));
    }
    e.credit_debit = *side;
  }
  e.amount = amount.abs();
  check_decimals(read, r, amount_text);
}

// A statement line, handed on with its statement.
void read_line(CsvRead& read, const CsvRecord& r) {
  const CsvProfile& profile = read.profile;
  BankEntry e;
  read_date_and_amount(read, r, e);
  e.description = required_field(read, r, profile.description_column);
  e.counterparty_name = optional_field(r, profile.counterparty_name_column);
  // In the form the other readers give it; a text that is no account
  // names none.
  if (const auto account = optional_field(r, profile.counterparty_iban_column)) {
    e.counterparty_iban = statement_account(*account);
    // A column that holds the company's own account names no counterparty.
    if (e.counterparty_iban && read.own.names(*e.counterparty_iban)) e.counterparty_iban.reset();
  }
  e.reference = optional_field(r, profile.reference_column);
  if (read.lines++ == 0) read.s.from_date = e.date;
  read.s.to_date = e.date;
  read.sink.line(read.run, read.own, std::move(e));
}

// A record that lacks a field the other records fill (a field left out in
// the middle, two joined by a stray quote, a download cut short) has its
// columns shifted: the file is refused naming it.
void refuse_short_record(const CsvRead& read) {
  if (const auto found = short_record(read.shapes, read.records_read, read.header_fields.value_or(0))) {
    throw ApiError::import_error(fmt::format(
        "CSV parse error: line {} has {} fields, fewer than the file's other lines fill: a field is missing or the "
        "line is cut short",
        found->first, found->second));
  }
}

}  // namespace

CsvProfile default_csv_profile() { return CsvProfile{}; }

StatementHeads read_csv_bank_statement(std::string_view text, const CsvProfile& profile,
                                       const std::string& account_iban, StatementSink& sink) {
  CsvRead read(profile, account_iban, sink);
  CsvRecords records(text, profile.delimiter);
  CsvRecord r;
  while (records.next(r)) {
    if (is_no_line(read, r)) continue;
    check_fields(read, r);
    follow_account(read, r);
    read_line(read, r);
  }
  refuse_short_record(read);
  close_statement(read);
  return std::move(read.out);
}

BankStatementFile parse_csv_bank_statement(std::string_view text, const CsvProfile& profile,
                                           const std::string& account_iban) {
  CollectingSink sink;
  auto heads = read_csv_bank_statement(text, profile, account_iban, sink);
  return sink.finish(std::move(heads));
}

}  // namespace morvinta::bank
