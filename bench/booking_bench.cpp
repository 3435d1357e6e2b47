// One booking at a time on books of a million lines whose relations each
// hold some 1,700 lines: POST /api/v1/journals/book of a debit on the
// debtors and a credit on the turnover both naming a relation and a new
// invoice number, beside the same booking naming neither, and beside a bare
// commit of the booking's rows (its number, header and two lines with their
// relation, invoice and, where the schema keeps it, the booking's date) on
// the server's own file. One connection, wrk for a few seconds per figure
// (the two bookings taking turns a second each), the three in turn for a
// few rounds
// (MORVINTA_BENCH_ROUNDS, default 3). Goal: the booking with a relation and
// an invoice within 1.3 x the plain one's time and within 3 x the bare
// commit's. Then POST /api/v1/journals/book-batch of 1,000 rows each
// naming a relation and an invoice (the median of three requests a round),
// in bookings a second, and the file's growth per 1,000 of them (its pages
// in use, free pages left out). MORVINTA_BINARY runs another build's
// server; MORVINTA_BENCH_DB copies books filled before; MORVINTA_BENCH_KEEP
// keeps the folder.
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
#include <nlohmann/json.hpp>

#include "bare_booking.hpp"
#include "booking_requests.hpp"
#include "open_item_books.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr const char* kRelation = "R0007";
constexpr const char* kDate = "2025-06-14";

// A wrk script that posts one booking per request, each with an invoice
// number of its own ("<prefix><n>") where `with_relation`, else with neither
// relation nor invoice.
fs::path booking_script(const fs::path& dir, const std::string& name, bool with_relation, const std::string& prefix) {
  const auto path = dir / (name + ".lua");
  const std::string relation = with_relation ? std::string("\\\"") + kRelation + "\\\"" : "null";
  std::ofstream out(path);
  out << "local n = 0\n"
         "wrk.method = \"POST\"\n"
         "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
         "wrk.headers[\"x-session-id\"] = \"bench-session\"\n"
         "request = function()\n"
         "  n = n + 1\n"
         "  local invoice = " << (with_relation ? "\"\\\"" + prefix + "\" .. n .. \"\\\"\"" : std::string("\"null\""))
      << "\n"
         "  local amount = (100 + n % 800) .. \".25\"\n"
         "  local line = function(nr, account, side)\n"
         "    return \"{\\\"line_nr\\\":\" .. nr .. \",\\\"account_id\\\":\\\"\" .. account .. \"\\\",\\\"doc_ref\\\":null,"
         "\\\"effective_date\\\":\\\""
      << kDate
      << "\\\",\\\"description\\\":\\\"Bench\\\",\\\"amount\\\":\\\"\" .. amount .. \"\\\",\\\"debit_credit\\\":\\\"\" "
         ".. side .. \"\\\",\\\"relation_id\\\":"
      << relation
      << ",\\\"invoice_ref\\\":\" .. invoice .. \"}\"\n"
         "  end\n"
         "  local body = \"{\\\"company_id\\\":\\\"default\\\",\\\"id\\\":0,\\\"journal_id\\\":\\\"MEMO\\\","
         "\\\"description\\\":\\\"Bench sale\\\",\\\"period_number\\\":6,\\\"fiscal_year\\\":2025,\\\"date\\\":\\\""
      << kDate
      << "\\\",\\\"lines\\\":[\" .. line(1, \"13000\", \"Debit\") .. \",\" .. line(2, \"80000\", \"Credit\") .. \"]}\"\n"
         "  return wrk.format(nil, nil, nil, body)\n"
         "end\n";
  return path;
}

// The rows the booking with a relation writes, `count` bookings committed
// one transaction each on the server's pragmas; bookings per second.
double bare_relation_bookings(const fs::path& path, int count) {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(db);
  SQLite::Statement bump(db,
                         "INSERT INTO sequences (company_id, name, value) VALUES ('default', 'transaction_id', 1) "
                         "ON CONFLICT(company_id, name) DO UPDATE SET value = value + 1");
  SQLite::Statement number(db, "SELECT value FROM sequences WHERE company_id = 'default' AND name = 'transaction_id'");
  SQLite::Statement header(db,
                           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date, currency, exchange_rate, reverses_id) VALUES "
                           "('default', ?1, 'MEMO', 'Bench sale', 6, 2025, ?2, 'EUR', NULL, NULL)");
  // The line's copy of its booking's date, where the schema keeps one, as
  // the server writes it.
  SQLite::Statement dated(db, "SELECT 1 FROM pragma_table_info('transaction_lines') WHERE name = 'booking_date'");
  const bool with_date = dated.executeStep();
  SQLite::Statement line(db, std::string("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                                         "account_id, doc_ref, effective_date, description, amount, debit_credit, "
                                         "relation_id, invoice_ref, base_amount") +
                                 (with_date ? ", booking_date" : "") +
                                 ") VALUES ('default', ?1, ?2, ?3, NULL, ?4, 'Bench', ?5, ?6, ?7, ?8, NULL" +
                                 (with_date ? ", ?4" : "") + ")");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    bump.exec();
    bump.reset();
    number.executeStep();
    const auto id = number.getColumn(0).getInt64();
    number.reset();
    header.bind(1, id);
    header.bind(2, kDate);
    header.exec();
    header.reset();
    const std::string amount = std::to_string(100 + i % 800) + ".25", invoice = "BARE" + std::to_string(i);
    for (int nr = 1; nr <= 2; ++nr) {
      line.bind(1, id);
      line.bind(2, nr);
      line.bind(3, nr == 1 ? "13000" : "80000");
      line.bind(4, kDate);
      line.bind(5, amount);
      line.bind(6, nr == 1 ? "Debit" : "Credit");
      line.bind(7, kRelation);
      line.bind(8, invoice);
      line.exec();
      line.reset();
    }
    tx.commit();
  }
  return count / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The books: a first start of the server, then a million lines of sales,
