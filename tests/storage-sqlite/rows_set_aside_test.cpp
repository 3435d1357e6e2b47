// A file whose script 123 ran as its first text, which made no table of
// the rows set aside: the later text was changed after that build had run
// it, and the record keeps 123 as run. At its next start script 125 makes
// what the first text lacked, so the file's schema is the schema a fresh
// file gets, a later script that writes there runs, and the start-up log
// names how many rows a migration set aside.
#include "schema_fixture.hpp"

#include "storage-sqlite/rows_set_aside.hpp"

namespace morvinta::schema_test {
namespace {

// Script 123 as the build before shipped and ran it.
constexpr std::string_view kFirst123 = R"SQL(-- 123: no fiscal period covers more than one calendar month, and every row
-- that names a period names the one that holds the days it was made for.
-- run once as a whole
--
-- A year made next to another after the start month changed took the days
-- between into its first (or last) period, several months long; such a
-- year is split into one period per month, numbered from 1 at its first
-- day. With its periods move, in this one step, whatever names them:
-- - bookings take the number of the month that holds their date (a date
--   outside the year keeps the month its old period began in);
-- - budgets, which name a period by its number only, the month their old
--   period began in;
-- - revaluations the period of their booking;
-- - VAT returns of a month or quarter are keyed by the calendar month or
--   quarter they name: a return filed for an old period (or three) whose
--   days are exactly one calendar month (or quarter) is keyed by it; one
--   whose days are not (a month return of the long period) is left as it
--   was, as is one whose key another return of the company already holds.
-- Only years whose periods run on day after day and none of which is
-- closed: a year with a closed period keeps its periods and rows as they
-- are. The years to split are marked first by their periods' numbers
-- turned negative, so that every step below finds them.
UPDATE fiscal_periods SET period_number = -period_number
WHERE period_number >= 1 AND EXISTS (
  SELECT 1 FROM (
    SELECT p.company_id, p.fiscal_year FROM fiscal_periods p WHERE p.period_number <> 0
    GROUP BY p.company_id, p.fiscal_year
    HAVING SUM(CASE WHEN strftime('%Y-%m', p.start_date) <> strftime('%Y-%m', p.end_date) THEN 1 ELSE 0 END) > 0
       AND SUM(CASE WHEN p.status = 'Closed' THEN 1 ELSE 0 END) = 0
       AND SUM(julianday(p.end_date) - julianday(p.start_date) + 1) =
           julianday(MAX(p.end_date)) - julianday(MIN(p.start_date)) + 1
  ) y WHERE y.company_id = fiscal_periods.company_id AND y.fiscal_year = fiscal_periods.fiscal_year);

-- Each old period of a marked year: its days and the number of the month
-- it began in.
CREATE TEMP TABLE split_periods AS
SELECT p.company_id, p.fiscal_year, -p.period_number AS old_number, p.start_date, p.end_date,
       (CAST(strftime('%Y', p.start_date) AS INTEGER) - CAST(strftime('%Y', b.first_day) AS INTEGER)) * 12 +
       CAST(strftime('%m', p.start_date) AS INTEGER) - CAST(strftime('%m', b.first_day) AS INTEGER) + 1 AS new_number
FROM fiscal_periods p
JOIN (SELECT company_id, fiscal_year, MIN(start_date) AS first_day FROM fiscal_periods
      WHERE period_number < 0 GROUP BY company_id, fiscal_year) b
  ON b.company_id = p.company_id AND b.fiscal_year = p.fiscal_year
WHERE p.period_number < 0;

UPDATE transactions SET period_number = COALESCE((
  SELECT CASE
    WHEN transactions.date BETWEEN b.first_day AND b.last_day THEN
      (CAST(strftime('%Y', transactions.date) AS INTEGER) - CAST(strftime('%Y', b.first_day) AS INTEGER)) * 12 +
      CAST(strftime('%m', transactions.date) AS INTEGER) - CAST(strftime('%m', b.first_day) AS INTEGER) + 1
    ELSE
      (SELECT o.new_number FROM split_periods o WHERE o.company_id = transactions.company_id
         AND o.fiscal_year = transactions.fiscal_year AND o.old_number = transactions.period_number)
  END
  FROM (SELECT MIN(p.start_date) AS first_day, MAX(p.end_date) AS last_day FROM fiscal_periods p
        WHERE p.company_id = transactions.company_id AND p.fiscal_year = transactions.fiscal_year
          AND p.period_number < 0) b
  WHERE b.first_day IS NOT NULL), period_number)
WHERE period_number >= 1 AND EXISTS (
  SELECT 1 FROM split_periods p WHERE p.company_id = transactions.company_id
    AND p.fiscal_year = transactions.fiscal_year);

-- Rows keyed by a period are moved through a copy, so that no key is
-- taken twice on the way. Budgets are read without their indexes: a year
-- is rarely split, and a statement planned on an index of budgets would
-- have the start's statistics taken anew over the whole table.
CREATE TEMP TABLE split_budgets AS
SELECT b.company_id, b.fiscal_year, b.account_id, s.new_number AS month, b.amount, b.note, b.updated_at
FROM budgets AS b NOT INDEXED JOIN split_periods s
  ON s.company_id = b.company_id AND s.fiscal_year = b.fiscal_year AND s.old_number = b.month;
DELETE FROM budgets NOT INDEXED WHERE EXISTS (
  SELECT 1 FROM split_periods s WHERE s.company_id = budgets.company_id AND s.fiscal_year = budgets.fiscal_year
    AND s.old_number = budgets.month);
INSERT OR IGNORE INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at)
SELECT company_id, fiscal_year, account_id, month, amount, note, updated_at FROM split_budgets;

CREATE TEMP TABLE split_returns AS
SELECT v.id, CAST(strftime('%Y', f.start_date) AS INTEGER) AS fiscal_year,
       CASE v.period_type WHEN 'month' THEN CAST(strftime('%m', f.start_date) AS INTEGER)
            ELSE (CAST(strftime('%m', f.start_date) AS INTEGER) + 2) / 3 END AS period_number
FROM vat_return_status v
JOIN split_periods f ON f.company_id = v.company_id AND f.fiscal_year = v.fiscal_year
 AND f.old_number = CASE v.period_type WHEN 'month' THEN v.period_number ELSE 3 * v.period_number - 2 END
JOIN split_periods l ON l.company_id = v.company_id AND l.fiscal_year = v.fiscal_year
 AND l.old_number = CASE v.period_type WHEN 'month' THEN v.period_number ELSE 3 * v.period_number END
WHERE v.period_type IN ('month', 'quarter')
  AND CAST(strftime('%d', f.start_date) AS INTEGER) = 1
  AND l.end_date = date(f.start_date, CASE v.period_type WHEN 'month' THEN '+1 months' ELSE '+3 months' END, '-1 day')
  AND (v.period_type = 'month' OR CAST(strftime('%m', f.start_date) AS INTEGER) % 3 = 1);
UPDATE vat_return_status SET fiscal_year = -fiscal_year
WHERE id IN (SELECT id FROM split_returns);
UPDATE OR IGNORE vat_return_status SET
  fiscal_year = (SELECT r.fiscal_year FROM split_returns r WHERE r.id = vat_return_status.id),
  period_number = (SELECT r.period_number FROM split_returns r WHERE r.id = vat_return_status.id)
WHERE id IN (SELECT id FROM split_returns);
UPDATE vat_return_status SET fiscal_year = -fiscal_year WHERE fiscal_year < 0 AND id IN (SELECT id FROM split_returns);

INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date)
WITH RECURSIVE bounds AS (
  SELECT company_id, fiscal_year, MIN(start_date) AS first_day, MAX(end_date) AS last_day
  FROM fiscal_periods WHERE period_number < 0 GROUP BY company_id, fiscal_year
), months (company_id, fiscal_year, n, first_day, last_day) AS (
  SELECT company_id, fiscal_year, 1, first_day, last_day FROM bounds
  UNION ALL
  SELECT company_id, fiscal_year, n + 1, date(first_day, 'start of month', '+1 month'), last_day FROM months
  WHERE date(first_day, 'start of month', '+1 month') <= last_day AND n < 255
)
SELECT company_id, fiscal_year, n, 'Periode ' || n, first_day,
       MIN(date(first_day, 'start of month', '+1 month', '-1 day'), last_day)
