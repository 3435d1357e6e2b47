// The bank upload in the real server: a 10,000-entry CAMT.053 file against
// 2,000 relations with bank accounts, first on books without lines, then on
// a million lines of which half are invoices of 10,000 relations; each as
// a first upload (staging emptied) and as an upload of the same file again.
// Baselines in the same run: the bare parse of the file (no matching, no
// staging) and the bare insert of its rows. Goal: every upload under 1 s.
// Numbers, not a gate. MORVINTA_BENCH_LINES sets the large database's size.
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

}  // namespace

int main(int, char** argv) {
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
}
