#pragma once
// The books the open-item benchmarks read: one company's bookings of four
// lines in date order over `years` fiscal years from `first_year` (no
// opening booked), `lines` lines in all. An odd booking is a sale and a
// purchase with their invoices, the even one after it the payment of both,
// but for every fifth pair, which stays open (those of the relations R..4
// and R..9). The chart's six accounts and the relations R0000.. ("Relatie N
// BV") are made too. REQUIRES: the caller's write transaction on `db`.
#include <array>
#include <cstdint>
#include <string>
#include <tuple>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

namespace morvinta::bench {

struct OpenItemBooks {
  std::int64_t lines = 1'000'000;
  int first_year = 2017;
  int years = 10;
  int relations = 1000;
};

inline std::string open_item_relation(std::int64_t r) { return fmt::format("R{:04}", r); }
// The amount sold in pair `pair` (the invoice F<pair> and its payment).
inline std::string open_item_sold(std::int64_t pair) { return fmt::format("{}.{}", 100 + pair % 900, 10 + pair % 90); }

// One line of a pair's booking; `invoice` none for a line of no relation.
struct OpenItemLine {
  const char* account;
  const std::string& amount;
  const char* side;
  const std::string* invoice;
};

// The four lines of a pair's booking: the sale on the debtors beside the
// purchase on the creditors, or the payment of both from the bank.
inline std::array<OpenItemLine, 4> open_item_lines(bool sale, const std::string& sold, const std::string& bought,
                                                   const std::string& invoice, const std::string& purchase) {
  using Line = OpenItemLine;
  return {sale ? Line{"13000", sold, "Debit", &invoice} : Line{"11000", sold, "Debit", nullptr},
          sale ? Line{"80000", sold, "Credit", nullptr} : Line{"13000", sold, "Credit", &invoice},
          sale ? Line{"40000", bought, "Debit", nullptr} : Line{"16000", bought, "Debit", &purchase},
          sale ? Line{"16000", bought, "Credit", &purchase} : Line{"11000", bought, "Credit", nullptr}};
}

inline void write_open_item_books(SQLite::Database& db, const std::string& company, const OpenItemBooks& books) {
  SQLite::Statement account(db,
                            "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                            "VALUES (?1, ?2, ?3, ?4)");
  for (const auto& [id, description, type] : {std::tuple{"11000", "Bank", "Balance"},
                                              std::tuple{"13000", "Debiteuren", "Balance"},
                                              std::tuple{"16000", "Crediteuren", "Balance"},
                                              std::tuple{"99997", "Eigen vermogen", "Balance"},
                                              std::tuple{"40000", "Inkoop", "ProfitLoss"},
                                              std::tuple{"80000", "Omzet", "ProfitLoss"}}) {
    account.bind(1, company);
    account.bind(2, id);
    account.bind(3, description);
    account.bind(4, type);
    account.exec();
    account.reset();
  }
  SQLite::Statement relation(db, "INSERT INTO relations (company_id, id, name) VALUES (?1, ?2, ?3)");
  for (int r = 0; r < books.relations; ++r) {
    relation.bind(1, company);
    relation.bind(2, open_item_relation(r));
    relation.bind(3, fmt::format("Relatie {} BV", r));
    relation.exec();
    relation.reset();
  }
  SQLite::Statement booking(db,
                            "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                            "fiscal_year, date) VALUES (?1, ?2, 'MEMO', 'Benchmark', ?3, ?4, ?5)");
  SQLite::Statement line(db,
                         "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit, relation_id, invoice_ref) VALUES (?1, "
                         "?2, ?3, ?4, ?5, 'r', ?6, ?7, ?8, ?9)");
  // Every fifth payment left out: a ninth more bookings make the lines.
  const std::int64_t bookings = books.lines / 4 * 10 / 9;
  const std::int64_t per_year = bookings / books.years;
  for (std::int64_t id = 1; id <= bookings; ++id) {
    const std::int64_t pair = (id - 1) / 2;
    const bool sale = id % 2 == 1;
    if (!sale && pair % 5 == 4) continue;  // this pair stays open
    const int year = books.first_year + static_cast<int>((id - 1) / per_year);
    const int month = static_cast<int>((id - 1) % per_year * 12 / per_year) + 1;
    const std::string date = fmt::format("{:04}-{:02}-{:02}", year, month, id % 28 + 1);
    booking.bind(1, company);
    booking.bind(2, id);
    booking.bind(3, month);
    booking.bind(4, year);
    booking.bind(5, date);
    booking.exec();
    booking.reset();
    const std::string relation_id = open_item_relation(pair % books.relations);
    const std::string sold = open_item_sold(pair), bought = fmt::format("{}.50", 50 + pair % 400);
    const std::string invoice = fmt::format("F{}", pair), purchase = fmt::format("P{}", pair);
    const auto all = open_item_lines(sale, sold, bought, invoice, purchase);
    for (int nr = 0; nr < 4; ++nr) {
      line.bind(1, company);
      line.bind(2, id);
      line.bind(3, nr + 1);
      line.bind(4, all[nr].account);
      line.bind(5, date);
      line.bind(6, all[nr].amount);
      line.bind(7, all[nr].side);
      if (all[nr].invoice) {
        line.bind(8, relation_id);
        line.bind(9, *all[nr].invoice);
      } else {
        line.bind(8);
        line.bind(9);
      }
      line.exec();
      line.reset();
    }
  }
}

// The books of the booking benchmarks, in one transaction on a migrated
// file: four years from 2022 of 300 relations' sales and purchases, the
// booking numbers going on after them, the statistics made. `extra_sql`
// runs first, in the same transaction. Returns the books written.
inline OpenItemBooks write_four_years_of_books(SQLite::Database& conn, const char* extra_sql = nullptr) {
  SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
  if (extra_sql != nullptr) conn.exec(extra_sql);
  OpenItemBooks books;
  books.first_year = 2022;
  books.years = 4;
  books.relations = 300;
  write_open_item_books(conn, "default", books);
  SQLite::Statement last(conn, "SELECT MAX(id) FROM transactions WHERE company_id = 'default'");
  last.executeStep();
  SQLite::Statement sequence(conn,
                             "INSERT OR REPLACE INTO sequences (company_id, name, value) "
                             "VALUES ('default', 'transaction_id', ?1)");
  sequence.bind(1, last.getColumn(0).getInt64());
  sequence.exec();
  tx.commit();
  conn.exec("ANALYZE");
  return books;
}

}  // namespace morvinta::bench