FROM months;

DELETE FROM fiscal_periods WHERE period_number < 0;

-- A revaluation names the period of its booking: booked for a period on
-- its as-of day, it moved with the booking when the booking took the month
-- of its date (here, or in a database split before this script, whose
-- revaluations kept their old numbers). Moved only where the booking lies
-- in its own year, in the stored period that holds its date, and where no
-- other revaluation holds that period.
CREATE TEMP TABLE moved_revaluations AS
SELECT r.company_id, r.fiscal_year, r.period_number AS old_number, t.period_number AS new_number
FROM fx_revaluations r
JOIN transactions t ON t.company_id = r.company_id AND t.id = r.transaction_id
WHERE t.fiscal_year = r.fiscal_year AND t.period_number >= 1 AND t.period_number <> r.period_number
  AND (EXISTS (SELECT 1 FROM split_periods s WHERE s.company_id = r.company_id AND s.fiscal_year = r.fiscal_year)
       OR (t.date = r.as_of
           AND EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = t.company_id
                         AND p.fiscal_year = t.fiscal_year AND p.period_number = t.period_number
                         AND t.date BETWEEN p.start_date AND p.end_date)));
UPDATE fx_revaluations SET period_number = -period_number WHERE EXISTS (
  SELECT 1 FROM moved_revaluations m WHERE m.company_id = fx_revaluations.company_id
    AND m.fiscal_year = fx_revaluations.fiscal_year AND m.old_number = fx_revaluations.period_number);
