// The purge of a large company or scenario, through the real server: its
// rows go in short transactions, so single bookings of another company sent
// meanwhile are answered, while the company itself is closed to readers and
// writers until it is gone whole.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_world_test.hpp"
#include "held_long_request_test.hpp"
#include "storage-sqlite/pause_points.hpp"
#include "storage-sqlite/purge.hpp"

using namespace morvinta::analysis_test;

namespace {

// 100,000 lines.
constexpr int kPurgedBookings = 50000;

// `company` with kPurgedBookings bookings of two lines each, written straight into
// the tables.
void fill_large(World& w, const std::string& company) {
  w.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES ('" + company +
         "', '1100', 'Bank', 'Balance'), ('" + company + "', '8000', 'Omzet', 'ProfitLoss')");
  w.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('" + company +
         "', 'MEMO', 'Memoriaal', 'Memorial')");
  w.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kPurgedBookings) +
         ") INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
         "currency) SELECT '" + company + "', i, 'MEMO', 'Boeking ' || i, 1, 2025, '2025-01-15', 'EUR' FROM n");
  for (const auto* line : {"1, '1100', 'Debit'", "2, '8000', 'Credit'"}) {
    w.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, debit_credit, "
           "effective_date, description, amount) SELECT '" + company + "', id, " + line +
           ", '2025-01-15', description, '10.00' FROM transactions WHERE company_id = '" + company + "'");
  }
}

Json purge_single_booking(int n) {
  const auto line = [](int nr, const char* account, const char* side) {
    return Json{{"line_nr", nr},      {"account_id", account}, {"doc_ref", nullptr},   {"effective_date", "2025-04-01"},
                {"description", "x"}, {"amount", "3.00"},      {"debit_credit", side}, {"relation_id", nullptr},
                {"invoice_ref", nullptr}};
  };
  return {{"company_id", "default"}, {"id", 0},           {"journal_id", "MEMO"},
          {"description", "Kas " + std::to_string(n)},    {"period_number", 4},
          {"fiscal_year", 2025},     {"date", "2025-04-01"},
          {"lines", Json::array({line(1, "8000", "Credit"), line(2, "1100", "Debit")})}};
}

// Rows of `company` left in any table, its companies row among them.
std::int64_t rows_left(World& w, const std::string& company) {
  std::int64_t rows = w.count("SELECT COUNT(*) FROM companies WHERE id = '" + company + "'");
  std::vector<std::string> tables;
  {
    auto lease = w.api.pool().acquire();
    tables = morvinta::storage::company_tables(lease.db());
  }
  for (const auto& table : tables) {
    rows += w.count("SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = '" + company + "'");
  }
  return rows;
}

struct PurgeCase {
  const char* name;
  std::string company;
  bool scenario;
  std::string method;
  std::string path;
  int reply_rows;  // the lines the answer counts, -1: it counts none
};

}  // namespace

// Bookings of another company, sent while the purge stands between two of
// its transactions (part of the company's rows gone, the company closed),
// are answered before the purge has ended; reads of the company meanwhile
// are refused, never shown half gone; once it has ended, nothing of it is
// left.
TEST(LongPurge, SingleBookingsOfAnotherCompanyAreAnsweredWhileALargeCompanyIsPurgedWhole) {
  const PurgeCase cases[] = {
      {"scenario", "acme__scn_groot", true, "DELETE", "/api/v1/scenarios/acme__scn_groot", -1},
      {"company", "acme", false, "POST", "/api/v1/companies/purge?company_id=acme&confirm=YES", 2 * kPurgedBookings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    if (c.scenario) {
      w.exec("INSERT INTO companies (id, name, parent_company_id, is_scenario) VALUES ('" + c.company +
             "', 'Groot', 'acme', 1)");
    }
    fill_large(w, c.company);
    w.add_account("default", "8000", "Omzet");
    w.add_account("default", "1100", "Bank", true);
    w.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
           "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
    const std::string lines = "SELECT COUNT(*) FROM transaction_lines WHERE company_id = '" + c.company + "'";
    const std::string read = "/api/v1/transactions?company_id=" + c.company;
    const std::string gate = "CREATE TRIGGER purge_gate_at_first_line AFTER DELETE ON transaction_lines WHEN "
                             "OLD.company_id = '" + c.company +
                             "' AND OLD.transaction_id = 1 AND OLD.line_nr = 1 BEGIN SELECT test_write_gate(); END";
    const auto purging = [&] { return w.send(c.method, c.path, Json::object(), w.admin); };
    const auto while_held = [&] {
      ASSERT_LT(w.count(lines), 2 * kPurgedBookings) << "held before it deleted a line";
      ASSERT_EQ(w.count("SELECT COUNT(*) FROM companies WHERE id = '" + c.company + "'"), 1) << "held after it ended";
      for (int i = 0; i < 12; ++i) {
        if (i % 2 == 0) {
          const auto r = w.post("/api/v1/journals/book?force=true", purge_single_booking(i));
          EXPECT_EQ(r.status, 200) << r.body;
        } else {
          // Every other one reads the company being purged.
          const auto r = w.get(read);
          EXPECT_EQ(r.status, 503) << r.body.substr(0, 300);
          EXPECT_EQ(error_key(r), "error.storage_busy") << r.body.substr(0, 300);
        }
      }
      // Stored before the purge goes on.
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'default'"), 6);
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies_being_purged"), 1);
    };
    // The gate is the first line of the first booking: held once the
    // transaction that deleted it has committed, the companies row (the
    // last to go) still there.
    HttpResult purge;
    ASSERT_NO_FATAL_FAILURE(hold_long_request(w, morvinta::storage::kPurgeCommitted, gate, purging, while_held, purge));
    ASSERT_EQ(purge.status, 200) << purge.body;
    if (c.reply_rows >= 0) {
      EXPECT_EQ(body_of(purge)["deleted"]["boekingsregels"], c.reply_rows);
    }
    {
      // Once it has ended, nothing of it is left: the company is not found.
      const auto r = w.get(read);
      ASSERT_EQ(r.status, 404) << r.body.substr(0, 300);
      EXPECT_EQ(body_of(r)["error_key"], "error.not_found") << r.body.substr(0, 300);
    }
    EXPECT_EQ(rows_left(w, c.company), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies_being_purged"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'default'"), 6);
  }
}
