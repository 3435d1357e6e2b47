// The schema that the embedded scripts build on a fresh file, and what a
// second start on the same file does to it.
#include <algorithm>
#include <map>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "schema_fixture.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::schema_test {
namespace {

const char* kSchemaQuery =
    "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master "
    "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name";

TEST_F(SchemaTest, FreshFileGetsTheWholeSchemaWithoutAnyEvent) {
  start();
  EXPECT_EQ(new_messages(), std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 85);  // with the rows a split set aside (123)
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"), 99);  // with the bookings a plan placed (130)
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 69);  // with the lines' booking date (127)
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'trg_%_company_fk'"), 58);
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
  std::vector<int> numbers;
  for (const auto& script : storage::embedded_scripts()) numbers.push_back(script.number);
  std::vector<int> expected_numbers;
  for (int n = 1; n <= 63; ++n) {
    if (n != 58) expected_numbers.push_back(n);
  }
  expected_numbers.push_back(88);   // approval_requests.requested_by
  expected_numbers.push_back(100);  // fx_revaluations
  expected_numbers.push_back(101);  // audit_chain_head
  expected_numbers.push_back(102);  // the bank booking's look-up of staged lines
  expected_numbers.push_back(103);  // open items read from their index alone
  expected_numbers.push_back(104);  // the bookings each audit-file import wrote
  expected_numbers.push_back(105);  // the long writes under way, for the start after a kill
  expected_numbers.push_back(106);  // the split a staged bank line was proposed with
  expected_numbers.push_back(107);  // the companies an import is still making
  expected_numbers.push_back(108);  // the companies whose purge has begun
  expected_numbers.push_back(109);  // a line's account is in its company's chart
  expected_numbers.push_back(110);  // an account's card read from indexes in its order
  expected_numbers.push_back(111);  // the lines off the chart when that came in
  expected_numbers.push_back(114);  // the company ids given, the files of a purge
  expected_numbers.push_back(115);  // the fiscal years of a company's books by index
  expected_numbers.push_back(118);  // no fiscal period longer than a calendar month
  expected_numbers.push_back(120);  // each company's incarnation, for the undo of a long write
  expected_numbers.push_back(122);  // a budget for every month of a longer fiscal year
  expected_numbers.push_back(123);  // a year split into months with every row naming its periods
  expected_numbers.push_back(124);  // the relation lines by account, with their first day
  expected_numbers.push_back(125);  // the rows set aside, where the first text of 123 left them out
  expected_numbers.push_back(126);  // the invoice lines indexed once
  expected_numbers.push_back(127);  // each line carries its booking's date
  expected_numbers.push_back(128);  // a relation's lines by booking date (its first text)
  expected_numbers.push_back(129);  // a relation's lines by account, side and booking date
  expected_numbers.push_back(130);  // which bookings a plan placed
  expected_numbers.push_back(132);  // every booking names its currency
  expected_numbers.push_back(133);  // which bookings stored before 130 a plan placed
  expected_numbers.push_back(134);  // each company's books stay in the base they were kept in
  expected_numbers.push_back(141);  // the encoding a staged bank line's text was read from
  EXPECT_EQ(numbers, expected_numbers);

  // Every listed tenant table has a company column and its trigger.
  for (const auto table : storage::TENANT_TABLES) {
    const std::string t(table);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('" + t + "') WHERE name = 'company_id'"), 1) << t;
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'trg_" + t + "_company_fk'"),
              1)
        << t;
  }
}

// A second start runs the schema statements again, which find their work
// done, and none of the data statements: every script is in the record.
TEST_F(SchemaTest, SecondStartOnlySkipsAndLeavesTheSchemaAsItWas) {
  start();
  const auto schema = column(kSchemaQuery);
  std::vector<std::string> recorded;
  for (const auto& script : storage::embedded_scripts()) recorded.push_back(std::to_string(script.number));
  EXPECT_EQ(column("SELECT number FROM schema_migrations ORDER BY number"), recorded);
  new_log();
  start();
  const auto messages = new_messages();
  std::map<std::string, int> kinds;
  for (const auto& m : messages) {
    const std::string prefix = "DEBUG morvinta_storage_sqlite: Migration statement skipped (already applied): ";
    ASSERT_EQ(m.rfind(prefix, 0), 0u) << m;
    const std::string error = m.substr(prefix.size());
    ++kinds[error.substr(0, error.find(':'))];
  }
  // One per added column, and the two column drops of the roles-to-groups
  // script (its two role updates are data statements and do not run again).
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"duplicate column name", 60}, {"no such column", 2}}));
  EXPECT_EQ(column(kSchemaQuery), schema);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations"), static_cast<std::int64_t>(recorded.size()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 20);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules"), 35);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_exclusion_rules"), 8);
}