UPDATE OR IGNORE fx_revaluations SET period_number = (
  SELECT m.new_number FROM moved_revaluations m WHERE m.company_id = fx_revaluations.company_id
    AND m.fiscal_year = fx_revaluations.fiscal_year AND m.old_number = -fx_revaluations.period_number)
WHERE period_number < 0;
UPDATE OR IGNORE fx_revaluations SET period_number = -period_number WHERE period_number < 0;

-- The month totals of the margin scheme are kept per fiscal period: a row
-- of a calendar month (as the totals were kept before) is keyed by the
-- stored period that is that whole month. A month of a calendar year that
-- keeps no periods stays as it is; any other row is dropped, and made anew
-- from the goods when its year's totals are next read.
CREATE TEMP TABLE margin_months AS
SELECT m.company_id, m.fiscal_year AS year, m.period_number AS month, p.fiscal_year, p.period_number,
       m.total_purchases, m.total_sales, m.margin, m.vat_on_margin
FROM margin_period_totals m
JOIN fiscal_periods p ON p.company_id = m.company_id AND p.period_number >= 1
 AND m.period_number BETWEEN 1 AND 12
 AND p.start_date = printf('%04d-%02d-01', m.fiscal_year, m.period_number)
 AND p.end_date = date(p.start_date, '+1 months', '-1 day');
DELETE FROM margin_period_totals WHERE NOT (
  period_number BETWEEN 1 AND 12
  AND NOT EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = margin_period_totals.company_id
                    AND p.period_number >= 1 AND p.fiscal_year = margin_period_totals.fiscal_year)
  AND NOT EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = margin_period_totals.company_id
                    AND p.period_number >= 1
                    AND p.start_date <= date(printf('%04d-%02d-01', margin_period_totals.fiscal_year,
                                                    margin_period_totals.period_number), '+1 months', '-1 day')
                    AND p.end_date >= printf('%04d-%02d-01', margin_period_totals.fiscal_year,
                                             margin_period_totals.period_number)));
INSERT OR IGNORE INTO margin_period_totals (company_id, fiscal_year, period_number, total_purchases, total_sales,
                                            margin, vat_on_margin)
SELECT company_id, fiscal_year, period_number, total_purchases, total_sales, margin, vat_on_margin FROM margin_months;

DROP TABLE split_periods;
DROP TABLE split_budgets;
DROP TABLE split_returns;
DROP TABLE moved_revaluations;
DROP TABLE margin_months;
)SQL";

// Gives one line per table, index, trigger or view, such as "table budgets: CREATE TABLE ...". The
// sort makes the order in which objects were made irrelevant, but their SQL is compared as
// written, so two scripts that make the same table with other spacing count as different. SQLite's
// own objects are left out, and COALESCE keeps an object without SQL from turning its whole line
// into NULL.
constexpr const char* kWholeSchema =
    "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master "
    "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name";

