#pragma once
// The large database of the benchmarks that run the server over a million
// booking lines, written straight into the tables of a migrated database.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "bare_booking.hpp"
#include "server_process.hpp"

namespace morvinta::bench {

inline constexpr int kLinesPerBooking = 4;
inline constexpr int kFirstYear = 2022;
inline constexpr int kYears = 4;

// Bookings of company "default" over four years, four lines each, straight
// into the tables in one transaction; numbered in date order, as real books
// are, so that the oldest period holds the lowest numbers.
inline void fill_million_lines(const std::filesystem::path& db_path, std::int64_t lines) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  apply_server_pragmas(db);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
          "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
  SQLite::Statement account(db, "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                                "VALUES ('default', ?1, ?2, ?3)");
  for (int a = 0; a < 40; ++a) {
    account.bind(1, std::to_string(a < 20 ? 1000 + a : 4000 + a));
    account.bind(2, "Rekening " + std::to_string(a));
    account.bind(3, a < 20 ? "Balance" : "ProfitLoss");
    account.exec();
    account.reset();
  }
  SQLite::Statement header(db,
                           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date, currency) VALUES ('default', ?1, 'MEMO', ?2, ?3, ?4, ?5, 'EUR')");
  SQLite::Statement line(db,
                         "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit) VALUES ('default', ?1, ?2, ?3, ?4, ?5, "
                         "?6, ?7)");
  const std::int64_t bookings = lines / kLinesPerBooking;
  const std::int64_t per_year = std::max<std::int64_t>(1, bookings / kYears);
  for (std::int64_t id = 1; id <= bookings; ++id) {
    const std::int64_t in_year = std::min<std::int64_t>((id - 1) / per_year, kYears - 1);
    const std::int64_t position = id - 1 - in_year * per_year;  // within its year
    const std::int64_t per_month = std::max<std::int64_t>(1, per_year / 12);
    const int year = kFirstYear + static_cast<int>(in_year);
    const int month = static_cast<int>(std::min<std::int64_t>(position / per_month, 11)) + 1;
    const int day = static_cast<int>(std::min<std::int64_t>(position % per_month * 28 / per_month, 27)) + 1;
    char date[40];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    const std::string description = "Boeking " + std::to_string(id);
    header.bind(1, id);
    header.bind(2, description);
    header.bind(3, month);
    header.bind(4, year);
    header.bind(5, date);
    header.exec();
    header.reset();
    const std::string amount = std::to_string(10 + id % 990) + "." + std::to_string(10 + id % 90);
    for (int nr = 1; nr <= kLinesPerBooking; ++nr) {
      const int a = static_cast<int>((id + nr) % 20);
      line.bind(1, id);
      line.bind(2, nr);
      line.bind(3, std::to_string(nr % 2 == 1 ? 4020 + a : 1000 + a));
      line.bind(4, date);
      line.bind(5, description);
      line.bind(6, amount);
      line.bind(7, nr % 2 == 1 ? "Debit" : "Credit");
      line.exec();
      line.reset();
    }
  }
  SQLite::Statement sequence(db, "INSERT OR REPLACE INTO sequences (company_id, name, value) "
                                 "VALUES ('default', 'transaction_id', ?1)");
  sequence.bind(1, bookings);
  sequence.exec();
  tx.commit();
}

// How many lines to fill: MORVINTA_BENCH_LINES, a million by default.
inline std::int64_t lines_to_fill() {
  const char* set = std::getenv("MORVINTA_BENCH_LINES");
  return set != nullptr ? std::atoll(set) : 1'000'000;
}

// The large database at `db` in `dir`: a copy of MORVINTA_BENCH_DB when that
// is set, else made by a first start of the server (schema and seeds) and
// filled with `lines`, saying how long that took.
inline void make_million_lines_database(const std::filesystem::path& binary, const std::filesystem::path& dir,
                                        const std::filesystem::path& db, std::int64_t lines) {
  if (const char* filled = std::getenv("MORVINTA_BENCH_DB")) {
    std::filesystem::copy_file(filled, db);
    return;
  }
  const double empty_start = ServerProcess(binary, dir, db).start_seconds();
  const auto fill_start = std::chrono::steady_clock::now();
  fill_million_lines(db, lines);
  std::printf("filled %lld lines in %.1f s (an empty database started in %.3f s)\n", static_cast<long long>(lines),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - fill_start).count(), empty_start);
}

}  // namespace morvinta::bench
