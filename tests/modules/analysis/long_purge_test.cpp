// The purge of a large company or scenario, through the real server: its
// rows go in short transactions, so single bookings of another company sent
// meanwhile are answered, while the company itself is closed to readers and
// writers until it is gone whole.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_world_test.hpp"
#include "storage-sqlite/purge.hpp"
#include "support/parallel.hpp"

using namespace morvinta::analysis_test;

namespace {

// 100,000 lines.
constexpr int kBookings = 50000;

// `company` with kBookings bookings of two lines each, written straight into
// the tables.
void fill_large(World& w, const std::string& company) {
  w.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES ('" + company +
         "', '1100', 'Bank', 'Balance'), ('" + company + "', '8000', 'Omzet', 'ProfitLoss')");
  w.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('" + company +
         "', 'MEMO', 'Memoriaal', 'Memorial')");
  w.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kBookings) +
         ") INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
         "currency) SELECT '" + company + "', i, 'MEMO', 'Boeking ' || i, 1, 2025, '2025-01-15', 'EUR' FROM n");
  for (const auto* line : {"1, '1100', 'Debit'", "2, '8000', 'Credit'"}) {
    w.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, debit_credit, "
           "effective_date, description, amount) SELECT '" + company + "', id, " + line +
           ", '2025-01-15', description, '10.00' FROM transactions WHERE company_id = '" + company + "'");
  }
}

Json single_booking(int n) {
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

TEST(LongPurge, SingleBookingsOfAnotherCompanyAreAnsweredWhileALargeCompanyIsPurgedWhole) {
  const PurgeCase cases[] = {
      {"scenario", "acme__scn_groot", true, "DELETE", "/api/v1/scenarios/acme__scn_groot", -1},
      {"company", "acme", false, "POST", "/api/v1/companies/purge?company_id=acme&confirm=YES", 2 * kBookings},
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
    std::chrono::steady_clock::duration slowest{};
    const auto run = morvinta::harness::send_beside_long_request(
        [&] { return w.send(c.method, c.path, Json::object(), w.admin); },
        [&] { return w.count(lines) < 2 * kBookings; }, 12,
        [&](std::size_t i) {
          // Every other one reads the company being purged: its books are
          // never shown half gone.
          if (i % 2 == 1) return w.get("/api/v1/transactions?company_id=" + c.company);
          const auto start = std::chrono::steady_clock::now();
          auto r = w.post("/api/v1/journals/book?force=true", single_booking(static_cast<int>(i)));
          slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
          return r;
        });
    ASSERT_EQ(run.long_reply.status, 200) << run.long_reply.body;
    if (c.reply_rows >= 0) {
      EXPECT_EQ(body_of(run.long_reply)["deleted"]["boekingsregels"], c.reply_rows);
    }
    EXPECT_GT(run.sent_while_running, 0u) << "the purge ended before the single bookings came";
    for (std::size_t i = 0; i < run.others.size(); i += 2) EXPECT_EQ(run.others[i].status, 200) << run.others[i].body;
    std::size_t refused = 0;
    for (std::size_t i = 1; i < run.others.size(); i += 2) {
      const auto& r = run.others[i];
      // Refused while it runs; once it has ended, nothing of it is left.
      if (r.status == 200) {
        EXPECT_EQ(r.body.find("Boeking "), std::string::npos) << r.body.substr(0, 300);
      } else if (error_key(r) == "error.storage_busy") {
        ++refused;
      }
    }
    if (run.sent_while_running > 2) {
      EXPECT_GT(refused, 0u);
    }
    // Generous: one transaction over the whole company held them for seconds.
    EXPECT_LT(slowest, std::chrono::seconds(5));
    EXPECT_EQ(rows_left(w, c.company), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies_being_purged"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'default'"), 6);
  }
}