TEST_F(SchemaTest, EvolvedTablesKeepTheirColumnsInScriptOrder) {
  start();
  const std::vector<std::pair<std::string, std::string>> cases{
      {"users",
       "id,username,password_hash,display_name,role,active,created_at,failed_login_attempts,locked_until,email,"
       "totp_secret,totp_enabled,locale"},
      {"sessions", "id,user_id,created_at,expires_at,verified"},
      {"api_keys", "id,name,key_hash,user_id,company_id,active,created_at,key_prefix"},
      {"companies",
       "id,name,tax_registration_country,tax_ident,street,city,postal_code,country,created_at,parent_company_id,"
       "is_scenario,scenario_label,scenario_note,scenario_created_at,scenario_created_by,workflow_status,"
       "workflow_status_at,workflow_status_by,workflow_note"},
      {"transactions",
       "company_id,id,journal_id,description,period_number,fiscal_year,date,created_at,updated_at,currency,"
       "exchange_rate,reverses_id,review_status,review_note,reviewed_at,reviewed_by,is_posted,is_private,period_placed"},
      {"transaction_lines",
       "company_id,transaction_id,line_nr,account_id,doc_ref,effective_date,description,amount,debit_credit,"
       "relation_id,invoice_ref,base_amount,booking_date"},
      {"booking_templates",
       "id,company_id,name,description,journal_id,lines,is_recurring,recurrence_interval,last_used,created_at,"
       "relation_id,match_iban,match_name_contains,next_run_date,last_run_date,recurring_day"},
      {"approval_rules",
       "id,company_id,name,trigger_json,mode,enabled,sort_order,created_at,updated_at,approver_group_id"},
      {"approval_requests",
       "id,company_id,transaction_id,rule_id,mode,status,decided_by,decided_at,decision_reason,created_at,"
       "required_group_id,pending_change_id,requested_by"},
      {"audit_log",
       "id,company_id,timestamp,user_id,action,entity_type,entity_id,details,ip_address,prev_hash,row_hash"},
      {"mailbox_messages",
       "id,company_id,imap_uid,folder,sender,subject,received_at,attachment_count,status,error_message,created_at,"
       "source"},
      {"bank_match_rules",
       "id,company_id,name,enabled,priority,counterparty_iban_pattern,counterparty_name_pattern,description_pattern,"
       "amount_min,amount_max,direction,target_account_id,target_relation_id,target_vat_code,confidence_override,"
       "note,created_at,updated_at,match_mode"},
      {"vat_return_status", "id,company_id,fiscal_year,period_type,period_number,filed_at,filed_by,reference,rubrieken_json"},
      {"saved_reports",
       "id,company_id,name,description,report_type,config_json,visibility,owner_user_id,created_at,updated_at,"
       "chart_type,pinned_dashboard"},
  };
  for (const auto& [table, columns] : cases) {
    EXPECT_EQ(text("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('" + table +
                   "') ORDER BY cid)"),
              columns)
        << table;
  }
  EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = 'idx_approval_requests_pending'"),
            "CREATE INDEX idx_approval_requests_pending ON approval_requests (company_id, status, required_group_id) "
            "WHERE status = 'pending'");
}

TEST_F(SchemaTest, CompanyReferenceTriggersRefuseUnknownCompanies) {
  start();
  const std::string refused = "company_id does not reference an existing company";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"INSERT INTO settings (company_id, key, value) VALUES ('nope', 'k', 'v')", refused},
      // The trigger speaks before the NOT NULL constraint.
      {"INSERT INTO settings (company_id, key, value) VALUES (NULL, 'k', 'v')", refused},
      {"INSERT OR IGNORE INTO sequences (company_id, name) VALUES ('nope', 'tx')", refused},
      {"INSERT OR REPLACE INTO journals (company_id, id, description, journal_type) VALUES ('nope', 'M', 'M', "
       "'Memorial')",
       refused},
      {"INSERT INTO groups (id, company_id, name) VALUES ('g', 'nope', 'G')", refused},
      {"INSERT INTO time_entries (company_id, action, minutes, entry_date) VALUES ('nope', 'intake', 5, "
       "'2024-01-01')",
       refused},
      {"INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) VALUES ('nope', "
       "'2024-01-01', '1', 'Debit', 'h')",
       refused},
      {"INSERT INTO user_recap_state (user_id, company_id) VALUES ('u', 'nope')", refused},
      {"INSERT INTO bank_match_rules (id, company_id, name, target_account_id) VALUES ('r', 'nope', 'R', '4000')",
       "company_id_missing"},
      {"INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('nope', 'a', 'e', '1')", refused},
      {"INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES (NULL, 'a', 'e', '1')",
       "NOT NULL constraint failed: audit_log.company_id"},
      // Of two rows, one for a missing company, neither is stored.
      {"INSERT INTO settings (company_id, key, value) SELECT 'default', 'k2', 'v' UNION ALL SELECT 'nope', 'k2', 'v'",
       refused},
      {"UPDATE settings SET company_id = 'nope' WHERE company_id = 'default' AND key = 'smtp_port'", ""},
      {"INSERT INTO bank_match_rules (id, company_id, name, target_account_id) VALUES ('r', 'default', 'R', '4000')",
       ""},
  };
  for (const auto& [sql, message] : cases) EXPECT_EQ(error_of(sql), message) << sql;
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'k2'"), 0);
}

