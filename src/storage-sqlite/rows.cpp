/*
 * Turns the row a statement currently stands on into a bookkeeping record. Each reader builds a
 * Cell per column, found by name through a per-thread list of column names or, for transaction
 * lines, also by position. Strict reads throw an ApiError, while lenient ones turn the same faults
 * into an absent value. Because fields are read one after another, the first faulty column decides
 * which error a caller sees. Apart from map_company_id_row, the readers never step the statement,
 * so the caller must already have reached a row.
 */
#include "storage-sqlite/rows.hpp"

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <fmt/format.h>

#include "core/api_error.hpp"

namespace morvinta::storage {

namespace {

using core::ApiError;

const char* storage_class_name(int type) {
  if (type == SQLite::INTEGER) return "INTEGER";
  if (type == SQLite::FLOAT) return "REAL";
  if (type == SQLite::TEXT) return "TEXT";
  if (type == SQLite::BLOB) return "BLOB";
  return "NULL";
}

// The column names of the statement read last on this thread. Rows come
// one after another from one statement, and asking SQLite for each name of
// each row takes the connection's mutex every time. A statement of the same
// text and width has the same columns.
const std::vector<std::string>& column_names(const SQLite::Statement& row) {
  struct Names {
    const SQLite::Statement* statement = nullptr;
    std::string query;
    std::vector<std::string> names;
  };
  thread_local Names last;
  const int count = row.getColumnCount();
  // The address alone does not identify a statement: one destroyed and another built in the same
  // place on the stack share it, so width and text are compared too. The text comes last because
  // it is compared only when the two cheap checks pass.
  if (last.statement != &row || static_cast<int>(last.names.size()) != count || last.query != row.getQuery()) {
    last.statement = &row;
    last.query = row.getQuery();
    last.names.clear();
    for (int i = 0; i < count; ++i) last.names.emplace_back(row.getColumnName(i));
  }
  // The reference points into the thread's single cache entry, so the next call with another
  // statement overwrites what it shows. Use it at once and do not keep it.
  return last.names;
}

// A column looked up by name (the first of that name); the reason it cannot
// be read as the field's kind is thrown by the strict readers and swallowed
// by the lenient ones.
class Cell {
 public:
  // Without a match the cell stays empty rather than throwing, which leaves strict and lenient
  // reads to treat a missing column differently. Names are compared exactly, case included.
  Cell(const SQLite::Statement& row, const char* name) : name_(name) {
    const auto& names = column_names(row);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        column_.emplace(row.getColumn(static_cast<int>(i)));
        return;
      }
    }
  }
  // The column at `index`, known to hold `name`.
  Cell(const SQLite::Statement& row, int index, const char* name) : name_(name) { column_.emplace(row.getColumn(index)); }

  bool present() const { return column_.has_value(); }
  // False for a missing column as well, so optional_text goes on to text() and fails there: only a
  // real NULL counts as absent.
  bool is_null() const { return present() && column_->isNull(); }

  // Strict reads: a missing column, a NULL or another storage class fails.
  std::string text() const {
    require(SQLite::TEXT, "TEXT");
    return column_->getString();
  }
  std::optional<std::string> optional_text() const {
    if (is_null()) return std::nullopt;
    return text();
  }
  std::int64_t int64() const {
    require(SQLite::INTEGER, "INTEGER");
    return column_->getInt64();
  }
  std::int32_t int32() const {
    // The range is checked on the 64-bit value, before narrowing could change it: 2147483647
    // passes, 2147483648 throws with the column's name in the message.
    const auto v = int64();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
      throw ApiError::storage(fmt::format("error occurred while decoding column \"{}\": {} is out of range for "
                                          "a 32-bit integer",
                                          name_, v));
    }
    return static_cast<std::int32_t>(v);
  }

  // Lenient reads: anything that is not a value of the right class is absent.
  std::optional<std::string> lenient_text() const {
    // The class is checked first because getString would convert a number to text: a REAL 1.5
    // reads as absent here, not as "1.5".
    if (!present() || column_->getType() != SQLite::TEXT) return std::nullopt;
    return column_->getString();
  }
  std::optional<std::int64_t> lenient_int64() const {
    if (!present() || column_->getType() != SQLite::INTEGER) return std::nullopt;
    return column_->getInt64();
  }

 private:
  void require(int type, const char* expected) const {
    // This check must come first, as column_ holds nothing to ask for a type when the name was not
    // found. NULL then gets a message of its own, and any other mismatch names both classes: an
    // INTEGER in amount gives "expected TEXT, found INTEGER".
    if (!present()) throw ApiError::storage(fmt::format("no column found for name: {}", name_));
    const int found = column_->getType();
    if (found == type) return;
    if (found == SQLite::Null) {
      throw ApiError::storage(fmt::format("error occurred while decoding column \"{}\": unexpected NULL", name_));
    }
    throw ApiError::storage(fmt::format("error occurred while decoding column \"{}\": expected {}, found {}", name_,
                                        expected, storage_class_name(found)));
  }

  // Not owned: the name must outlive the cell. The callers here pass string literals or entries of
  // kLineColumns.
  const char* name_;
  // Empty when no column has the name. It reads from the statement's current row, so a cell is of
  // no use once the statement has been stepped.
  std::optional<SQLite::Column> column_;
};

