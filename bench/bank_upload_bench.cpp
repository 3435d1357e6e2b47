// The bank upload in the real server: a 10,000-entry CAMT.053 file against
// 2,000 relations with bank accounts, first on books without lines, then on
// a million lines of which half are invoices of 10,000 relations; each as
// a first upload (staging emptied) and as an upload of the same file again.
// Baselines in the same run: the bare parse of the file (no matching, no
// staging) and the bare insert of its rows. Goal: every upload under 1 s.
// Numbers, not a gate. MORVINTA_BENCH_LINES sets the large database's size.
//
// Then the upload after a typed opening: the million lines of
// open_item_books.hpp (2017..2026, 1,000 relations with a bank account
// each), a CAMT.053 file of 1,000 payments of 200 relations naming their
// open invoices of 2017 and 2018, uploaded (staging emptied before each)
// on the books as they are, then after a typed 2025 opening of the
// accounts' balances alone, of the receivables and payables by relation
// without invoices, of every item open at the end of 2024 (by relation and
// invoice), and after typed openings in three years (2019 and 2025 by item,
// 2022 by relation). Its floor, in the same run on the same database: the
// bare SQL of the lines the matching must read (the paying relations'
// invoice lines through their index, each with its booking's year and
// state), the bare parse of the file and the bare insert of its rows; the
// same lines read from the index alone are shown beside it. Beside the
// time, the server's peak resident memory over the uploads. Goal: within
// 2 x the floor whatever openings the books hold.
// MORVINTA_BENCH_ONLY=typed-opening runs this part alone; MORVINTA_BINARY
// picks the server, to set another build's beside this one, run after run
// (each server makes the database's schema itself, and the books are
// written into it).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "bare_booking.hpp"
#include "core/child_process.hpp"
#include "modules/bank/readers.hpp"
#include "open_item_books.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr int kEntries = 10'000;
constexpr int kRelations = 10'000;

std::string camt_file() {
  std::string s =
      "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>"
      "<Stmt><Acct><Id><IBAN>NL02RABO0123456789</IBAN></Id></Acct>";
  for (int i = 0; i < kEntries; ++i) {
    // 2,500 counterparties, 2,000 of them known by their account.
    const int party = i % 2500;
    s += fmt::format(
        "<Ntry><Amt Ccy=\"EUR\">{}.{:02}</Amt><CdtDbtInd>{}</CdtDbtInd><BookgDt><Dt>2025-{:02}-{:02}</Dt></BookgDt>"
        "<AcctSvcrRef>A{}</AcctSvcrRef><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Relatie {} BV</Nm></Dbtr><DbtrAcct>"
        "<Id><IBAN>NL{:02}BANK{:010}</IBAN></Id></DbtrAcct><Cdtr><Nm>Relatie {} BV</Nm></Cdtr></RltdPties>"
        "<RmtInf><Ustrd>Betaling F{} termijn {}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>",
        100 + i % 900, i % 100, i % 3 ? "CRDT" : "DBIT", 1 + i % 6, 1 + i % 28, i, party, party % 100, party, party,
        (i * 7) % 500'000, i % 60);
  }
  return s + "</Stmt></BkToCstmrStmt></Document>";
}

void add_relations(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(db);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement relation(db, "INSERT INTO relations (company_id, id, name) VALUES ('default', ?1, ?2)");
  SQLite::Statement account(db, "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) "
                                "VALUES ('default', ?1, ?2)");
  for (int i = 0; i < kRelations; ++i) {
    relation.bind(1, fmt::format("R{}", i));
    relation.bind(2, fmt::format("Relatie {} BV", i));
    relation.exec();
    relation.reset();
    if (i < 2000) {
      account.bind(1, fmt::format("R{}", i));
      account.bind(2, fmt::format("NL{:02}BANK{:010}", i % 100, i));
      account.exec();
      account.reset();
    }
  }
  tx.commit();
}

// Sales invoices, two lines each: the debtor line on 1300 with its relation
// and invoice number, the turnover on 8000.
void add_invoices(const fs::path& db_path, std::int64_t lines) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(db);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
          "VALUES ('default', 'VERK', 'Verkoop', 'Sales');"
          "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('default', '1300', 'Debiteuren', 'Balance'), ('default', '8000', 'Omzet', 'ProfitLoss')");
  SQLite::Statement header(db,
                           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date, currency) VALUES ('default', ?1, 'VERK', 'Factuur', ?2, 2025, ?3, 'EUR')");
  SQLite::Statement line(db,
                         "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                         "description, amount, debit_credit, relation_id, invoice_ref) VALUES ('default', ?1, ?2, ?3, "
                         "?4, 'Factuur', ?5, ?6, ?7, ?8)");
  for (std::int64_t id = 1; id <= lines / 2; ++id) {
    const int month = static_cast<int>(id % 12) + 1;
    const std::string date = fmt::format("2025-{:02}-{:02}", month, 1 + id % 28);
    header.bind(1, id);
    header.bind(2, month);
    header.bind(3, date);
    header.exec();
    header.reset();
    const std::string amount = fmt::format("{}.{:02}", 100 + id % 900, id % 100);
    for (int nr = 1; nr <= 2; ++nr) {
      line.bind(1, id);
      line.bind(2, nr);
      line.bind(3, nr == 1 ? "1300" : "8000");
      line.bind(4, date);
      line.bind(5, amount);
      line.bind(6, nr == 1 ? "Debit" : "Credit");
      if (nr == 1) {
        line.bind(7, fmt::format("R{}", id % kRelations));
        line.bind(8, fmt::format("F{}", id));
      } else {
        line.bind(7);
        line.bind(8);
      }
      line.exec();
      line.reset();
    }
  }
  tx.commit();
  db.exec("ANALYZE");
}

