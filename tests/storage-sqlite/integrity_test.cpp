// The start-up integrity report: missing company-reference triggers, rows of
// deleted companies, and the audit rows kept for them.
#include "schema_fixture.hpp"
#include "storage-sqlite/integrity.hpp"
#include "storage-sqlite/purge.hpp"

namespace morvinta::schema_test {
namespace {

TEST_F(SchemaTest, OrphanedRowsAreReportedPerTableWithTheirTotal) {
  start();
  exec("INSERT INTO companies (id, name) VALUES ('gone', 'Gone')");
  // Three bookings and, below, seven lines: different numbers, so that a count reported for the
  // wrong table shows up.
  for (int tx = 1; tx <= 3; ++tx) {
    exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
         "VALUES ('gone', " + std::to_string(tx) + ", 'MEMO', 'x', 1, 2024, '2024-01-01')");
  }
  // The lines stand on the company's account, which goes before the company.
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('gone', '4000', 'Kosten', "
       "'ProfitLoss')");
  // line % 3 + 1 spreads the lines over bookings 2, 3, 1, 2 and so on, so each one names a booking
  // that exists.
  for (int line = 1; line <= 7; ++line) {
    exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
         "description, amount, debit_credit) VALUES ('gone', " + std::to_string(line % 3 + 1) + ", " +
         std::to_string(line) + ", '4000', '2024-01-01', 'x', '1', 'Debit')");
  }
  // Outside the list: never scanned.
  exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) VALUES "
       "('gone', '2024-01-01', '1', 'Debit', 'h')");
  // These two rows get a line of their own in the report and stay out of the total, which is 3 + 7
  // = 10.
  exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('gone', 'a', 'e', '1'), "
       "('gone', 'b', 'e', '2')");
  exec("DELETE FROM ledger_accounts WHERE company_id = 'gone'");
  // Deleting the company does not take its bookings, lines and audit rows along; that is how the
  // orphans come about.
  exec("DELETE FROM companies WHERE id = 'gone'");
  new_log();

  // The second start runs over the filled database, and its checks write the report.
  start();
  std::vector<std::string> report;
  for (const auto& m : new_messages()) {
    // Notices about skipped migration statements belong to running the scripts again, not to the
    // integrity check, and would upset the exact comparison below.
    if (m.find("Migration statement skipped") == std::string::npos) report.push_back(m);
  }
  // The whole list is compared, in order, so an extra message fails the test too, such as one
  // about the bank staging row.
  EXPECT_EQ(report, (std::vector<std::string>{
                        "WARN morvinta_storage_sqlite: company_id integrity: 3 orphan rows in table 'transactions' "
                        "(company_id not in companies)",
                        "WARN morvinta_storage_sqlite: company_id integrity: 7 orphan rows in table "
                        "'transaction_lines' (company_id not in companies)",
                        "DEBUG morvinta_storage_sqlite: audit_log: 2 bewaarde regels van verwijderde administraties "
                        "(append-only, bewust behouden)",
                        "WARN morvinta: Found 10 rows with a company_id that no longer matches any company. Review "
                        "the warnings above.",
                    }));
}

TEST_F(SchemaTest, AuditRowsOfDeletedCompaniesAloneGiveOnlyTheDebugLine) {
  start();
  exec("INSERT INTO companies (id, name) VALUES ('gone', 'Gone')");
  exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('gone', 'a', 'e', '1')");
  exec("DELETE FROM companies WHERE id = 'gone'");
  new_log();
  // Kept audit rows are not orphans: the result is 0, and the closing warning with the total stays
  // away.
  EXPECT_EQ(storage::check_company_integrity(*pool_), 0);
  EXPECT_EQ(new_messages(), (std::vector<std::string>{"DEBUG morvinta_storage_sqlite: audit_log: 1 bewaarde regels "
                                                      "van verwijderde administraties (append-only, bewust "
                                                      "behouden)"}));
}