// Whatever writes a line, the database keeps it on an account of its own
// company's chart: on insert, and when its account or company changes.
TEST_F(SchemaTest, ALineOnAnAccountItsCompanyLacksIsRefusedByTheDatabase) {
  start();
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme'), ('beta', 'Beta')");
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1000', 'Kas', "
       "'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss'), ('beta', '9000', 'Elders', 'Balance')");
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('acme', 100, 'MEMO', 'x', 1, 2024, '2024-01-01'), ('beta', 100, 'MEMO', 'x', 1, 2024, '2024-01-01')");
  const std::string line = "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                           "effective_date, description, amount, debit_credit) VALUES ";
  const std::string refused(storage::kOffChartRefusal);
  const std::vector<std::pair<std::string, std::string>> cases{
      {line + "('acme', 100, 1, '1000', '2024-01-01', 'x', '1.00', 'Debit')", ""},
      {line + "('acme', 100, 2, 'nope', '2024-01-01', 'x', '1.00', 'Credit')", refused},
      {line + "('acme', 100, 2, '9000', '2024-01-01', 'x', '1.00', 'Credit')", refused},  // another company's
      // Of two rows, one off the chart, neither is stored.
      {line + "('acme', 100, 3, '8000', '2024-01-01', 'x', '1.00', 'Credit'), ('acme', 100, 4, 'nope', '2024-01-01', "
              "'x', '1.00', 'Credit')",
       refused},
      {"UPDATE transaction_lines SET account_id = 'nope' WHERE company_id = 'acme'", refused},
      {"UPDATE transaction_lines SET account_id = '9000' WHERE company_id = 'acme'", refused},
      {"UPDATE transaction_lines SET company_id = 'beta' WHERE company_id = 'acme'", refused},
      {"UPDATE transaction_lines SET description = 'y', amount = '2.00' WHERE company_id = 'acme'", ""},
      {"UPDATE transaction_lines SET account_id = '8000' WHERE company_id = 'acme'", ""},
  };
  for (const auto& [sql, message] : cases) EXPECT_EQ(error_of(sql), message) << sql;
  EXPECT_EQ(text("SELECT group_concat(line_nr || ':' || account_id || ':' || amount) FROM transaction_lines"),
            "1:8000:2.00");

  // Through the repository the refusal reads as the postings' own: the
  // account is not found, and nothing of the booking is stored.
  core::Transaction booking;
  booking.company_id = "acme";
  booking.journal_id = "MEMO";
  booking.description = "x";
  booking.fiscal_year = 2024;
  booking.period_number = 1;
  booking.date = core::Date::parse("2024-01-01");
  for (const auto& [nr, account] : {std::pair{1, "1000"}, std::pair{2, "1999"}}) {
    core::TransactionLine l;
    l.line_nr = nr;
    l.account_id = account;
    l.effective_date = booking.date;
    l.description = "x";
    l.amount = core::Decimal::parse("5.00");
    l.debit_credit = nr == 1 ? core::DebitCredit::Debit : core::DebitCredit::Credit;
    booking.lines.push_back(l);
  }
  try {
    storage::insert_transaction(*pool_, booking);
    ADD_FAILURE() << "stored";
  } catch (const core::ApiError& e) {
    EXPECT_EQ(e.kind(), core::ApiErrorKind::NotFound);
    EXPECT_EQ(e.display(), "Not found: LedgerAccount with id '1999'");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 1);
}

TEST_F(SchemaTest, AuditTrailIsAppendOnlyAndOutlivesItsCompany) {
  start();
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('acme', 'create', 'journal', 'M')");
  EXPECT_EQ(text("SELECT id || '|' || (timestamp = datetime('now') OR timestamp < datetime('now')) || '|' || "
                 "COALESCE(user_id, details, ip_address, prev_hash, row_hash, 'none') FROM audit_log"),
            "1|1|none");
  EXPECT_EQ(error_of("UPDATE audit_log SET action = action"),
            "audit_log is append-only: updates zijn niet toegestaan");
  EXPECT_EQ(error_of("DELETE FROM audit_log"), "audit_log is append-only: deletes zijn niet toegestaan");
  exec("DELETE FROM companies WHERE id = 'acme'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme'"), 1);
  EXPECT_EQ(error_of("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('acme', 'x', 'e', "
                     "'1')"),
            "company_id does not reference an existing company");
}

TEST_F(SchemaTest, DefaultsOfLaterColumnsAndCascades) {
  start();
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('default', 1, 'MEMO', 'x', 1, 2024, '2024-01-01')");
  EXPECT_EQ(text("SELECT currency || '|' || COALESCE(exchange_rate, '-') || '|' || review_status || '|' || is_posted "
                 "|| '|' || is_private FROM transactions"),
            "EUR|-|open|1|0");
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('default', '4000', 'Kosten', "
       "'ProfitLoss')");
  exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit) VALUES ('default', 1, 1, '4000', '2024-01-01', 'x', '1.00', 'Debit')");
  exec("INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type) VALUES ('default', 1, "
       "'amount_outlier')");
  exec("DELETE FROM transactions");
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM transaction_lines) + (SELECT COUNT(*) FROM anomaly_dismissals)"), 0);

  exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u', 'x', 'h', 'X', 'Readonly')");
  EXPECT_EQ(text("SELECT active || '|' || failed_login_attempts || '|' || totp_enabled || '|' || locale || '|' || "
                 "COALESCE(locked_until, email, totp_secret, 'none') FROM users"),
            "1|0|0|nl-NL|none");
  EXPECT_EQ(error_of("INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('v', 'y', 'h', "
                     "'Y', 'Klant')"),
            "CHECK constraint failed: role IN ('Admin', 'Boekhouder', 'Readonly', 'Api')");
  EXPECT_EQ(text("SELECT workflow_status || '|' || is_scenario FROM companies WHERE id = 'default'"), "active|0");
  EXPECT_EQ(error_of("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('default', "
                     "2024, '4000', 256, '1')"),
            "CHECK constraint failed: month BETWEEN 1 AND 255");
}