void clear_staging(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  db.exec("DELETE FROM bank_staging_lines");
}

double upload_seconds(const bench::ServerProcess& server, const fs::path& file, const std::string& session) {
  const std::vector<std::string> argv{"curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{time_total}", "-H",
                                      "x-session-id: " + session, "-F",
                                      "file=@" + file.string() + ";filename=afschrift.xml",
                                      server.url("/api/v1/bank/parse")};
  const auto result = core::run_program(argv, std::chrono::seconds(600));
  int status = 0;
  double seconds = 0;
  std::sscanf(result.out.c_str(), "%d %lf", &status, &seconds);
  if (status != 200) throw std::runtime_error("upload answered " + std::to_string(status));
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figure {
  std::string name;
  double seconds;
};

// First uploads (staging emptied before each) and uploads of the same file again.
void measure(const bench::ServerProcess& server, const fs::path& db, const fs::path& file, const std::string& session,
             const std::string& books, std::vector<Figure>& out) {
  std::vector<double> first, again;
  for (int i = 0; i < 3; ++i) {
    clear_staging(db);
    first.push_back(upload_seconds(server, file, session));
    again.push_back(upload_seconds(server, file, session));
  }
  out.push_back({"upload of 10,000 CAMT entries, " + books, median(first)});
  out.push_back({"the same file again, " + books, median(again)});
}


// The upload after a typed opening (see the head of this file).
namespace typed_opening {

constexpr int kRelations = 1000;
constexpr int kPayments = 1000;

std::string relation_id(std::int64_t r) { return bench::open_item_relation(r); }
std::string iban(std::int64_t r) { return fmt::format("NL{:02}BANK{:010}", r % 100, r); }

void fill(const fs::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(db);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('default', 'MEMO', "
          "'Memoriaal', 'Memorial')");
  bench::write_open_item_books(db, "default", {.lines = 1'000'000, .first_year = 2017, .years = 10,
                                               .relations = kRelations});
  SQLite::Statement account(db, "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES "
                                "('default', ?1, ?2)");
  for (int r = 0; r < kRelations; ++r) {
    account.bind(1, relation_id(r));
    account.bind(2, iban(r));
    account.exec();
    account.reset();
  }
  tx.commit();
  db.exec("ANALYZE");
}

// What a typed opening restates on the receivables and payables.
enum class Restated { Balances, Relations, Items };

// A typed opening of `year` of the balances at the end of the year before
// against equity (with `replace` every earlier typed opening removed
// first): by account alone, by account and relation (no invoices), or
// every item open by relation and invoice. Its number of lines.
std::int64_t add_opening(const fs::path& path, int year, Restated restated, bool replace = true) {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(db);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  if (replace) {
    db.exec("DELETE FROM transaction_lines WHERE company_id = 'default' AND transaction_id >= 9000000; DELETE FROM "
            "transactions WHERE company_id = 'default' AND id >= 9000000");
  }
  const std::int64_t id = 9000000 + year;
  db.exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                      "date) VALUES ('default', {0}, 'MEMO', 'Beginbalans {1}', 0, {1}, '{1}-01-01')",
                      id, year));
  const std::string key = restated == Restated::Balances ? "NULL" : "tl.relation_id";
  const std::string invoice = restated == Restated::Items ? "tl.invoice_ref" : "NULL";
  // The balances as the year before ends: from the latest opening before it on.
  db.exec(fmt::format(
      "CREATE TEMP TABLE opening AS SELECT tl.account_id AS account_id, {0} AS relation_id, {1} AS invoice_ref, "
      "ROUND(SUM(CASE WHEN tl.debit_credit = 'Debit' THEN CAST(tl.amount AS REAL) ELSE -CAST(tl.amount AS REAL) "
      "END), 2) AS balance FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
      "tl.transaction_id WHERE tl.company_id = 'default' AND t.fiscal_year < {2} AND t.fiscal_year >= COALESCE((SELECT "
      "MAX(o.fiscal_year) FROM transactions o WHERE o.company_id = 'default' AND o.id >= 9000000 AND o.fiscal_year < "
      "{2}), 0) AND tl.account_id IN ('11000', '13000', '16000') GROUP BY 1, 2, 3 HAVING ABS(balance) >= 0.005",
      key, invoice, year));
  db.exec("INSERT INTO opening SELECT '99997', NULL, NULL, -ROUND(SUM(balance), 2) FROM opening");
  db.exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                      "description, amount, debit_credit, relation_id, invoice_ref) SELECT 'default', {0}, "
                      "ROW_NUMBER() OVER (ORDER BY account_id, relation_id, invoice_ref), account_id, '{1}-01-01', "
                      "'Beginbalans', printf('%.2f', ABS(balance)), CASE WHEN balance > 0 THEN 'Debit' ELSE 'Credit' "
                      "END, relation_id, invoice_ref FROM opening",
                      id, year));
  std::int64_t lines = 0;
  {
    SQLite::Statement count(db, "SELECT COUNT(*) FROM opening");
    if (count.executeStep()) lines = count.getColumn(0).getInt64();
  }
  db.exec("DROP TABLE opening");
  tx.commit();
  db.exec("ANALYZE");
  return lines;
}