TEST_F(SchemaTest, MissingTriggerIsNamedByItsTableAndComesBackWithTheScripts) {
  start();
  // Only the trigger goes and the table stays, so the check has to look for the trigger itself.
  exec("DROP TRIGGER trg_api_keys_company_fk");
  new_log();
  storage::check_tenant_triggers(*pool_);
  EXPECT_EQ(new_messages(), (std::vector<std::string>{
                                "WARN morvinta_storage_sqlite: TENANT_TABLES integriteit: tabel 'api_keys' heeft geen "
                                "BEFORE INSERT-trigger. Voeg 'em toe in een nieuwe migratie of haal 'm uit "
                                "TENANT_TABLES."}));
  // Running the scripts again creates the trigger anew. new_messages returns only what was logged
  // since it was last read, so the warning above is not seen a second time here.
  storage::migrate(*pool_);
  for (const auto& m : new_messages()) EXPECT_EQ(m.find("TENANT_TABLES"), std::string::npos) << m;
}

// A database whose release stored lines on accounts the chart lacks: the
// start that brings the triggers runs without a failed statement, keeps
// those lines, and names them (the first fifty, the rest counted); from
// then on such a line is refused.
TEST_F(SchemaTest, LinesOffTheChartStoredBeforeAreNamedAndNewOnesRefused) {
  // The scripts below number 109 build the schema from before the guard on accounts, so the lines
  // inserted further down are still accepted.
  std::vector<storage::MigrationScript> release;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number < 109) release.push_back(s);
  }
  storage::run_scripts(*pool_, release);
  // Without this table nothing records which scripts have run, so the start meets a filled
  // database that has no such record.
  exec("DROP TABLE schema_migrations");
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1000', 'Kas', "
       "'Balance')");
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('acme', 7, 'MEMO', 'x', 1, 2024, '2024-01-01')");
  // Line 1 on the chart, lines 2 to 53 on accounts x2 to x53.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 53) "
       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit) SELECT 'acme', 7, i, CASE i WHEN 1 THEN '1000' ELSE 'x' || i END, '2024-01-01', 'x', "
       "'1.00', 'Debit' FROM n");
  new_log();

  start();
  std::vector<std::string> report;
  for (const auto& m : new_messages()) {
    EXPECT_EQ(m.find("FAILED"), std::string::npos) << m;
    if (m.find("chart integrity") != std::string::npos) report.push_back(m);
  }
  // One summary, fifty named lines and one closing count make 52 messages. That 52 lines are off
  // the chart as well is a coincidence of the numbers chosen.
  ASSERT_EQ(report.size(), 52u);
  EXPECT_EQ(report[0], "WARN morvinta_storage_sqlite: chart integrity: 52 booking lines stand on an account their "
                       "company's chart lacks; every report leaves them out until they are moved onto an account of "
                       "the chart");
  EXPECT_EQ(report[1], "WARN morvinta_storage_sqlite: chart integrity: company 'acme', booking 7, line 2: account 'x2' "
                       "is not in the chart");
  EXPECT_EQ(report[50], "WARN morvinta_storage_sqlite: chart integrity: company 'acme', booking 7, line 51: account "
                        "'x51' is not in the chart");
  EXPECT_EQ(report[51], "WARN morvinta_storage_sqlite: chart integrity: 2 more such lines not named");
  // The report changes nothing: the 52 lines and the good one are still stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 53);
  // The result is the full number of lines off the chart, not the fifty that get named.
  EXPECT_EQ(storage::check_line_accounts(*pool_), 52);

  // The old lines are tolerated, but a new one of the same kind must be refused. The refusal is
  // searched for inside the error, which may carry more text around it.
  EXPECT_NE(error_of("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit) VALUES ('acme', 7, 54, 'x54', '2024-01-01', 'x', '1.00', "
                     "'Credit')")
                .find(storage::kOffChartRefusal),
            std::string::npos);
  // A line put back on the chart leaves the report.
  exec("UPDATE transaction_lines SET account_id = '1000' WHERE line_nr > 3");
  new_log();
  EXPECT_EQ(storage::check_line_accounts(*pool_), 2);
}