// Books of the release before budgets had a month for every month of a
// longer fiscal year (scripts up to 120): the upgrade makes the table anew
// with every row as it was, its index and its company trigger; a budget
// month is then any period number, and a second start leaves the rows,
// also those written since.
TEST_F(SchemaTest, BudgetsKeepEveryRowWhenTheirMonthsWiden) {
  std::vector<storage::MigrationScript> release;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number <= 120) release.push_back(s);
  }
  storage::run_scripts(*pool_, release);
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme'), ('beta', 'Beta')");
  exec("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) VALUES "
       "('acme', 2027, '4000', 1, '100.00', NULL, '2026-11-01 10:00:00'), "
       "('acme', 2027, '4000', 12, '+7', 'dec', '2026-11-02 11:00:00'), "
       "('acme', 2028, '8000', 6, '-300.5', '', '2026-11-03 12:00:00'), "
       "('beta', 2027, '4000', 1, '1250', 'b', '2026-11-04 13:00:00')");
  const std::string rows_query =
      "SELECT company_id || '|' || fiscal_year || '|' || account_id || '|' || month || '|' || amount || '|' || "
      "IFNULL(note, '<null>') || '|' || updated_at FROM budgets ORDER BY 1";
  const auto rows = column(rows_query);
  ASSERT_EQ(rows.size(), 4u);
  const std::string index = text("SELECT sql FROM sqlite_master WHERE name = 'idx_budgets_year'");
  const std::string trigger = text("SELECT sql FROM sqlite_master WHERE name = 'trg_budgets_company_fk'");
  EXPECT_EQ(error_of("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('acme', "
                     "2027, '4000', 13, '1')"),
            "CHECK constraint failed: month BETWEEN 1 AND 12");

  new_log();
  start();
  for (const auto& m : new_messages()) EXPECT_EQ(m.rfind("DEBUG ", 0), 0u) << m;
  EXPECT_EQ(column(rows_query), rows);
  EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = 'idx_budgets_year'"), index);
  EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = 'trg_budgets_company_fk'"), trigger);
  EXPECT_EQ(text("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('budgets') ORDER BY cid)"),
            "company_id,fiscal_year,account_id,month,amount,note,updated_at");
  EXPECT_EQ(text("SELECT group_concat(name || ':' || pk, ',') FROM pragma_table_info('budgets') WHERE pk > 0"),
            "company_id:1,fiscal_year:2,account_id:3,month:4");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'budgets_rebuilt'"), 0);
  EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
  // Months 13 to 255 are periods a year may have; the primary key, the
  // CHECK, the default and the trigger hold as before.
  exec("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('acme', 2027, '4000', 15, "
       "'15.00')");
  EXPECT_EQ(text("SELECT updated_at IS NOT NULL FROM budgets WHERE month = 15"), "1");
  EXPECT_EQ(error_of("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('acme', "
                     "2027, '4000', 0, '1')"),
            "CHECK constraint failed: month BETWEEN 1 AND 255");
  EXPECT_EQ(error_of("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('acme', "
                     "2027, '4000', 15, '2')"),
            "UNIQUE constraint failed: budgets.company_id, budgets.fiscal_year, budgets.account_id, budgets.month");
  EXPECT_EQ(error_of("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('nobody', "
                     "2027, '4000', 1, '1')"),
            "company_id does not reference an existing company");
  {
    auto conn = pool_->acquire();
    SQLite::Statement plan(conn.db(), "EXPLAIN QUERY PLAN SELECT * FROM budgets WHERE company_id = 'acme' AND "
                                      "fiscal_year = 2027 AND amount = 'x'");
    ASSERT_TRUE(plan.executeStep());
    EXPECT_EQ(plan.getColumn(3).getString(),
              "SEARCH budgets USING INDEX idx_budgets_year (company_id=? AND fiscal_year=?)");
  }

  const auto widened = column(rows_query);
  ASSERT_EQ(widened.size(), 5u);
  start();
  EXPECT_EQ(column(rows_query), widened);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 122"), 1);
}