std::string text(const SQLite::Statement& row, const char* name) { return Cell(row, name).text(); }
std::optional<std::string> optional_text(const SQLite::Statement& row, const char* name) {
  return Cell(row, name).optional_text();
}

core::Decimal strict_decimal(const Cell& cell, std::string_view prefix) {
  // Read outside the try, so a missing, NULL or mistyped column keeps its own message. The prefix
  // is put only before the decimal parser's message.
  const std::string stored = cell.text();
  try {
    return core::Decimal::parse(stored);
  } catch (const core::DecimalError& e) {
    throw ApiError::storage(std::string(prefix) + e.what());
  }
}

core::Decimal strict_decimal(const SQLite::Statement& row, const char* name, std::string_view prefix) {
  return strict_decimal(Cell(row, name), prefix);
}

// Absent in two cases: the cell holds no TEXT, or its text is not a decimal.
std::optional<core::Decimal> lenient_decimal(const Cell& cell) {
  const auto stored = cell.lenient_text();
  if (!stored) return std::nullopt;
  return core::Decimal::try_parse(*stored);
}

std::optional<core::Decimal> lenient_decimal(const SQLite::Statement& row, const char* name) {
  return lenient_decimal(Cell(row, name));
}

core::Date parse_date(const std::string& stored, std::string_view prefix) {
  try {
    return core::Date::parse(stored);
  } catch (const core::DateError& e) {
    throw ApiError::storage(std::string(prefix) + e.what());
  }
}

std::uint8_t period_number(const SQLite::Statement& row) {
  // The full 64-bit value is handed to the check, so 300 is refused instead of becoming 44 in
  // eight bits.
  return core::checked_period_number(Cell(row, "period_number").int64());
}

}  // namespace

core::VatCode row_to_vat_code(const SQLite::Statement& row) {
  core::VatCode v;
  v.rate = strict_decimal(row, "rate", "Invalid rate: ");
  v.company_id = text(row, "company_id");
  v.id = text(row, "id");
  v.description = text(row, "description");
  v.to_pay_account_id = optional_text(row, "to_pay_account_id");
  v.to_claim_account_id = optional_text(row, "to_claim_account_id");
  return v;
}

core::Journal row_to_journal(const SQLite::Statement& row) {
  core::Journal j;
  const std::string type = text(row, "journal_type");
  const auto parsed = core::journal_type_from_text(type);
  if (!parsed) throw ApiError::storage("Unknown journal type in DB: " + type);
  j.journal_type = *parsed;
  j.company_id = text(row, "company_id");
  j.id = text(row, "id");
  j.description = text(row, "description");
  return j;
}

core::Transaction row_to_transaction(const SQLite::Statement& row) {
  core::Transaction t;
  t.date = parse_date(text(row, "date"), "Invalid date in DB: ");
  t.period_number = period_number(row);
  t.fiscal_year = Cell(row, "fiscal_year").int32();
  // Must be read before the currency, whose test depends on it. "EUR" without a rate leaves the
  // currency absent, "EUR" with 1.08 keeps it, and "USD" is kept either way. A rate that cannot be
  // parsed counts as none, so "EUR" beside it is dropped too.
  t.exchange_rate = lenient_decimal(row, "exchange_rate");
  // A booking of the base in euro reads without a currency, as clients have
  // always seen it (a record without one is in euro: books/booking_currency);
  // in euro with a rate it is a foreign booking of books kept in another
  // base currency.
  if (auto currency = Cell(row, "currency").lenient_text();
      currency && !currency->empty() && (*currency != "EUR" || t.exchange_rate)) {
    t.currency = std::move(currency);
  }
  t.reverses_id = Cell(row, "reverses_id").lenient_int64();
  t.company_id = text(row, "company_id");
  t.id = Cell(row, "id").int64();
  t.journal_id = text(row, "journal_id");
  t.description = text(row, "description");
  return t;
}

namespace {

// The columns of a line in the order the positional reader takes them.
constexpr const char* kLineColumns[] = {"amount",  "debit_credit", "base_amount", "effective_date", "line_nr",
                                        "account_id", "doc_ref",   "description", "relation_id",    "invoice_ref"};

// Reads a line from cells found by `cell(k)`, k indexing kLineColumns.
template <class CellOf>
core::TransactionLine read_transaction_line(CellOf cell) {
  core::TransactionLine l;
  // The numbers passed to `cell` are positions in kLineColumns, so 4 means line_nr. Reordering
  // that array means renumbering these calls.
  l.amount = strict_decimal(cell(0), "Invalid amount in DB: ");
  const std::string side = cell(1).text();
  const auto parsed = core::debit_credit_from_text(side);
  if (!parsed) throw ApiError::storage("Invalid debit_credit: " + side);
  l.debit_credit = *parsed;
  l.base_amount = lenient_decimal(cell(2));
  l.effective_date = parse_date(cell(3).text(), "Invalid date in DB: ");
  l.line_nr = cell(4).int64();
  l.account_id = cell(5).text();
  l.doc_ref = cell(6).optional_text();
  l.description = cell(7).text();
  l.relation_id = cell(8).optional_text();
  l.invoice_ref = cell(9).optional_text();
  return l;
}

}  // namespace