// The paying relation and the open invoice of each payment.
std::vector<std::int64_t> paid_pairs() {
  std::vector<std::int64_t> out;
  for (int k = 0; static_cast<int>(out.size()) < kPayments; ++k) {
    for (int r = 4; r < kRelations && static_cast<int>(out.size()) < kPayments; r += 5) {
      out.push_back(r + std::int64_t{kRelations} * (5 * k + 1));
    }
  }
  return out;
}

std::string camt_file() {
  std::string s =
      "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>"
      "<Stmt><Acct><Id><IBAN>NL02RABO0123456789</IBAN></Id></Acct>";
  int i = 0;
  for (const auto pair : paid_pairs()) {
    const auto r = pair % kRelations;
    s += fmt::format(
        "<Ntry><Amt Ccy=\"EUR\">{}</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2026-12-{:02}</Dt></BookgDt>"
        "<AcctSvcrRef>A{}</AcctSvcrRef><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Relatie {} BV</Nm></Dbtr><DbtrAcct>"
        "<Id><IBAN>{}</IBAN></Id></DbtrAcct></RltdPties><RmtInf><Ustrd>Factuur F{}</Ustrd></RmtInf></TxDtls>"
        "</NtryDtls></Ntry>",
        bench::open_item_sold(pair), 1 + i % 28, i, r, iban(r), pair);
    ++i;
  }
  return s + "</Stmt></BkToCstmrStmt></Document>";
}