// A file of the schema before the relation lines' indexes by account: the
// start that adds them builds them over the lines there are, each holding
// every line of its condition, and the reads of the open items in order
// take them without a table read.
TEST_F(SchemaTest, RelationLinesByAccountAreIndexedOverTheLinesOfAnEarlierFile) {
  std::vector<storage::MigrationScript> release;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number <= 123) release.push_back(s);
  }
  storage::run_scripts(*pool_, release);
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1300', "
       "'Debiteuren', 'Balance'), ('acme', '1100', 'Bank', 'Balance')");
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('acme', 1, 'MEMO', 'b', 1, 2026, '2026-01-05'), ('acme', 2, 'MEMO', 'b', 2, 2026, '2026-02-05')");
  exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit, relation_id, invoice_ref) VALUES "
       "('acme', 1, 1, '1300', '2026-01-05', 'r', '10.00', 'Debit', 'K1', 'F1'), "
       "('acme', 1, 2, '1100', '2026-01-05', 'r', '10.00', 'Credit', NULL, NULL), "
       "('acme', 2, 1, '1300', '2026-02-05', 'r', '4.00', 'Credit', 'K1', ''), "
       "('acme', 2, 2, '1300', '2026-02-06', 'r', '3.00', 'Credit', 'K2', NULL), "
       "('acme', 2, 3, '1100', '2026-02-05', 'r', '7.00', 'Debit', 'K2', 'F9')");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_tl_open_items_by_account', "
                  "'idx_tl_relation_lines_without_invoice')"),
            0);

  start();
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 124"), 1);
  EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines INDEXED BY idx_tl_open_items_by_account WHERE "
                  "company_id = 'acme' AND account_id >= '' AND invoice_ref > ''"),
            2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines INDEXED BY idx_tl_relation_lines_without_invoice WHERE "
                  "company_id = 'acme' AND relation_id IS NOT NULL AND (invoice_ref IS NULL OR invoice_ref = '')"),
            2);
  auto conn = pool_->acquire();
  for (const std::string& sql :
       {std::string("SELECT relation_id, invoice_ref, debit_credit, amount, base_amount, effective_date FROM "
                    "transaction_lines INDEXED BY idx_tl_open_items_by_account WHERE company_id = 'acme' AND "
                    "account_id = '1300' AND relation_id IS NOT NULL AND invoice_ref > '' AND transaction_id "
                    "BETWEEN 1 AND 2 ORDER BY relation_id, invoice_ref"),
        std::string("SELECT account_id, relation_id, MIN(effective_date), SUM(amount) FROM transaction_lines "
                    "INDEXED BY idx_tl_relation_lines_without_invoice WHERE company_id = 'acme' AND transaction_id "
                    "BETWEEN 1 AND 2 AND account_id LIKE '13%' AND relation_id IS NOT NULL AND (invoice_ref IS NULL "
                    "OR invoice_ref = '') GROUP BY 1, 2 ORDER BY 1, 2")}) {
    SQLite::Statement plan(conn.db(), "EXPLAIN QUERY PLAN " + sql);
    std::string steps;
    while (plan.executeStep()) steps += plan.getColumn(3).getString() + "\n";
    EXPECT_NE(steps.find("USING COVERING INDEX"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
  }
}

// A file of the schema before the invoice lines were indexed once: the
// start drops the index of 103 (relation and invoice first) and keeps its
// name by an index that holds no line, so that no later start builds it
// again; one relation's invoice lines are read from the index by account,
// a seek per account of the invoice lines.
TEST_F(SchemaTest, InvoiceLinesAreIndexedOnceInAFileOfTheSchemaBefore) {
  std::vector<storage::MigrationScript> release;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number < 126) release.push_back(s);
  }
  storage::run_scripts(*pool_, release);
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1300', "
       "'Debiteuren', 'Balance'), ('acme', '1600', 'Crediteuren', 'Balance'), ('acme', '1100', 'Bank', 'Balance')");
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('acme', 1, 'MEMO', 'b', 1, 2026, '2026-01-05'), ('acme', 2, 'MEMO', 'b', 2, 2026, '2026-02-05')");
  exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit, relation_id, invoice_ref) VALUES "
       "('acme', 1, 1, '1300', '2026-01-05', 'r', '10.00', 'Debit', 'K1', 'F1'), "
       "('acme', 1, 2, '1100', '2026-01-05', 'r', '10.00', 'Credit', NULL, NULL), "
       "('acme', 2, 1, '1300', '2026-02-05', 'r', '4.00', 'Credit', 'K1', 'F1'), "
       "('acme', 2, 2, '1600', '2026-02-06', 'r', '3.00', 'Credit', 'K1', 'P1'), "
       "('acme', 2, 3, '1100', '2026-02-05', 'r', '1.00', 'Debit', 'K2', '')");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines INDEXED BY idx_tl_open_items WHERE company_id = 'acme' "
                  "AND invoice_ref > ''"),
            3);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    start();
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 126"), 1);
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = 'idx_tl_open_items'"),
              "CREATE INDEX idx_tl_open_items ON transaction_lines (company_id) WHERE 0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'transaction_lines' AND "
                    "sql LIKE '%invoice_ref > ''''%'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines INDEXED BY idx_tl_open_items_by_account WHERE "
                    "company_id = 'acme' AND account_id >= '' AND invoice_ref > ''"),
              3);
  }
  auto conn = pool_->acquire();
  const std::string relation_lines =
      "WITH RECURSIVE invoice_accounts(id) AS (SELECT (SELECT MIN(account_id) FROM transaction_lines INDEXED BY "
      "idx_tl_open_items_by_account WHERE company_id = 'acme' AND invoice_ref > '') UNION ALL SELECT (SELECT "
      "MIN(account_id) FROM transaction_lines INDEXED BY idx_tl_open_items_by_account WHERE company_id = 'acme' AND "
      "invoice_ref > '' AND account_id > invoice_accounts.id) FROM invoice_accounts WHERE invoice_accounts.id IS NOT "
      "NULL) SELECT tl.invoice_ref, tl.account_id, tl.debit_credit, tl.amount FROM invoice_accounts a CROSS JOIN "
      "transaction_lines tl INDEXED BY idx_tl_open_items_by_account ON tl.company_id = 'acme' AND tl.account_id = "
      "a.id AND tl.relation_id = 'K1' AND tl.invoice_ref > '' WHERE a.id IS NOT NULL AND tl.transaction_id BETWEEN 1 "
      "AND 2 ORDER BY tl.invoice_ref, tl.account_id";
  SQLite::Statement plan(conn.db(), "EXPLAIN QUERY PLAN " + relation_lines);
  std::string steps;
  while (plan.executeStep()) steps += plan.getColumn(3).getString() + "\n";
  EXPECT_NE(steps.find("INDEX idx_tl_open_items_by_account (company_id=? AND account_id=? AND relation_id=?"),
            std::string::npos)
      << steps;
  SQLite::Statement lines(conn.db(), relation_lines);
  std::vector<std::string> read;
  while (lines.executeStep()) {
    read.push_back(lines.getColumn(0).getString() + " " + lines.getColumn(1).getString() + " " +
                   lines.getColumn(2).getString() + " " + lines.getColumn(3).getString());
  }
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::string>{"F1 1300 Credit 4.00", "F1 1300 Debit 10.00", "P1 1600 Credit 3.00"}));
}

// The index of relation and invoice as script 19 makes it and the
// duplicate invoice reads it.
const std::string kRelationInvoiceIndex =
    "CREATE INDEX idx_tl_relation_invoice ON transaction_lines (company_id, relation_id, invoice_ref) WHERE "
    "invoice_ref IS NOT NULL";