// A database whose release already refused such lines, with lines stored
// before that: the next start searches all lines once and names them; the
// starts after it read only what that search found, so a line that a
// writer put off the chart behind the guard's back is not searched for.
TEST_F(SchemaTest, LinesOffTheChartAreSearchedForOncePerDatabase) {
  // Two sets that differ only in script 109, so that lines can be stored after the older scripts
  // and before the guard.
  std::vector<storage::MigrationScript> before_guard, with_guard;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number < 109) before_guard.push_back(s);
    if (s.number <= 109) with_guard.push_back(s);
  }
  storage::run_scripts(*pool_, before_guard);
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('acme', 4, 'MEMO', 'x', 1, 2024, '2024-01-01')");
  // The company has no accounts at all, so both lines are off its chart. This must come before the
  // second run of scripts, after which such an insert is refused.
  exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit) VALUES ('acme', 4, 1, 'k1', '2024-01-01', 'x', '1.00', 'Debit'), "
       "('acme', 4, 2, 'k2', '2024-01-01', 'x', '1.00', 'Credit')");
  storage::run_scripts(*pool_, with_guard);
  // Script 109 has to be on record before the first start, or this would be the previous test's
  // case over again.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 109"), 1);
  // Reading the messages also uses them up, so each call covers just the start before it. A failed
  // statement is caught here as well.
  const auto report = [&] {
    std::vector<std::string> out;
    for (const auto& m : new_messages()) {
      EXPECT_EQ(m.find("FAILED"), std::string::npos) << m;
      if (m.find("chart integrity") != std::string::npos) out.push_back(m);
    }
    return out;
  };
  const std::vector<std::string> both{
      "WARN morvinta_storage_sqlite: chart integrity: 2 booking lines stand on an account their company's chart "
      "lacks; every report leaves them out until they are moved onto an account of the chart",
      "WARN morvinta_storage_sqlite: chart integrity: company 'acme', booking 4, line 1: account 'k1' is not in the "
      "chart",
      "WARN morvinta_storage_sqlite: chart integrity: company 'acme', booking 4, line 2: account 'k2' is not in the "
      "chart"};
  new_log();
  start();
  EXPECT_EQ(report(), both);
  // The second start has to give the same report from what the first search found.
  start();
  EXPECT_EQ(report(), both);

  // Behind the guard's back (the start puts the trigger back): not searched for.
  exec("DROP TRIGGER trg_transaction_lines_account_in_chart");
  exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit) VALUES ('acme', 4, 3, 'k3', '2024-01-01', 'x', '1.00', 'Debit')");
  start();
  // Still two lines: k3 is missing from the report although it is stored, because a later start
  // does not go through all lines again.
  EXPECT_EQ(report(), both);
  // An account added to the chart takes its line out of the report.
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', 'k1', 'Kas', "
       "'Balance')");
  new_log();
  // The recorded lines are compared with the chart as it is now: k1 has its account, so only k2 is
  // left, and k3 still does not count.
  EXPECT_EQ(storage::check_line_accounts(*pool_), 1);
  // The record goes with its company.
  storage::purge_company(*pool_, "acme");
  // Rows left behind here would speak of bookings that are gone with the company.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lines_off_chart"), 0);
}

TEST_F(SchemaTest, UnreadableDatabaseReportsEveryTableAndCountsNothing) {
  const auto garbage = dir_ / "garbage.db";
  // A page of x characters lacks the header of an SQLite file, so reading the schema or a table
  // fails. Making the pool over it must still succeed for the checks to be reached.
  harness::write_file(garbage, std::string(4096, 'x'));
  const std::string url = "sqlite:" + garbage.string();
  auto pool = std::make_shared<storage::Pool>(url, storage::parse_database_url(url), storage::PoolSettings{});
  new_log();
  // A look-up that fails is reported like a missing trigger, once for each table, instead of
  // ending the check.
  storage::check_tenant_triggers(*pool);
  // Counts that fail add nothing and do not throw, so the result is 0.
  EXPECT_EQ(storage::check_company_integrity(*pool), 0);
  const auto messages = new_messages();
  // One message per table and no more: the company check logged nothing. The size must be asserted
  // before the loop, which uses the same index for messages and tables.
  ASSERT_EQ(messages.size(), storage::TENANT_TABLES.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i], "WARN morvinta_storage_sqlite: TENANT_TABLES integriteit: tabel '" +
                               std::string(storage::TENANT_TABLES[i]) +
                               "' heeft geen BEFORE INSERT-trigger. Voeg 'em toe in een nieuwe migratie of haal 'm "
                               "uit TENANT_TABLES.");
  }
}

}  // namespace
}  // namespace morvinta::schema_test
