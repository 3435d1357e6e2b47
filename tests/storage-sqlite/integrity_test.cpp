// The start-up integrity report: missing company-reference triggers, rows of
// deleted companies, and the audit rows kept for them.
#include "schema_fixture.hpp"

namespace morvinta::schema_test {
namespace {

TEST_F(SchemaTest, OrphanedRowsAreReportedPerTableWithTheirTotal) {
  start();
  exec("INSERT INTO companies (id, name) VALUES ('gone', 'Gone')");
  for (int tx = 1; tx <= 3; ++tx) {
    exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
         "VALUES ('gone', " + std::to_string(tx) + ", 'MEMO', 'x', 1, 2024, '2024-01-01')");
  }
  for (int line = 1; line <= 7; ++line) {
    exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
         "description, amount, debit_credit) VALUES ('gone', " + std::to_string(line % 3 + 1) + ", " +
         std::to_string(line) + ", '4000', '2024-01-01', 'x', '1', 'Debit')");
  }
  // Outside the list: never scanned.
  exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) VALUES "
       "('gone', '2024-01-01', '1', 'Debit', 'h')");
  exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('gone', 'a', 'e', '1'), "
       "('gone', 'b', 'e', '2')");
  exec("DELETE FROM companies WHERE id = 'gone'");
  new_log();

  start();
  std::vector<std::string> report;
  for (const auto& m : new_messages()) {
    if (m.find("Migration statement skipped") == std::string::npos) report.push_back(m);
  }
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
  EXPECT_EQ(storage::check_company_integrity(*pool_), 0);
  EXPECT_EQ(new_messages(), (std::vector<std::string>{"DEBUG morvinta_storage_sqlite: audit_log: 1 bewaarde regels "
                                                      "van verwijderde administraties (append-only, bewust "
                                                      "behouden)"}));
}

TEST_F(SchemaTest, MissingTriggerIsNamedByItsTableAndComesBackWithTheScripts) {
  start();
  exec("DROP TRIGGER trg_api_keys_company_fk");
  new_log();
  storage::check_tenant_triggers(*pool_);
  EXPECT_EQ(new_messages(), (std::vector<std::string>{
                                "WARN morvinta_storage_sqlite: TENANT_TABLES integriteit: tabel 'api_keys' heeft geen "
                                "BEFORE INSERT-trigger. Voeg 'em toe in een nieuwe migratie of haal 'm uit "
                                "TENANT_TABLES."}));
  storage::migrate(*pool_);
  for (const auto& m : new_messages()) EXPECT_EQ(m.find("TENANT_TABLES"), std::string::npos) << m;
}

TEST_F(SchemaTest, UnreadableDatabaseReportsEveryTableAndCountsNothing) {
  const auto garbage = dir_ / "garbage.db";
  harness::write_file(garbage, std::string(4096, 'x'));
  const std::string url = "sqlite:" + garbage.string();
  auto pool = std::make_shared<storage::Pool>(url, storage::parse_database_url(url), storage::PoolSettings{});
  new_log();
  storage::check_tenant_triggers(*pool);
  EXPECT_EQ(storage::check_company_integrity(*pool), 0);
  const auto messages = new_messages();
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