// Script 128 ran in two texts: first the index by relation and booking
// date, with the index of relation and invoice emptied; then, as handed
// out with the checks that read it, by relation, account, side and booking
// date, the index of relation and invoice kept. A file of either gets both
// indexes as the checks read them, its lines in them, start after start.
TEST_F(SchemaTest, AFileOfEitherTextOfTheRelationIndexGetsTheIndexesTheChecksRead) {
  const std::string handed_out =
      "-- run once as a whole\n"
      "DROP INDEX IF EXISTS idx_transaction_lines_relation;\n"
      "CREATE INDEX idx_transaction_lines_relation ON transaction_lines (company_id, relation_id, account_id, "
      "debit_credit, booking_date, transaction_id, amount) WHERE relation_id IS NOT NULL;\n"
      "DROP INDEX IF EXISTS idx_tl_transaction;\n"
      "CREATE INDEX idx_tl_transaction ON transaction_lines (company_id) WHERE 0;\n";
  for (const bool first_text : {true, false}) {
    SCOPED_TRACE(first_text ? "the first text" : "the text handed out");
    pool_ = storage::Pool::connect("sqlite:" + (dir_ / (first_text ? "first.db" : "handed_out.db")).string());
    std::vector<storage::MigrationScript> release;
    for (const auto& s : storage::embedded_scripts()) {
      if (s.number < 128 || (first_text && s.number == 128)) release.push_back(s);
    }
    if (!first_text) release.push_back({128, "128_lines_by_relation_and_date.sql", handed_out});
    storage::run_scripts(*pool_, release);
    exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1300', "
         "'Debiteuren', 'Balance')");
    exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
         "VALUES ('acme', 1, 'MEMO', 'b', 1, 2026, '2026-01-05')");
    exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
         "description, amount, debit_credit, relation_id, invoice_ref) VALUES "
         "('acme', 1, 1, '1300', '2026-01-05', 'r', '10.00', 'Debit', 'K1', 'F1')");
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      start();
      EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 129"), 1);
      EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
      EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = 'idx_transaction_lines_relation'"),
                "CREATE INDEX idx_transaction_lines_relation ON transaction_lines (company_id, relation_id, "
                "account_id, debit_credit, booking_date, transaction_id, amount) WHERE relation_id IS NOT NULL");
      EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = 'idx_tl_relation_invoice'"), kRelationInvoiceIndex);
      EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines INDEXED BY idx_tl_relation_invoice WHERE company_id = "
                      "'acme' AND relation_id = 'K1' AND invoice_ref = 'F1'"),
                1);
      EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines INDEXED BY idx_transaction_lines_relation WHERE "
                      "company_id = 'acme' AND relation_id = 'K1' AND account_id = '1300' AND debit_credit = 'Debit' "
                      "AND booking_date = '2026-01-05'"),
                1);
    }
  }
}

// A file of the schema before 130: its bookings read as placed by no plan
// (a making leaves them where they stand), new ones take the mark only
// where given, and the index of the plan's bookings holds those alone.
TEST_F(SchemaTest, BookingsOfAFileOfTheSchemaBeforeReadAsPlacedByNoPlan) {
  std::vector<storage::MigrationScript> release;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number < 130) release.push_back(s);
  }
  storage::run_scripts(*pool_, release);
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('acme', 1, 'MEMO', 'b', 1, 2027, '2026-03-10')");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    start();
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 130"), 1);
    EXPECT_EQ(count("SELECT period_placed FROM transactions WHERE company_id = 'acme' AND id = 1"), 0);
  }
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
       "period_placed) VALUES ('acme', 2, 'MEMO', 'b', 1, 2027, '2026-04-10', 1), ('acme', 3, 'MEMO', 'b', 1, 2027, "
       "'2026-05-10', 0)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions INDEXED BY idx_transactions_placed_by_date WHERE company_id = "
                  "'acme' AND period_placed = 1 AND date >= '2026-01-01'"),
            1);
}

// A file of the schema before: its lines get their bookings' dates, a
// relation's lines of an account, side and span of days are read from the
// index alone, and the index that went holds no line, start after start.
TEST_F(SchemaTest, LinesOfAFileOfTheSchemaBeforeCarryTheirBookingsDate) {
  std::vector<storage::MigrationScript> release;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number < 127) release.push_back(s);
  }
  storage::run_scripts(*pool_, release);
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1300', "
       "'Debiteuren', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss')");
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('acme', 1, 'MEMO', 'b', 1, 2026, '2026-01-05'), ('acme', 2, 'MEMO', 'b', 2, 2026, '2026-02-05')");
  exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit, relation_id, invoice_ref) VALUES "
       "('acme', 1, 1, '1300', '2025-12-31', 'r', '10.00', 'Debit', 'K1', 'F1'), "
       "('acme', 1, 2, '8000', '2026-01-05', 'r', '10.00', 'Credit', NULL, NULL), "
       "('acme', 2, 1, '1300', '2026-02-05', 'r', '4.00', 'Debit', 'K1', NULL), "
       "('acme', 2, 2, '8000', '2026-02-05', 'r', '4.00', 'Credit', 'K2', '')");
  const std::string by_relation =
      "SELECT transaction_id || ' ' || account_id || ' ' || booking_date || ' ' || amount FROM transaction_lines "
      "INDEXED BY idx_transaction_lines_relation WHERE company_id = 'acme' AND relation_id = 'K1' AND account_id = "
      "'1300' AND debit_credit = 'Debit' AND booking_date BETWEEN '2026-01-01' AND '2026-01-31'";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    start();
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number IN (127, 128, 129)"), 3);
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND "
                    "t.id = l.transaction_id WHERE l.booking_date IS t.date"),
              4);
    EXPECT_EQ(column(by_relation), (std::vector<std::string>{"1 1300 2026-01-05 10.00"}));
    EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = 'idx_tl_transaction'"),
              "CREATE INDEX idx_tl_transaction ON transaction_lines (company_id) WHERE 0");
    EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = 'idx_tl_relation_invoice'"), kRelationInvoiceIndex);
    auto conn = pool_->acquire();
    SQLite::Statement plan(conn.db(), "EXPLAIN QUERY PLAN " + by_relation);
    std::string steps;
    while (plan.executeStep()) steps += plan.getColumn(3).getString() + "\n";
    EXPECT_NE(steps.find("COVERING INDEX idx_transaction_lines_relation (company_id=? AND relation_id=? AND "
                         "account_id=? AND debit_credit=? AND booking_date>? AND booking_date<?)"),
              std::string::npos)
        << steps;
  }
}

