// The account card (GET /ledger/entries) over a million booking lines,
// beside the bare SQL of the same answer in the same run: the page of the
// year's lines in date order and their count, as plain statements that sort
// the account's whole year, and (on a build that has their indexes) the
// card's own statements run bare. A busy account (one line in ten bookings) on
// its first page, the next one and a page deep into the year, and a quiet
// account (one line in five hundred bookings) on its first page. Numbers,
// not a gate. MORVINTA_BENCH_LINES sets the number of lines (default
// 1,000,000), MORVINTA_BENCH_DB a filled database to copy instead.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "million_lines.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr const char* kBusy = "1005";   // about one line in ten bookings
constexpr const char* kQuiet = "4999";  // one line in five hundred bookings
constexpr int kYear = 2024;

// The quiet account: a balanced pair of lines (the quiet account against
// the bank) added to every 500th booking of every year, once.
void add_quiet_account(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(60000);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec(std::string("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                      "VALUES ('default', '") + kQuiet + "', 'Rente', 'ProfitLoss')");
  db.exec(std::string("INSERT OR IGNORE INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                      "effective_date, description, amount, debit_credit) "
                      "SELECT t.company_id, t.id, 4 + n.nr, CASE n.nr WHEN 1 THEN '") + kQuiet +
          "' ELSE '1000' END, t.date, 'Rente', '12.50', CASE n.nr WHEN 1 THEN 'Debit' ELSE 'Credit' END "
          "FROM transactions t CROSS JOIN (SELECT 1 AS nr UNION ALL SELECT 2) n "
          "WHERE t.company_id = 'default' AND t.id % 500 = 0");
  tx.commit();
}

}  // namespace