template <class Run>
double timed(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The paying relations' invoice lines through their index, each with its
// booking's year and state: what the matching must read of the books
// (`joined`), or from the index alone, with their booking numbers.
double bare_relation_lines(const fs::path& path, bool joined) {
  SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
  std::vector<std::int64_t> relations;
  for (const auto pair : paid_pairs()) {
    if (std::find(relations.begin(), relations.end(), pair % kRelations) == relations.end()) {
      relations.push_back(pair % kRelations);
    }
  }
  return timed([&] {
    SQLite::Statement q(
        db, joined ? "SELECT tl.invoice_ref, tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount), "
                     "t.fiscal_year, t.is_posted FROM transaction_lines tl INDEXED BY idx_tl_open_items_by_account CROSS JOIN "
                     "transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE "
                     "tl.company_id = 'default' AND tl.account_id IN ('13000', '16000') AND tl.relation_id = ?1 AND tl.invoice_ref > '' ORDER BY "
                     "tl.invoice_ref"
                   : "SELECT tl.invoice_ref, tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount), "
                     "tl.transaction_id FROM transaction_lines tl INDEXED BY idx_tl_open_items_by_account WHERE tl.company_id = "
                     "'default' AND tl.account_id IN ('13000', '16000') AND tl.relation_id = ?1 AND tl.invoice_ref > '' ORDER BY tl.invoice_ref");
    for (const auto r : relations) {
      q.bind(1, relation_id(r));
      while (q.executeStep()) {
      }
      q.reset();
    }
  });
}

double bare_insert(const fs::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(db);
  const double seconds = timed([&] {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement q(db,
                        "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
                        "description, counterparty_name, counterparty_iban, bank_account_iban, suggested_account_id, "
                        "suggested_relation_id, suggested_invoice_ref, dedup_hash) VALUES ('default', '2026-12-01', "
                        "?1, 'Credit', ?2, 'Relatie', ?3, 'NL02RABO0123456789', '13000', ?4, ?5, ?6)");
    int i = 0;
    for (const auto pair : paid_pairs()) {
      q.bind(1, bench::open_item_sold(pair));
      q.bind(2, fmt::format("Factuur F{}", pair));
      q.bind(3, iban(pair % kRelations));
      q.bind(4, relation_id(pair % kRelations));
      q.bind(5, fmt::format("F{}", pair));
      q.bind(6, fmt::format("bare{:060}", i++));
      q.exec();
      q.reset();
    }
    tx.commit();
  });
  db.exec("DELETE FROM bank_staging_lines");
  return seconds;
}

int matched_lines(const fs::path& path) {
  SQLite::Database read(path.string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(read, "SELECT COUNT(*) FROM bank_staging_lines WHERE suggested_invoice_ref IS NOT NULL");
  return q.executeStep() ? q.getColumn(0).getInt() : 0;
}

struct Run {
  double upload, floor, lines_read, lines_indexed, parse, insert, peak_mib, resident_mib;
  int matched;
};

// Five uploads, each after the floor's readings, on a server started for
// them; medians.
Run measure_uploads(const fs::path& binary, const fs::path& dir, const fs::path& db, const fs::path& file,
                    const std::string& content) {
  bench::ServerProcess server(binary, dir, db);
  const auto session = bench::add_admin_session(db);
  std::vector<double> uploads, reads, indexed, parses, inserts;
  double peak = 0, resident = 0;
  for (int i = 0; i < 5; ++i) {
    reads.push_back(bare_relation_lines(db, true));
    indexed.push_back(bare_relation_lines(db, false));
    parses.push_back(timed([&] {
      bank::CollectingSink sink;
      auto heads = bank::read_camt053_statement(content, core::Date::parse("2026-12-31"), sink);
      sink.finish(std::move(heads));
    }));
    inserts.push_back(bare_insert(db));
    clear_staging(db);
    resident = std::max(resident, static_cast<double>(server.rss_kib()) / 1024.0);
    server.reset_peak_rss();
    uploads.push_back(upload_seconds(server, file, session));
    peak = std::max(peak, static_cast<double>(server.peak_rss_kib()) / 1024.0);
  }
  Run r{};
  r.upload = median(uploads);
  r.lines_read = median(reads);
  r.lines_indexed = median(indexed);
  r.parse = median(parses);
  r.insert = median(inserts);
  r.floor = r.lines_read + r.parse + r.insert;
  r.peak_mib = peak;
  r.resident_mib = resident;
  r.matched = matched_lines(db);
  return r;
}

void print(const std::string& books, const Run& r) {
  std::printf("%-58s %8.3f %8.3f %6.2f %s  peak %.1f MiB (resident before %.1f)\n",
              ("upload of 1,000 payments, " + books).c_str(), r.upload, r.floor, r.upload / r.floor,
              r.upload < 2 * r.floor ? "met (< 2 x)" : "NOT MET (< 2 x)", r.peak_mib, r.resident_mib);
  const double indexed_floor = r.lines_indexed + r.parse + r.insert;
  std::printf("  floor: lines read %.3f, parse %.3f, insert %.3f; from the index alone %.3f (%.2f x); lines matched "
              "to an invoice: %d\n",
              r.lines_read, r.parse, r.insert, r.lines_indexed, r.upload / indexed_floor, r.matched);
}

void run(const fs::path& binary) {
  const fs::path dir = bench::make_temp_dir("morvinta-bank-upload-opening");
  const fs::path db = dir / "morvinta.db";
  const fs::path file = dir / "afschrift.xml";
  const std::string content = camt_file();
  std::ofstream(file, std::ios::binary) << content;
  {
    bench::ServerProcess server(binary, dir, db);  // the schema
  }
  fill(db);
  std::printf("%-58s %8s %8s %6s\n", "figure (median of 5)", "seconds", "floor", "ratio");
  print("1 M lines, no opening", measure_uploads(binary, dir, db, file, content));
  std::int64_t opening = add_opening(db, 2025, Restated::Balances);
  print(fmt::format("typed 2025 opening of {} balances", opening), measure_uploads(binary, dir, db, file, content));
  opening = add_opening(db, 2025, Restated::Relations);
  print(fmt::format("typed 2025 opening of {} relations' balances", opening),
        measure_uploads(binary, dir, db, file, content));
  opening = add_opening(db, 2025, Restated::Items);
  print(fmt::format("typed 2025 opening of {} items", opening), measure_uploads(binary, dir, db, file, content));
  opening = add_opening(db, 2019, Restated::Items);
  opening += add_opening(db, 2022, Restated::Relations, false);
  opening += add_opening(db, 2025, Restated::Items, false);
  print(fmt::format("typed openings of 2019, 2022, 2025 ({} lines)", opening),
        measure_uploads(binary, dir, db, file, content));
  bench::remove_unless_kept(dir, dir);
}

}  // namespace typed_opening
}  // namespace