// A file of the schema before every booking named its currency: a booking
// of the base stored as "EUR" or under no name takes the name of the base
// its company's books were kept in (the installation's, else EUR, which
// those builds applied whatever a company's own setting said), once; a
// converted booking (a rate, or a line's base amount) and one naming
// another currency keep theirs.
TEST_F(SchemaTest, BookingsOfAFileOfTheSchemaBeforeAreNamedByTheirBaseCurrency) {
  std::vector<storage::MigrationScript> release;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number < 132) release.push_back(s);
  }
  storage::run_scripts(*pool_, release);
  exec("INSERT INTO companies (id, name) VALUES ('default', 'D'), ('acme', 'A'), ('gb', 'G'), ('ec', 'E')");
  exec("INSERT INTO settings (company_id, key, value) VALUES ('default', 'base_currency', 'USD'), "
       "('gb', 'base_currency', 'GBP'), ('ec', 'base_currency', 'EUR'), ('acme', 'base_currency', '')");
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1300', 'D', "
       "'Balance')");
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
       "currency, exchange_rate) VALUES "
       "('acme', 1, 'M', 'base as EUR', 1, 2026, '2026-01-05', 'EUR', NULL), "
       "('acme', 2, 'M', 'euro at a rate', 1, 2026, '2026-01-05', 'EUR', '0.9'), "
       "('acme', 3, 'M', 'euro with base amounts', 1, 2026, '2026-01-05', 'EUR', NULL), "
       "('acme', 4, 'M', 'no name', 1, 2026, '2026-01-05', '', ''), "
       "('acme', 5, 'M', 'pounds', 1, 2026, '2026-01-05', 'GBP', NULL), "
       "('gb', 1, 'M', 'base as EUR', 1, 2026, '2026-01-05', 'EUR', NULL), "
       "('ec', 1, 'M', 'base as EUR', 1, 2026, '2026-01-05', 'EUR', NULL)");
  exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit, base_amount) VALUES ('acme', 3, 1, '1300', '2026-01-05', 'r', '10.00', 'Debit', "
       "'11.00')");
  // A company whose own setting names another base than the installation's
  // kept its books in the installation's, as those builds read it: its
  // bookings are named so, and its setting follows them.
  const std::vector<std::string> named{"acme 1 USD", "acme 2 EUR", "acme 3 EUR", "acme 4 USD",
                                       "acme 5 GBP", "ec 1 USD",   "gb 1 USD"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    start();
    EXPECT_EQ(column("SELECT company_id || ' ' || id || ' ' || currency FROM transactions ORDER BY company_id, id"),
              named);
    EXPECT_EQ(column("SELECT company_id || ' ' || value FROM settings WHERE key = 'base_currency' AND company_id "
                     "<> 'default' ORDER BY company_id"),
              (std::vector<std::string>{"acme ", "ec USD", "gb USD"}));
    // Named once: a later change of a base renames nothing.
    exec("UPDATE settings SET value = 'CHF' WHERE company_id = 'default' AND key = 'base_currency'");
  }
}