// purchases and payments of 300 relations over 2022..2025.
void fill_books(const fs::path& binary, const fs::path& dir, const fs::path& db) {
  if (const char* filled = std::getenv("MORVINTA_BENCH_DB")) {
    fs::copy_file(filled, db);
    return;
  }
  { bench::ServerProcess first(binary, dir, db); }
  const auto start = std::chrono::steady_clock::now();
  SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
  bench::apply_server_pragmas(conn);
  const auto books = bench::write_four_years_of_books(
      conn,
      "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
      "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
  std::printf("filled %lld lines in %.1f s\n", static_cast<long long>(books.lines),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The rows of a book-batch request: sales on the debtors, each naming a
// relation and an invoice of its own ("<prefix><n>").
// The bytes of the file's pages in use.
double used_bytes(const fs::path& db) {
  SQLite::Database conn(db.string(), SQLite::OPEN_READONLY);
  const auto pragma = [&](const char* name) {
    SQLite::Statement q(conn, std::string("PRAGMA ") + name);
    q.executeStep();
    return static_cast<double>(q.getColumn(0).getInt64());
  };
  return (pragma("page_count") - pragma("freelist_count")) * pragma("page_size");
}

}  // namespace

int main(int, char** argv) {
  const int seconds = std::getenv("MORVINTA_BENCH_SECONDS") ? std::atoi(std::getenv("MORVINTA_BENCH_SECONDS")) : 4;
  const int rounds = std::getenv("MORVINTA_BENCH_ROUNDS") ? std::atoi(std::getenv("MORVINTA_BENCH_ROUNDS")) : 3;
  const fs::path dir = bench::make_temp_dir("morvinta-booking");
  const fs::path db = dir / "morvinta.db";
  const auto binary = bench::server_binary(argv[0]);
  fill_books(binary, dir, db);
  {
    SQLite::Database conn(db.string(), SQLite::OPEN_READONLY);
    SQLite::Statement lines(conn, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'default' AND relation_id = ?1");
    lines.bind(1, kRelation);
    lines.executeStep();
    std::printf("relation %s holds %lld lines\n", kRelation, static_cast<long long>(lines.getColumn(0).getInt64()));
  }
  bench::ServerProcess server(binary, dir, db);
  std::printf("the file's pages in use after the server's start: %.1f MiB\n", used_bytes(db) / (1024 * 1024));
  const auto session = bench::add_admin_session(db);
  std::printf("%-6s %28s %24s %22s %10s %10s\n", "round", "relation+invoice bookings/s", "plain bookings/s",
              "bare commits/s", "÷ plain", "÷ bare");
  for (int r = 0; r < rounds; ++r) {
    // The two kinds in turn, a second each, so that both meet the disk in
    // the same state; each second's invoices numbered apart.
    const auto plain = booking_script(dir, "plain", false, "");
    double with_invoice = 0;
    double without = 0;
    for (int s = 0; s < seconds; ++s) {
      const auto invoiced = booking_script(dir, "invoiced", true, fmt::format("INV{}-{}-", r, s));
      with_invoice += bench::wrk_rate(server.url("/api/v1/journals/book?force=true"), 1, 1, session, invoiced) / seconds;
      without += bench::wrk_rate(server.url("/api/v1/journals/book?force=true"), 1, 1, session, plain) / seconds;
    }
    const double bare = bare_relation_bookings(db, 500);
    // A rate's ratio: the time of a plain booking (or a bare commit) over
    // that of one with a relation and an invoice, as time ÷ time.
    std::printf("%-6d %28.1f %24.1f %22.1f %10.2f %10.2f\n", r + 1, with_invoice, without, bare, without / with_invoice,
                bare / with_invoice);
    std::vector<double> took;
    const double before = used_bytes(db);
    for (int b = 0; b < 3; ++b) {
      const auto [seconds, status] = bench::timed_request(server.url("/api/v1/journals/book-batch"), session, "POST",
                                                          bench::invoiced_batch(1000, fmt::format("B{}-{}-", r, b)));
      if (status != 200) throw std::runtime_error("book-batch answered " + std::to_string(status));
      took.push_back(seconds);
    }
    const double grown = used_bytes(db) - before;
    std::sort(took.begin(), took.end());
    std::printf("       book-batch of 1,000 rows with invoices: %.1f bookings/s; the file grew %.1f KiB per 1,000\n",
                1000 / took[1], grown / 3 / 1024);
  }
  std::printf("goal: at most 1.30 x the plain booking's time and 3.00 x the bare commit's\n");
  bench::remove_unless_kept(dir, db);
  return 0;
}
