// The bank's open items and a statement upload's matching in the real
// server, over 1,000,000 booking lines in ten fiscal years (2017..2026, no
// opening booked, 1,000 relations with a bank account each): GET
// /bank/open-items of the receivables, and the upload of a CAMT.053 file of
// 1,000 payments of 200 relations, each naming one of their open invoices
// (staging emptied before each). Baselines in the same run, on the same
// database: the bare SQL of the lines each reads (the receivables' invoice
// lines of every year up to the last, summed per item; the invoice lines of
// the paying relations, each relation's through its index), and for the
// upload the bare parse of the file and the bare insert of its rows beside
// them. Goal: each within 2 x its bare figure. MORVINTA_BINARY picks the
// server (to set main's beside this build's). Numbers, not a gate.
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

constexpr std::int64_t kLines = 1'000'000;
constexpr int kFirstYear = 2017;
constexpr int kYears = 10;
constexpr int kRelations = 1000;
constexpr int kPayments = 1000;

std::string relation_id(std::int64_t r) { return bench::open_item_relation(r); }
std::string iban(std::int64_t r) { return fmt::format("NL{:02}BANK{:010}", r % 100, r); }
std::string sold(std::int64_t pair) { return bench::open_item_sold(pair); }

// The books of open_item_books.hpp in company "default", each relation
// with a bank account of its own.
void fill(const fs::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(db);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('default', 'MEMO', "
          "'Memoriaal', 'Memorial')");
  bench::write_open_item_books(
      db, "default", {.lines = kLines, .first_year = kFirstYear, .years = kYears, .relations = kRelations});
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
        sold(pair), 1 + i % 28, i, r, iban(r), pair);
    ++i;
  }
  return s + "</Stmt></BkToCstmrStmt></Document>";
}

double seconds_of(const std::vector<std::string>& argv) {
  const auto result = core::run_program(argv, std::chrono::seconds(600));
  int status = 0;
  double seconds = 0;
  std::sscanf(result.out.c_str(), "%d %lf", &status, &seconds);
  if (status != 200) throw std::runtime_error("answered " + std::to_string(status) + ": " + result.out);
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class Run>
double timed(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The receivables' invoice lines of every year up to the last, summed per
// item, as bare SQL.
double bare_items(const fs::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
  return timed([&] {
    SQLite::Statement q(db,
                        "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, SUM(CASE WHEN tl.debit_credit = "
                        "'Debit' THEN CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) END), SUM(CASE WHEN "
                        "tl.debit_credit <> 'Debit' THEN CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) END), "
                        "MIN(tl.effective_date), MAX(tl.effective_date) FROM transactions t CROSS JOIN "
                        "transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE "
                        "t.company_id = 'default' AND t.fiscal_year <= 2026 AND t.is_posted = 1 AND tl.account_id "
                        "LIKE '13%' AND tl.invoice_ref > '' GROUP BY 1, 2, 3");
    std::int64_t rows = 0;
    while (q.executeStep()) ++rows;
    if (rows == 0) throw std::runtime_error("no items");
  });
}

// The invoice lines of each paying relation through its index, with their
// bookings' years and states.
double bare_relation_lines(const fs::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
  std::vector<std::int64_t> relations;
  for (const auto pair : paid_pairs()) {
    if (std::find(relations.begin(), relations.end(), pair % kRelations) == relations.end()) {
      relations.push_back(pair % kRelations);
    }
  }
  return timed([&] {
    SQLite::Statement q(db,
                        "SELECT tl.account_id, tl.invoice_ref, SUM(CASE WHEN tl.debit_credit = 'Debit' THEN "
                        "CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE -CAST(COALESCE(tl.base_amount, "
                        "tl.amount) AS REAL) END) FROM transaction_lines tl INDEXED BY idx_tl_open_items_by_account CROSS JOIN "
                        "transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE "
                        "tl.company_id = 'default' AND tl.account_id IN ('13000', '16000') AND tl.relation_id = ?1 AND tl.invoice_ref > '' AND "
                        "t.fiscal_year <= 2026 AND t.is_posted = 1 AND (tl.account_id LIKE '13%' OR tl.account_id "
                        "LIKE '16%') GROUP BY 1, 2");
    for (const auto r : relations) {
      q.bind(1, relation_id(r));
      while (q.executeStep()) {
      }
      q.reset();
    }
  });
}

// The staging rows of the file, inserted bare in one transaction.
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
      q.bind(1, sold(pair));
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

void clear_staging(const fs::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  db.exec("DELETE FROM bank_staging_lines");
}

}  // namespace

int main(int, char** argv) {
  const fs::path dir = bench::make_temp_dir("morvinta-bank-open-items");
  const fs::path db = dir / "morvinta.db";
  const fs::path file = dir / "afschrift.xml";
  const std::string content = camt_file();
  std::ofstream(file, std::ios::binary) << content;
  const auto binary = bench::server_binary(argv[0]);
  {
    bench::ServerProcess server(binary, dir, db);  // the schema
  }
  fill(db);

  bench::ServerProcess server(binary, dir, db);
  const auto session = bench::add_admin_session(db);
  std::vector<double> listed, uploaded, bare_list, bare_match, parses, inserts;
  std::string answer;
  for (int i = 0; i < 5; ++i) {
    bare_list.push_back(bare_items(db));
    listed.push_back(seconds_of({"curl", "-s", "-o", (dir / "items.json").string(), "-w",
                                 "%{http_code} %{time_total}", "-H", "x-session-id: " + session,
                                 server.url("/api/v1/bank/open-items")}));
    bare_match.push_back(bare_relation_lines(db));
    parses.push_back(timed([&] {
      bank::CollectingSink sink;
      auto heads = bank::read_camt053_statement(content, core::Date::parse("2026-12-31"), sink);
      sink.finish(std::move(heads));
    }));
    inserts.push_back(bare_insert(db));
    clear_staging(db);
    uploaded.push_back(seconds_of({"curl", "-s", "-o", (dir / "upload.json").string(), "-w",
                                   "%{http_code} %{time_total}", "-H", "x-session-id: " + session, "-F",
                                   "file=@" + file.string() + ";filename=afschrift.xml",
                                   server.url("/api/v1/bank/parse")}));
  }
  // What the upload matched: lines proposed on an invoice.
  int matched = 0;
  {
    SQLite::Database read(db.string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(read, "SELECT COUNT(*) FROM bank_staging_lines WHERE suggested_invoice_ref IS NOT NULL");
    if (q.executeStep()) matched = q.getColumn(0).getInt();
  }
  const double list = median(listed), list_bare = median(bare_list);
  const double upload = median(uploaded);
  const double upload_bare = median(bare_match) + median(parses) + median(inserts);
  std::printf("%-64s %9s %9s %7s\n", "figure (median of 5)", "seconds", "bare", "ratio");
  std::printf("%-64s %9.3f %9.3f %7.2f\n", "GET /bank/open-items, receivables", list, list_bare, list / list_bare);
  std::printf("%-64s %9.3f %9.3f %7.2f\n", "upload of 1,000 payments (bare: lines read + parse + insert)", upload,
              upload_bare, upload / upload_bare);
  std::printf("  of the bare upload: lines read %.3f, parse %.3f, insert %.3f; lines matched to an invoice: %d\n",
              median(bare_match), median(parses), median(inserts), matched);
  bench::remove_unless_kept(dir, dir);
}
