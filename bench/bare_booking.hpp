#pragma once
// The baseline of the booking route: the rows one booking writes (its
// number drawn from the company's sequence, the header, two lines), one
// commit per booking, on a connection with the server's own pragmas, with
// no HTTP, validation or checks around it. Shared by the bare-booking
// program and the serving benchmark, which compares the route against it in
// the same run.
#include <chrono>
#include <cstdint>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

namespace morvinta::bench {

// Opens `path` as the server opens its connections.
inline void apply_server_pragmas(SQLite::Database& db) {
  db.setBusyTimeout(10000);
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("PRAGMA foreign_keys = ON");
  db.exec("PRAGMA temp_store = MEMORY");
}

// Commits `count` bookings of company `company` (whose journal MEMO and
// accounts 4000 and 1100 exist) one transaction each; returns bookings per
// second of wall-clock time.
inline double bare_single_bookings(const std::string& path, const std::string& company, int count) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  apply_server_pragmas(db);
  SQLite::Statement bump(db,
                         "INSERT INTO sequences (company_id, name, value) VALUES (?1, 'transaction_id', 1) "
                         "ON CONFLICT(company_id, name) DO UPDATE SET value = value + 1");
  SQLite::Statement number(db, "SELECT value FROM sequences WHERE company_id = ?1 AND name = 'transaction_id'");
  SQLite::Statement header(db,
                           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date, currency, exchange_rate, reverses_id) VALUES "
                           "(?1, ?2, 'MEMO', 'Bench booking', 3, 2025, '2025-03-14', 'EUR', NULL, NULL)");
  SQLite::Statement line(db,
                         "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, "
                         "effective_date, description, amount, debit_credit, relation_id, invoice_ref, base_amount) "
                         "VALUES (?1, ?2, ?3, ?4, NULL, '2025-03-14', 'Bench booking', '10.00', ?5, NULL, NULL, NULL)");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    bump.bind(1, company);
    bump.exec();
    bump.reset();
    number.bind(1, company);
    number.executeStep();
    const auto id = number.getColumn(0).getInt64();
    number.reset();
    header.bind(1, company);
    header.bind(2, id);
    header.exec();
    header.reset();
    for (int nr = 1; nr <= 2; ++nr) {
      line.bind(1, company);
      line.bind(2, id);
      line.bind(3, nr);
      line.bind(4, nr == 1 ? "4000" : "1100");
      line.bind(5, nr == 1 ? "Debit" : "Credit");
      line.exec();
      line.reset();
    }
    tx.commit();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return count / took.count();
}

}  // namespace morvinta::bench