// The shipped rows are seeded by the start that runs their scripts; what a
// user changes or deletes stays so across restarts.
TEST_F(SchemaTest, ShippedRowsAreSeededOnceAndUserChangesStay) {
  start();
  exec("DELETE FROM currencies WHERE code = 'HRK'");
  exec("UPDATE currencies SET active = 0 WHERE code = 'USD'");
  exec("DELETE FROM account_suggestion_rules WHERE prefix = '10'");
  exec("UPDATE account_exclusion_rules SET pattern = 'nazoeken' WHERE pattern = 'uitzoeken'");
  exec("INSERT INTO account_suggestion_rules (scope, company_id, prefix, section_label) VALUES ('company', "
       "'default', '10', 'Kas')");
  start();
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies WHERE code = 'HRK'"), 0);
  EXPECT_EQ(count("SELECT active FROM currencies WHERE code = 'USD'"), 0);
  EXPECT_EQ(column("SELECT code FROM currencies WHERE decimals = 0 ORDER BY code"),
            (std::vector<std::string>{"HUF", "JPY"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE scope = 'global' AND prefix = '10'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE scope = 'company' AND prefix = '10'"), 1);
  EXPECT_EQ(column("SELECT pattern FROM account_exclusion_rules WHERE pattern IN ('uitzoeken', 'nazoeken')"),
            std::vector<std::string>{"nazoeken"});
}

namespace {

const std::string kOldestVatUrl = "https://www.belastingdienst.nl/zakelijk/btw";
const std::string kCurrentVatUrl =
    "https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers";

}  // namespace

// Rows that the data statements of scripts 18, 29, 30, 32 and 34 act on,
// put in place after those scripts ran: none of them acts again.
class DataStatementsTest : public SchemaTest {
 protected:
  void add_rows_they_act_on() {
    exec("INSERT OR IGNORE INTO companies (id, name) VALUES ('default', 'Mijn Administratie'), ('acme', 'Acme'), "
         "('other', 'Other')");
    exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', 'easy_vat_url', '" + kOldestVatUrl + "')");
    exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u', 'x', 'h', 'X', 'Admin')");
    exec("INSERT INTO password_reset_tokens (token, user_id, expires_at) VALUES ('t', 'u', '2999-01-01T00:00:00Z')");
    exec("INSERT INTO annual_report_sections (company_id, parent, label) VALUES ('acme', 'pl_revenue', 'A'), "
         "('acme', 'pl_revenue', 'B')");
    exec("INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) VALUES (1, 'acme', "
         "'8000'), (2, 'acme', '8000'), (1, 'acme', '8100')");
  }
  // What the scripts left of those rows: the setting, the reset token's
  // "used", the sections' accounts and the companies with the mailbox mode.
  std::vector<std::string> acted_on() {
    return {text("SELECT value FROM settings WHERE company_id = 'acme' AND key = 'easy_vat_url'"),
            text("SELECT used FROM password_reset_tokens WHERE token = 't'"),
            text("SELECT group_concat(section_id || ':' || account_id, ' ') FROM (SELECT section_id, account_id FROM "
                 "annual_report_section_accounts WHERE company_id = 'acme' ORDER BY 1, 2)"),
            text("SELECT group_concat(company_id, ' ') FROM (SELECT company_id FROM settings WHERE key = "
                 "'mailbox_filter_mode' AND company_id IN ('acme', 'other') ORDER BY 1)")};
  }
};

TEST_F(DataStatementsTest, NeverActAgainAtALaterStart) {
  start();
  add_rows_they_act_on();
  const auto before = acted_on();
  EXPECT_EQ(before, (std::vector<std::string>{kOldestVatUrl, "0", "1:8000 1:8100 2:8000", "<null>"}));
  start();
  start();
  EXPECT_EQ(acted_on(), before);
}

// A database made before the record: its release ran its scripts at every
// start. Its first start with the record takes every script up to the
// newest whose objects it holds as run, and runs only the later ones, once.
TEST_F(DataStatementsTest, ADatabaseFromBeforeTheRecordRunsOnlyTheScriptsItLacked) {
  struct Case {
    int last_script;  // of the release that made the database
    std::vector<std::string> after_first_start;
  };
  const std::vector<Case> cases{
      // A release up to 28: scripts 29 to 34 act once; 18 had run already.
      {28, {kCurrentVatUrl, "1", "1:8000 1:8100 2:8000", "acme other"}},
      // A release with every script: nothing acts.
      {storage::embedded_scripts().back().number, {kOldestVatUrl, "0", "1:8000 1:8100 2:8000", "<null>"}},
  };
  for (const auto& c : cases) {
    harness::TempDir dir;
    pool_ = storage::Pool::connect("sqlite:" + (dir / "old.db").string());
    std::vector<storage::MigrationScript> release;
    for (const auto& s : storage::embedded_scripts()) {
      if (s.number <= c.last_script) release.push_back(s);
    }
    storage::run_scripts(*pool_, release);
    exec("DROP TABLE schema_migrations");
    add_rows_they_act_on();
    new_log();
    start();
    EXPECT_EQ(acted_on(), c.after_first_start) << c.last_script;
    const auto messages = new_messages();
    // A script that runs once as a whole is no evidence of what ran.
    int found = 0;
    for (const auto& s : storage::embedded_scripts()) {
      if (s.number <= c.last_script && !storage::runs_once_as_a_whole(s.text)) found = s.number;
    }
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "INFO morvinta_storage_sqlite: Migration record started on an existing database: scripts up "
                        "to " + std::to_string(found) + " had run"),
              messages.end())
        << c.last_script;
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations"),
              static_cast<std::int64_t>(storage::embedded_scripts().size()));
    // Put back what the first start changed: the next start leaves it.
    exec("UPDATE settings SET value = '" + kOldestVatUrl + "' WHERE company_id = 'acme' AND key = 'easy_vat_url'");
    exec("UPDATE password_reset_tokens SET used = 0");
    start();
    EXPECT_EQ(acted_on()[0], kOldestVatUrl) << c.last_script;
    EXPECT_EQ(acted_on()[1], "0") << c.last_script;
    pool_.reset();
  }
}

TEST_F(SchemaTest, AStatementThatFailsOtherwiseIsLoggedAndTheRestRuns) {
  // A currencies table of another shape makes the shipped insert fail.
  exec("CREATE TABLE currencies (code TEXT PRIMARY KEY, name TEXT NOT NULL, decimals INTEGER NOT NULL DEFAULT 2, "
       "active INTEGER NOT NULL DEFAULT 1)");
  start();
  const auto messages = new_messages();
  std::string statement;
  for (const auto& script : storage::embedded_scripts()) {
    if (script.number != 7) continue;
    for (const auto& s : storage::split_sql_statements(script.text)) {
      if (s.find("INSERT OR IGNORE INTO currencies") != std::string::npos) statement = core::trim_ascii(s);
    }
  }
  ASSERT_GT(statement.size(), 200u);
  const std::vector<std::string> expected{
      "ERROR morvinta_storage_sqlite: Migration statement FAILED (not an 'already applied' error — check the "
      "schema): table currencies has no column named symbol",
  };
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], expected[0]);
  const std::string reported = [&] {
    std::string joined;
    for (std::size_t i = 1; i < messages.size(); ++i) joined += messages[i] + "\n";
    return joined;
  }();
  EXPECT_EQ(reported, "  statement: " + core::utf8_prefix(statement, 200) + "\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 85);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 69);
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 0);
}

}  // namespace
}  // namespace morvinta::schema_test