core::TransactionLine row_to_transaction_line(const SQLite::Statement& row) {
  return read_transaction_line([&](int k) { return Cell(row, kLineColumns[k]); });
}

core::TransactionLine row_to_transaction_line_at(const SQLite::Statement& row, int first) {
  // With `first` = 3, amount is taken from column 3 and invoice_ref from column 12. The name
  // serves error messages only and is not compared with the result's, so a select list in another
  // order would fill the wrong fields.
  return read_transaction_line([&](int k) { return Cell(row, first + k, kLineColumns[k]); });
}

// Built from the same array that the positional reader indexes, which keeps the two in step.
// `alias` goes into the SQL text as it is, unquoted.
std::string transaction_line_columns(std::string_view alias) {
  std::string out;
  for (const char* column : kLineColumns) {
    if (!out.empty()) out += ", ";
    out.append(alias).append(".").append(column);
  }
  return out;
}

core::LedgerAccount row_to_ledger_account(const SQLite::Statement& row) {
  core::LedgerAccount a;
  const std::string type = text(row, "account_type");
  const auto parsed = core::account_type_from_text(type);
  if (!parsed) throw ApiError::storage("Unknown account type in DB: " + type);
  a.account_type = *parsed;
  a.company_id = text(row, "company_id");
  a.id = text(row, "id");
  a.description = text(row, "description");
  a.category = Cell(row, "category").lenient_text();
  a.rgs_code = Cell(row, "rgs_code").lenient_text();
  return a;
}

core::Relation row_to_relation(const SQLite::Statement& row) {
  core::Relation r;
  // The street alone decides. If it is NULL, the other three columns are not read and their values
  // are dropped; if it is set, even to "", a NULL city, postal code or country becomes "".
  if (auto street = optional_text(row, "postal_address_street")) {
    r.postal_address = core::Address{
        std::move(*street),
        optional_text(row, "postal_address_city").value_or(""),
        optional_text(row, "postal_address_postal_code").value_or(""),
        optional_text(row, "postal_address_country").value_or(""),
    };
  }
  r.company_id = text(row, "company_id");
  r.id = text(row, "id");
  r.name = text(row, "name");
  r.contact = optional_text(row, "contact");
  r.telephone = optional_text(row, "telephone");
  r.fax = optional_text(row, "fax");
  r.email = optional_text(row, "email");
  r.website = optional_text(row, "website");
  r.commerce_nr = optional_text(row, "commerce_nr");
  r.tax_registration_country = text(row, "tax_registration_country");
  r.tax_ident = optional_text(row, "tax_ident");
  // Unlike the postal address, this one is required: a NULL in any of its four columns fails the
  // whole row.
  r.street_address = core::Address{
      text(row, "street_address_street"),
      text(row, "street_address_city"),
      text(row, "street_address_postal_code"),
      text(row, "street_address_country"),
  };
  return r;
}

core::BankAccount row_to_bank_account(const SQLite::Statement& row) {
  core::BankAccount b;
  b.account_nr = text(row, "account_nr");
  b.bank_id = optional_text(row, "bank_id");
  return b;
}

core::FiscalPeriod row_to_fiscal_period(const SQLite::Statement& row) {
  core::FiscalPeriod p;
  const std::string status = text(row, "status");
  const auto parsed = core::period_status_from_text(status);
  if (!parsed) throw ApiError::storage("Invalid period status: " + status);
  p.status = *parsed;
  // Both dates are fetched here but parsed last. A NULL date is therefore reported before a bad
  // period number, a malformed one after it.
  const std::string start = text(row, "start_date");
  const std::string end = text(row, "end_date");
  p.period_number = period_number(row);
  p.fiscal_year = Cell(row, "fiscal_year").int32();
  p.company_id = text(row, "company_id");
  p.description = text(row, "description");
  p.start_date = parse_date(start, "Invalid date: ");
  p.end_date = parse_date(end, "Invalid date: ");
  return p;
}

// Steps the statement itself, so pass it before its first step; a row it already stands on would
// be skipped. Duplicates are kept, and no rows give an empty vector.
std::vector<std::string> map_company_id_row(SQLite::Statement& rows) {
  std::vector<std::string> out;
  while (rows.executeStep()) out.push_back(text(rows, "company_id"));
  return out;
}

}  // namespace morvinta::storage
