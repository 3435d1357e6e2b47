#pragma once
// Result rows into bookkeeping records. Columns are found by name, so a
// reader works on "SELECT *" whatever the column order of the table.
//
// Every failure is an ApiError: Storage with a text naming the fault (the
// exact prefixes below are part of the behaviour), except a period number
// outside 0..255, which is a Validation error rather than a silently
// truncated number. Six columns added by later migrations are lenient: a
// missing, mistyped or unreadable value there reads as absent (currency,
// exchange_rate, reverses_id, base_amount, category, rgs_code).
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "core/bookkeeping.hpp"

namespace morvinta::storage {

// "Invalid rate: " + the decimal parser's message.
core::VatCode row_to_vat_code(const SQLite::Statement& row);
// "Unknown journal type in DB: " + the stored text.
core::Journal row_to_journal(const SQLite::Statement& row);
// "Invalid date in DB: " + the date parser's message; `lines` stays empty.
// A currency of NULL, "", or "EUR" without an exchange rate reads as absent
// (a booking of the base in euro; books/booking_currency says the rest).
core::Transaction row_to_transaction(const SQLite::Statement& row);
// "Invalid amount in DB: ", "Invalid debit_credit: ", "Invalid date in DB: ".
core::TransactionLine row_to_transaction_line(const SQLite::Statement& row);
// The same over the columns that transaction_line_columns(alias) lists,
// found at `first` on: no look-up by name, for reads of many rows.
core::TransactionLine row_to_transaction_line_at(const SQLite::Statement& row, int first);
// "l.amount, l.debit_credit, ..." for alias "l": the select list that
// row_to_transaction_line_at reads.
std::string transaction_line_columns(std::string_view alias);
// "Unknown account type in DB: " + the stored text.
core::LedgerAccount row_to_ledger_account(const SQLite::Statement& row);
// The postal address is absent exactly when postal_address_street is NULL;
// `bank_accounts` stays empty.
core::Relation row_to_relation(const SQLite::Statement& row);
// Columns account_nr and bank_id.
core::BankAccount row_to_bank_account(const SQLite::Statement& row);
// "Invalid period status: " + the stored text; "Invalid date: " + the date
// parser's message.
core::FiscalPeriod row_to_fiscal_period(const SQLite::Statement& row);

// Steps through every row of `rows` and reads each with `reader`; the first
// row that fails ends the read with its error.
template <class Reader>
auto read_all(SQLite::Statement& rows, Reader reader) {
  std::vector<decltype(reader(rows))> out;
  while (rows.executeStep()) out.push_back(reader(rows));
  return out;
}

// The company_id column of every row, in row order.
std::vector<std::string> map_company_id_row(SQLite::Statement& rows);

}  // namespace morvinta::storage