int main(int, char** argv) {
  const std::int64_t lines = bench::lines_to_fill();
  const fs::path dir = bench::make_temp_dir("morvinta-card");
  const fs::path db = dir / "morvinta.db";
  const auto binary = bench::server_binary(argv[0]);
  bench::make_million_lines_database(binary, dir, db, lines);
  add_quiet_account(db);
  { bench::ServerProcess migrate(binary, dir, db); }  // the schema of this build, statistics taken

  bench::ServerProcess server(binary, dir, db);
  const auto session = bench::add_admin_session(db);

  SQLite::Database bare(db.string(), SQLite::OPEN_READONLY);
  // The plain statements of the card: the page of the account's year in
  // date order, its full lines, and the count of the year's lines.
  const auto bare_card = [&](const char* account, std::int64_t page, std::int64_t per_page) {
    return bench::median_seconds(7, [&] {
      SQLite::Statement rows(bare,
                             "SELECT tl.*, t.journal_id, t.date as tx_date, t.description as tx_desc FROM "
                             "transaction_lines tl JOIN transactions t ON tl.company_id = t.company_id AND "
                             "tl.transaction_id = t.id WHERE tl.company_id = 'default' AND tl.account_id = ?1 AND "
                             "t.fiscal_year = ?2 AND t.is_posted = 1 ORDER BY t.date, t.id, tl.line_nr "
                             "LIMIT ?3 OFFSET ?4");
      rows.bind(1, account);
      rows.bind(2, kYear);
      rows.bind(3, per_page);
      rows.bind(4, (page - 1) * per_page);
      while (rows.executeStep()) {
      }
      SQLite::Statement count(bare,
                              "SELECT COUNT(*) FROM transaction_lines tl JOIN transactions t ON tl.company_id = "
                              "t.company_id AND tl.transaction_id = t.id WHERE tl.company_id = 'default' AND "
                              "tl.account_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1");
      count.bind(1, account);
      count.bind(2, kYear);
      count.executeStep();
    });
  };
  // The card's own statements, bare: the year's booking numbers, the count
  // from the indexes, and the page by the walk in date order (`walk`) or by
  // the account's lines sorted, as the server chooses for each case.
  const std::string not_closing =
      " AND t.id NOT IN (SELECT c.id FROM sequences s JOIN transactions c ON c.company_id = s.company_id AND c.id = "
      "s.value WHERE s.company_id = 'default' AND s.name LIKE 'year\\_end\\_closing:%' ESCAPE '\\' AND s.name = "
      "'year_end_closing:' || c.fiscal_year)";
  const std::string year_lines =
      " FROM transaction_lines tl INDEXED BY idx_transaction_lines_card CROSS JOIN transactions t INDEXED BY "
      "idx_transactions_year_ids ON t.company_id = 'default' AND t.fiscal_year = ?2 AND t.is_posted = 1 AND t.id = "
      "tl.transaction_id WHERE tl.company_id = 'default' AND tl.account_id = ?1 AND tl.transaction_id BETWEEN ?3 AND "
      "?4" + not_closing;
  const auto bare_indexed = [&](const char* account, std::int64_t page, std::int64_t per_page, bool walk) {
    return bench::median_seconds(7, [&] {
      SQLite::Statement numbers(bare,
                                "SELECT (SELECT MIN(id) FROM transactions INDEXED BY idx_transactions_year_ids WHERE "
                                "company_id = 'default' AND fiscal_year = ?1 AND is_posted = 1), (SELECT MAX(id) FROM "
                                "transactions INDEXED BY idx_transactions_year_ids WHERE company_id = 'default' AND "
                                "fiscal_year = ?1 AND is_posted = 1)");
      numbers.bind(1, kYear);
      numbers.executeStep();
      const std::int64_t first = numbers.getColumn(0).getInt64();
      const std::int64_t last = numbers.getColumn(1).getInt64();
      SQLite::Statement count(bare, "SELECT COUNT(*)" + year_lines);
      count.bind(1, account);
      count.bind(2, kYear);
      count.bind(3, first);
      count.bind(4, last);
      count.executeStep();
      const std::string columns = "SELECT tl.*, t.journal_id, t.date AS tx_date, t.description AS tx_desc";
      SQLite::Statement rows(
          bare, walk ? columns +
                           " FROM transactions t INDEXED BY idx_transactions_card_order CROSS JOIN transaction_lines "
                           "tl INDEXED BY idx_transaction_lines_card ON tl.company_id = 'default' AND tl.account_id = "
                           "?1 AND tl.transaction_id = t.id WHERE t.company_id = 'default' AND t.fiscal_year = ?2 AND "
                           "t.is_posted = 1" + not_closing + " ORDER BY t.date, t.id, tl.line_nr LIMIT ?5 OFFSET ?6"
                     : "SELECT l.*, b.journal_id, b.date AS tx_date, b.description AS tx_desc FROM (SELECT "
                       "tl.transaction_id AS id, tl.line_nr AS nr, t.date AS date" + year_lines +
                           " ORDER BY t.date, tl.transaction_id, tl.line_nr LIMIT ?5 OFFSET ?6) p CROSS JOIN "
                           "transaction_lines l ON l.company_id = 'default' AND l.transaction_id = p.id AND "
                           "l.line_nr = p.nr CROSS JOIN transactions b ON b.company_id = 'default' AND b.id = p.id "
                           "ORDER BY p.date, p.id, p.nr");
      rows.bind(1, account);
      rows.bind(2, kYear);
      if (!walk) {
        rows.bind(3, first);
        rows.bind(4, last);
      }
      rows.bind(5, per_page);
      rows.bind(6, (page - 1) * per_page);
      while (rows.executeStep()) {
      }
    });
  };
  const bool indexed =
      bare.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_transaction_lines_card'").getInt() > 0;
  const auto card_url = [&](const char* account, std::int64_t page, std::int64_t per_page) {
    return server.url("/api/v1/ledger/entries?id=" + std::string(account) + "&fiscal_year=" + std::to_string(kYear) +
                      "&page=" + std::to_string(page) + "&per_page=" + std::to_string(per_page));
  };
  const double http_floor = bench::median_request_seconds(7, server.url("/api/v1/auth/me"), session);

  struct Case {
    const char* name;
    const char* account;
    std::int64_t page;
    bool walk;  // the page the server reads by walking the year in date order
  };
  const std::vector<Case> cases{{"busy account, first page", kBusy, 1, true},
                                {"busy account, second page", kBusy, 2, true},
                                {"busy account, page 40", kBusy, 40, false},
                                {"quiet account, first page", kQuiet, 1, false}};
  // "bare ms": the plain statements that sort the year; "indexed ms": the
  // card's own statements bare (where this build has their indexes).
  std::printf("\n%-30s %10s %10s %9s %7s %7s %11s %7s\n", "GET /ledger/entries (median)", "server ms", "less HTTP",
              "bare ms", "ratio", "less", "indexed ms", "ratio");
  for (const auto& c : cases) {
    const double server_s = bench::median_request_seconds(7, card_url(c.account, c.page, 100), session);
    const double bare_s = bare_card(c.account, c.page, 100);
    std::printf("%-30s %10.2f %10.2f %9.2f %7.2f %7.2f", c.name, 1000 * server_s, 1000 * (server_s - http_floor),
                1000 * bare_s, server_s / bare_s, (server_s - http_floor) / bare_s);
    if (indexed) {
      const double own_s = bare_indexed(c.account, c.page, 100, c.walk);
      std::printf(" %11.2f %7.2f", 1000 * own_s, server_s / own_s);
    }
    std::printf("\n");
  }
  std::printf("(HTTP floor, GET /auth/me: %.2f ms)\n", 1000 * http_floor);
  bench::remove_unless_kept(dir, db);
  return 0;
}