// Starts from a file with a chosen migration history: the scripts are run as a hand-made list,
// then start() brings the file up to date with the embedded ones. The record in schema_migrations
// decides what start() still has to run, so each test must build its list before its first
// start().
class FirstText123 : public SchemaTest {
 protected:
  // The file as the build before left it: scripts up to 122, then 123 as
  // it first was, recorded.
  void run_the_build_before() {
    // A copy, because the embedded list holds 123 with its later text and cannot be used as it is.
    std::vector<storage::MigrationScript> before;
    for (const auto& s : storage::embedded_scripts()) {
      // Stops at 122, so 123 enters the list just once, with the text pushed below, and 125 stays
      // unrun for the next start.
      if (s.number <= 122) before.push_back(s);
    }
    // Number 123 is what the later start finds in the record and so passes over. Every table this
    // text creates is a TEMP table that it drops again at its end, so it leaves no new table
    // behind.
    before.push_back({123, "123_monthly_periods_with_their_rows.sql", kFirst123});
    // The periods and companies a test needs are put in after this call, so the first text never
    // sees them.
    storage::run_scripts(*pool_, before);
  }
};

TEST_F(FirstText123, TheNextStartMakesWhatTheFirstTextLackedAndTheSchemaIsAFreshFilesSchema) {
  run_the_build_before();
  // Both are asserted, not just expected: if 123 were not on record, or the table were there
  // already, the start below would prove nothing about a file in this state.
  ASSERT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 123"), 1);
  ASSERT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'rows_set_aside'"), 0);
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  // A period of exactly one calendar month, put in after 123 has run. It stands for the rows the
  // file already holds, and the count after the start checks that it is neither lost nor doubled.
  exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
       "VALUES ('acme', 2026, 1, 'Periode 1', '2026-01-01', '2026-01-31')");
  // The result is dropped on purpose: messages from building the file are taken away here, so the
  // loop below judges just those of the start that follows.
  new_messages();

  start();
  for (const auto& message : new_messages()) {
    // A failed script is looked for in the log text, not in an exception, so each message is
    // searched. It is also printed when the check fails, which shows the script concerned.
    EXPECT_EQ(message.find("FAILED"), std::string::npos) << message;
    EXPECT_EQ(message.find("set aside"), std::string::npos) << message;  // nothing was
  }
  // One record means that 125 ran and was noted. The schema comparison below then shows what it
  // made.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 125"), 1);
  // Script 123 ran once, as it first was: the record keeps it, nothing runs it again.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 123"), 1);
  // Still the one period put in above, untouched by the start.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme'"), 1);

  // The whole schema is the one a fresh file gets.
  const std::vector<std::string> upgraded = column(kWholeSchema);
  // Filled by hand in the block below, since column() reads the fixture's own file and the list is
  // needed from a second one.
  std::vector<std::string> fresh;
  {
    // A file of its own in the fixture's directory. The block ends the use of it before the
    // comparison: the statement goes first, then the connection, then the pool, in reverse order
    // of their making, as a statement must not outlive its database.
    auto pool = storage::Pool::connect("sqlite:" + (dir_ / "fresh.db").string());
    // Runs all embedded scripts in one go on an empty file, with the later text of 123, so this
    // file took the other of the two ways to the same schema.
    storage::migrate(*pool);
    auto conn = pool->acquire();
    // The same query text as for the upgraded file, so the two lists can differ only through the
    // files themselves.
    SQLite::Statement q(conn.db(), kWholeSchema);
    while (q.executeStep()) fresh.push_back(q.getColumn(0).getString());
  }
  // Compared line by line. A table, index or trigger that is missing, extra or worded differently
  // in the upgraded file fails here, not only a difference in rows_set_aside.
  EXPECT_EQ(upgraded, fresh);
  // Counts the tables a second way, by type in the fixture's file and by line prefix in the fresh
  // file's list. Both sides leave out names that begin with sqlite_, so the numbers can be
  // compared.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
            static_cast<std::int64_t>(std::count_if(fresh.begin(), fresh.end(), [](const std::string& s) {
              // rfind from position 0 tests just the start of the line: "table budgets: ..."
              // counts, while an index line that has the word table further on does not.
              return s.rfind("table ", 0) == 0;
            })));

  // A later script that writes into the table runs on this file, and the
  // next start names how many rows it set aside.
  storage::run_scripts(
      *pool_, {{900, "900_later_rows.sql",
                "INSERT INTO rows_set_aside (set_aside_by, table_name, company_id, reason, row_json) VALUES "
                "('900_later_rows.sql', 'budgets', 'acme', 'met another', '{\"month\":8}');\n"
                "INSERT INTO rows_set_aside (set_aside_by, table_name, company_id, reason, row_json) VALUES "
                "('900_later_rows.sql', 'budgets', 'acme', 'met another', '{\"month\":9}');\n"}});
  // This also takes the messages of script 900 away, so the list read after the next start holds
  // that start's messages alone.
  for (const auto& message : new_messages()) EXPECT_EQ(message.find("FAILED"), std::string::npos) << message;
  // The two rows differ only in their month, 8 and 9, and both must be kept: a key over script,
  // table, company and reason would have refused the second.
  EXPECT_EQ(count("SELECT COUNT(*) FROM rows_set_aside"), 2);
  // Script 900 has already run and is not among the embedded ones, so the warning has to come from
  // the rows stored in the file, not from running a script at this start.
  start();
  const auto messages = new_messages();
  // One matching message is enough; a start may log others around it. The count of 2 in the text
  // stands for the two rows script 900 wrote, gathered under its name into one message.
  EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                         [](const std::string& m) {
                           // The level has to open the message, whereas the text may stand
                           // anywhere after it, so whatever is logged between the two does not
                           // matter. The wording is checked in full, down to the path an
                           // administrator is sent to.
                           return m.rfind("WARN", 0) == 0 &&
                                  m.find("morvinta_storage_sqlite: Migration 900_later_rows.sql set aside 2 row(s) "
                                         "that met another row on one key; an administrator lists them at GET "
                                         "/api/v1/integrity/set-aside") != std::string::npos;
                         }),
            messages.end())
      << ::testing::PrintToString(messages);
  auto conn = pool_->acquire();
  const auto rows = storage::list_rows_set_aside(conn, std::string("acme"));
  // Asserted, because rows[0] below would read past the end of an empty list.
  ASSERT_EQ(rows.size(), 2u);
  // The row written first is listed first, and its JSON comes back character for character.
  EXPECT_EQ(rows[0].row_json, R"({"month":8})");
  // The list is limited to the company asked for: both rows belong to 'acme', so another company
  // gets an empty list and no error.
  EXPECT_TRUE(storage::list_rows_set_aside(conn, std::string("beta")).empty());
}