int main(int, char** argv) {
  const char* only = std::getenv("MORVINTA_BENCH_ONLY");
  if (only != nullptr && std::string(only) == "typed-opening") {
    typed_opening::run(bench::server_binary(argv[0]));
    return 0;
  }
  const std::int64_t lines = std::getenv("MORVINTA_BENCH_LINES") ? std::atoll(std::getenv("MORVINTA_BENCH_LINES"))
                                                                 : 1'000'000;
  const fs::path dir = bench::make_temp_dir("morvinta-bank-upload");
  const fs::path db = dir / "morvinta.db";
  const fs::path file = dir / "afschrift.xml";
  const std::string content = camt_file();
  std::ofstream(file, std::ios::binary) << content;
  const auto binary = bench::server_binary(argv[0]);

  // Baseline: the bare parse of the same file.
  std::vector<double> parses;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    bank::CollectingSink sink;
    auto heads = bank::read_camt053_statement(content, core::Date::parse("2025-06-30"), sink);
    sink.finish(std::move(heads));
    parses.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  std::vector<Figure> figures;
  {
    bench::ServerProcess server(binary, dir, db);
    const auto session = bench::add_admin_session(db);
    add_relations(db);
    measure(server, db, file, session, "books without lines", figures);
  }
  add_invoices(db, lines);
  {
    bench::ServerProcess server(binary, dir, db);
    const auto session = bench::add_admin_session(db);
    measure(server, db, file, session, fmt::format("{} lines", lines), figures);
  }
  std::printf("bare parse of the file: %.3f s\n", median(parses));
  std::printf("%-60s %10s %s\n", "figure (median of 3)", "seconds", "goal");
  for (const auto& f : figures) {
    std::printf("%-60s %10.3f %s\n", f.name.c_str(), f.seconds, f.seconds < 1.0 ? "met (< 1 s)" : "NOT MET (< 1 s)");
  }
  bench::remove_unless_kept(dir, dir);
  typed_opening::run(binary);
}