// A file that ran the later text has the table already: script 125 leaves
// it and its rows as they are.
TEST_F(FirstText123, AFileThatRanTheLaterTextKeepsItsTableAndRows) {
  // Every script but 125, so that the start runs 125 alone.
  std::vector<storage::MigrationScript> before;
  for (const auto& s : storage::embedded_scripts()) {
    // Leaves out exactly one number. Script 123 runs here with its later text, which makes the
    // table, and a script numbered above 125, should there be one, runs here as well.
    if (s.number != 125) before.push_back(s);
  }
  storage::run_scripts(*pool_, before);
  // A row that would be gone if 125 dropped the table and made it anew. It can be put in before
  // any start only because the table already exists, which is the state this test is about.
  exec("INSERT INTO rows_set_aside (set_aside_by, table_name, company_id, reason, row_json) VALUES "
       "('123_monthly_periods_with_their_rows.sql', 'budgets', 'acme', 'r', '{}')");
  // Taken after all scripts but 125, so any difference after the start is the work of 125.
  const auto schema = column(kWholeSchema);
  start();
  EXPECT_EQ(count("SELECT COUNT(*) FROM rows_set_aside"), 1);
  // The whole schema is compared, not just the one table, so an index that 125 added a second time
  // under another name would show as well.
  EXPECT_EQ(column(kWholeSchema), schema);
  // 125 is put on record even though it had nothing to add, so later starts need not run it again.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE number = 125"), 1);
}

}  // namespace
}  // namespace morvinta::schema_test
