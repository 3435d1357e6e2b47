// A year whose first period took several months, in books written before
// periods were kept one per month: at the upgrade's start the year is split
// into months and every row that names one of its periods (bookings,
// budgets, a revaluation, filed VAT returns, an inventory correction, the
// margin scheme's month totals) names the period of the days it was made
// for; a later start changes nothing. Where two rows meet on one key, the
// one that named a stored period of the old year keeps it and the other is
// set aside in rows_set_aside, never lost, also when the first start is
// killed half-way through. Books already split by the build before, which
// moved the bookings only, get back what can still be known.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "schema_fixture.hpp"

namespace morvinta::schema_test {
namespace {

// A database of the release before the split: scripts up to 115.
void migrate_before_split(storage::Pool& pool) {
  std::vector<storage::MigrationScript> early;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number <= 115) early.push_back(s);
  }
  storage::run_scripts(pool, early);
}

// The split as the build before made it: the periods and bookings only.
constexpr std::string_view kSplitOfTheBuildBefore =
    R"SQL(-- 118: no fiscal period covers more than one calendar month. A year made
-- next to another after the start month changed took the days between
-- into its first (or last) period, several months long; such a year is
-- split into one period per month, numbered from 1 at its first day, and
-- its bookings take the number of the month that holds their date (a date
-- outside the year keeps the month its old period began in). Only years
-- whose periods run on day after day and none of which is closed: a year
-- with a closed period keeps its periods and bookings as they are.
-- The periods that hold a day are found by their first day (a booking's
-- period by its date, a VAT quarter's periods by its days).
CREATE INDEX IF NOT EXISTS idx_fiscal_periods_days ON fiscal_periods (company_id, start_date, end_date);

-- The years to split are marked first by their periods' numbers turned
-- negative, so that every step below finds them, then their bookings are
-- numbered by month, the monthly periods made and the marked rows removed.
-- (The years are chosen alike before and after a row is marked.)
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

UPDATE transactions SET period_number = COALESCE((
  SELECT CASE
    WHEN transactions.date BETWEEN b.first_day AND b.last_day THEN
      (CAST(strftime('%Y', transactions.date) AS INTEGER) - CAST(strftime('%Y', b.first_day) AS INTEGER)) * 12 +
      CAST(strftime('%m', transactions.date) AS INTEGER) - CAST(strftime('%m', b.first_day) AS INTEGER) + 1
    ELSE
      (SELECT (CAST(strftime('%Y', o.start_date) AS INTEGER) - CAST(strftime('%Y', b.first_day) AS INTEGER)) * 12 +
              CAST(strftime('%m', o.start_date) AS INTEGER) - CAST(strftime('%m', b.first_day) AS INTEGER) + 1
       FROM fiscal_periods o WHERE o.company_id = transactions.company_id
         AND o.fiscal_year = transactions.fiscal_year AND o.period_number = -transactions.period_number)
  END
  FROM (SELECT MIN(p.start_date) AS first_day, MAX(p.end_date) AS last_day FROM fiscal_periods p
        WHERE p.company_id = transactions.company_id AND p.fiscal_year = transactions.fiscal_year
          AND p.period_number < 0) b
  WHERE b.first_day IS NOT NULL), period_number)
WHERE period_number >= 1 AND EXISTS (
  SELECT 1 FROM fiscal_periods p WHERE p.company_id = transactions.company_id
    AND p.fiscal_year = transactions.fiscal_year AND p.period_number < 0);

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
)SQL";

class SplitYear : public SchemaTest {
 protected:
  // acme's 2026: period 1 from January to July, then August 2026 to June
  // 2027 one month each (eighteen months in twelve periods). beta's 2026 is a
  // July-June year of twelve months, which keeps its periods.
  void write_books() {
    exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme'), ('beta', 'Beta')");
    std::string periods =
        "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
        "start_date, end_date, status) VALUES ('acme', 2026, 1, 'Periode 1', '2026-01-01', "
        "'2026-07-31', 'Open')";
    for (int p = 2; p <= 12; ++p) {
      const std::string first = "date('2026-08-01', '+" + std::to_string(p - 2) + " months')";
      periods += ", ('acme', 2026, " + std::to_string(p) + ", 'Periode " + std::to_string(p) + "', " + first +
                 ", date(" + first + ", '+1 months', '-1 day'), 'Open')";
    }
    for (int p = 1; p <= 12; ++p) {
      const std::string first = "date('2026-07-01', '+" + std::to_string(p - 1) + " months')";
      periods += ", ('beta', 2026, " + std::to_string(p) + ", 'Periode " + std::to_string(p) + "', " + first +
                 ", date(" + first + ", '+1 months', '-1 day'), 'Open')";
    }
    exec(periods);
    // Bookings: March in the long period, August (period 2), the revaluation
    // of August, an inventory correction at the year's end and an opening.
    exec(
        "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) VALUES "
        "('acme', 1, 'MEMO', 'maart', 1, 2026, '2026-03-10'), ('acme', 2, 'MEMO', 'augustus', 2, 2026, '2026-08-15'), "
        "('acme', 3, 'MEMO', 'Herwaardering vreemde valuta', 2, 2026, '2026-08-31'), "
        "('acme', 4, 'MEMO', 'Voorraadmutatie', 12, 2026, '2027-06-30'), "
        "('acme', 5, 'BEGIN', 'opening', 0, 2026, '2026-01-01'), ('beta', 6, 'MEMO', 'juli', 1, 2026, '2026-07-04')");
    exec(
        "INSERT INTO fx_revaluations (company_id, fiscal_year, period_number, transaction_id, as_of) VALUES "
        "('acme', 2026, 2, 3, '2026-08-31')");
    exec(
        "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES "
        "('acme', 2026, '80000', 2, '-200.00'), ('acme', 2026, '80000', 1, '-50.00'), "
        "('acme', 2026, '40000', 12, '10.00'), ('beta', 2026, '80000', 2, '-5.00')");
    // Returns filed for periods: August; October to December (old periods 4
    // to 6); January to September (old 1 to 3, no calendar quarter); the
    // long period as a month.
    exec(
        "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number, reference) VALUES "
        "('acme', 2026, 'month', 2, 'aug'), ('acme', 2026, 'quarter', 2, 'q4'), "
        "('acme', 2026, 'quarter', 1, 'jan-sep'), ('acme', 2026, 'month', 1, 'jan-jul'), "
        "('beta', 2026, 'quarter', 1, 'jul-sep')");
    // Margin goods, and their month totals as the build before kept them: by
    // calendar year and month.
    exec(
        "INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, sale_date, "
        "sale_price, status) VALUES ('g1', 'acme', 'Kast', '2026-08-05', '100.00', '2027-02-10', '150.00', 'sold'), "
        "('g2', 'beta', 'Stoel', '2026-08-05', '40.00', NULL, NULL, 'in_stock')");
    exec(
        "INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, total_purchases, total_sales, "
        "margin, vat_on_margin) VALUES ('acme', 2026, 8, '100.00', '0', '-100.00', '0'), "
        "('acme', 2027, 2, '0', '150.00', '150.00', '26.03'), ('beta', 2026, 8, '40.00', '0', '-40.00', '0')");
  }

  // Every row of the books, one text per table, to compare two starts.
  std::map<std::string, std::vector<std::string>> all_rows() {
    return {
        {"periods", column("SELECT company_id || fiscal_year || '/' || period_number || start_date || end_date "
                           "FROM fiscal_periods WHERE company_id IN ('acme', 'beta') ORDER BY 1")},
        {"bookings", column("SELECT id || ':' || fiscal_year || '/' || period_number FROM transactions ORDER BY id")},
        {"budgets", column("SELECT company_id || account_id || ':' || month || '=' || amount FROM budgets ORDER BY 1")},
        {"revaluations", column("SELECT fiscal_year || '/' || period_number || ':' || transaction_id FROM "
                                "fx_revaluations ORDER BY 1")},
        {"returns", column("SELECT company_id || ' ' || reference || ' ' || fiscal_year || ' ' || period_type || ' ' "
                           "|| period_number FROM vat_return_status ORDER BY 1")},
        {"margin", column("SELECT company_id || ' ' || fiscal_year || '/' || period_number || ' ' || total_sales "
                          "FROM margin_period_totals ORDER BY 1")},
    };
  }

  // gamma's 2026 holds six periods: January to July as one, then August to
  // December. Its budgets were copied from a year of twelve periods, so
  // months 8 to 12 hold budgets that named no period of it; the user's own
  // August and September budgets are those of old periods 2 and 3. Its
  // margin totals hold a row of a period number no calendar month has.
  void write_rows_that_meet() {
    exec("INSERT INTO companies (id, name) VALUES ('gamma', 'Gamma')");
    std::string periods =
        "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
        "status) VALUES ('gamma', 2026, 1, 'Periode 1', '2026-01-01', '2026-07-31', 'Open')";
    for (int p = 2; p <= 6; ++p) {
      const std::string first = "date('2026-08-01', '+" + std::to_string(p - 2) + " months')";
      periods += ", ('gamma', 2026, " + std::to_string(p) + ", 'Periode " + std::to_string(p) + "', " + first +
                 ", date(" + first + ", '+1 months', '-1 day'), 'Open')";
    }
    exec(periods);
    exec(
        "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount, note) VALUES "
        "('gamma', 2026, '80000', 2, '-200.00', 'augustus'), ('gamma', 2026, '80000', 3, '-210.00', 'september'), "
        "('gamma', 2026, '80000', 8, '-50.00', 'kopie'), ('gamma', 2026, '80000', 9, '-51.00', 'kopie'), "
        "('gamma', 2026, '80000', 12, '-54.00', 'kopie'), ('gamma', 2026, '40000', 8, '7.00', 'kopie')");
    exec(
        "INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, total_purchases, total_sales, "
        "margin, vat_on_margin) VALUES ('gamma', 2026, 13, '5.00', '9.00', '4.00', '0.69'), "
        "('gamma', 2026, 9, '1.00', '3.00', '2.00', '0.35')");
  }

  // What the split set aside, one text per row.
  std::vector<std::string> set_aside(storage::Pool& pool) {
    auto conn = pool.acquire();
    SQLite::Statement stmt(conn.db(),
                           "SELECT table_name || ' ' || company_id || ' ' || json_remove(row_json, '$.updated_at') "
                           "|| ' kept ' || COALESCE(json_remove(kept_json, '$.updated_at'), '-') FROM "
                           "rows_set_aside ORDER BY 1");
    std::vector<std::string> out;
    while (stmt.executeStep()) out.push_back(stmt.getColumn(0).getString());
    return out;
  }

  // Every row of the books on `pool`, as all_rows gives them, with what was set aside.
  std::map<std::string, std::vector<std::string>> rows_of(storage::Pool& pool) {
    auto conn = pool.acquire();
    const auto col = [&](const std::string& sql) {
      SQLite::Statement stmt(conn.db(), sql);
      std::vector<std::string> out;
      while (stmt.executeStep()) out.push_back(stmt.getColumn(0).isNull() ? "<null>" : stmt.getColumn(0).getString());
      return out;
    };
    return {
        {"periods", col("SELECT company_id || fiscal_year || '/' || period_number || start_date || end_date "
                        "FROM fiscal_periods WHERE company_id IN ('acme', 'beta', 'gamma') ORDER BY 1")},
        {"bookings", col("SELECT id || ':' || fiscal_year || '/' || period_number FROM transactions ORDER BY id")},
        {"budgets", col("SELECT company_id || account_id || ':' || month || '=' || amount FROM budgets ORDER BY 1")},
        {"revaluations", col("SELECT fiscal_year || '/' || period_number || ':' || transaction_id FROM "
                             "fx_revaluations ORDER BY 1")},
        {"returns", col("SELECT company_id || ' ' || reference || ' ' || fiscal_year || ' ' || period_type || ' ' "
                        "|| period_number FROM vat_return_status ORDER BY 1")},
        {"margin", col("SELECT company_id || ' ' || fiscal_year || '/' || period_number || ' ' || total_sales "
                       "FROM margin_period_totals ORDER BY 1")},
        {"set aside", col("SELECT table_name || ' ' || company_id || ' ' || row_json || ' kept ' || "
                          "COALESCE(kept_json, '-') FROM rows_set_aside ORDER BY 1")},
        {"record", col("SELECT number FROM schema_migrations WHERE number = 123")},
    };
  }

  // Bookings (not openings) whose period does not hold their date.
  std::int64_t bookings_outside_their_period() {
    return count(
        "SELECT COUNT(*) FROM transactions x WHERE x.period_number >= 1 AND NOT EXISTS (SELECT 1 FROM "
        "fiscal_periods p WHERE p.company_id = x.company_id AND p.fiscal_year = x.fiscal_year AND "
        "p.period_number = x.period_number AND x.date BETWEEN p.start_date AND p.end_date)");
  }
};

TEST_F(SplitYear, EveryRowNamingAPeriodMovesWithItsDaysWhenAYearIsSplitIntoMonths) {
  migrate_before_split(*pool_);
  write_books();
  start();
  for (const auto& message : new_messages()) EXPECT_EQ(message.find("FAILED"), std::string::npos) << message;

  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND fiscal_year = 2026"), 18);
  EXPECT_EQ(text("SELECT start_date || ' ' || end_date FROM fiscal_periods WHERE company_id = 'acme' AND "
                 "fiscal_year = 2026 AND period_number = 8"),
            "2026-08-01 2026-08-31");
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'beta' AND fiscal_year = 2026"), 12);
  EXPECT_EQ(bookings_outside_their_period(), 0);
  const auto rows = all_rows();
  EXPECT_EQ(rows.at("bookings"),
            (std::vector<std::string>{"1:2026/3", "2:2026/8", "3:2026/8", "4:2026/18", "5:2026/0", "6:2026/1"}));
  // A budget of a period goes to the month its period began in: August's
  // to month 8, the long period's to January, June 2027's to month 18.
  EXPECT_EQ(rows.at("budgets"), (std::vector<std::string>{"acme40000:18=10.00", "acme80000:1=-50.00",
                                                          "acme80000:8=-200.00", "beta80000:2=-5.00"}));
  // The revaluation names the period of its booking and its day.
  EXPECT_EQ(rows.at("revaluations"), (std::vector<std::string>{"2026/8:3"}));
  // Returns are keyed by the calendar month or quarter they were filed
  // for; the two whose days are no calendar month or quarter stay.
  EXPECT_EQ(rows.at("returns"), (std::vector<std::string>{"acme aug 2026 month 8", "acme jan-jul 2026 month 1",
                                                          "acme jan-sep 2026 quarter 1", "acme q4 2026 quarter 4",
                                                          "beta jul-sep 2026 quarter 1"}));
  // The month totals are keyed by the fiscal period that is the month.
  EXPECT_EQ(rows.at("margin"), (std::vector<std::string>{"acme 2026/14 150.00", "acme 2026/8 0", "beta 2026/2 0"}));

  // A second start changes nothing, also after a row was moved by hand.
  exec("UPDATE budgets SET month = 3 WHERE company_id = 'beta'");
  const auto before = all_rows();
  start();
  EXPECT_EQ(all_rows(), before);
}

TEST_F(SplitYear, BooksSplitByTheBuildBeforeGetTheirRevaluationBackAndKeepWhatCannotBeKnown) {
  migrate_before_split(*pool_);
  write_books();
  storage::run_scripts(*pool_, {{118, "118_monthly_periods.sql", kSplitOfTheBuildBefore}});
  ASSERT_EQ(text("SELECT period_number FROM transactions WHERE id = 3"), "8");
  ASSERT_EQ(text("SELECT period_number FROM fx_revaluations"), "2");
  start();
  for (const auto& message : new_messages()) EXPECT_EQ(message.find("FAILED"), std::string::npos) << message;

  EXPECT_EQ(bookings_outside_their_period(), 0);
  const auto rows = all_rows();
  // The revaluation's booking, placed by its date, tells its period.
  EXPECT_EQ(rows.at("revaluations"), (std::vector<std::string>{"2026/8:3"}));
  // A budget and a return name a period by its number alone: which days
  // they were made for is no longer known, so they are left as they were.
  EXPECT_EQ(rows.at("budgets"), (std::vector<std::string>{"acme40000:12=10.00", "acme80000:1=-50.00",
                                                          "acme80000:2=-200.00", "beta80000:2=-5.00"}));
  EXPECT_EQ(rows.at("returns"), (std::vector<std::string>{"acme aug 2026 month 2", "acme jan-jul 2026 month 1",
                                                          "acme jan-sep 2026 quarter 1", "acme q4 2026 quarter 2",
                                                          "beta jul-sep 2026 quarter 1"}));
  EXPECT_EQ(rows.at("margin"), (std::vector<std::string>{"acme 2026/14 150.00", "acme 2026/8 0", "beta 2026/2 0"}));
  const auto before = all_rows();
  start();
  EXPECT_EQ(all_rows(), before);
}

// Rows that meet on one key when a year is split: the budget that named a
// stored period of the old year keeps the month, the one that named none
// is set aside with it, whole; as is a margin row no month of the year is.
TEST_F(SplitYear, RowsThatMeetOnOneKeyAreKeptOrSetAsideNeverDropped) {
  migrate_before_split(*pool_);
  write_books();
  write_rows_that_meet();
  const auto budgets_before = count("SELECT COUNT(*) FROM budgets");
  const auto margin_before = count("SELECT COUNT(*) FROM margin_period_totals");
  start();
  for (const auto& message : new_messages()) EXPECT_EQ(message.find("FAILED"), std::string::npos) << message;

  EXPECT_EQ(column("SELECT month || '=' || amount || ' ' || note FROM budgets WHERE company_id = 'gamma' ORDER BY "
                   "account_id, month"),
            (std::vector<std::string>{"8=7.00 kopie", "8=-200.00 augustus", "9=-210.00 september",
                                      "12=-54.00 kopie"}));
  EXPECT_EQ(
      set_aside(*pool_),
      (std::vector<std::string>{
          R"(budgets gamma {"company_id":"gamma","fiscal_year":2026,"account_id":"80000","month":8,"amount":"-50.00",)"
          R"("note":"kopie"} kept {"company_id":"gamma","fiscal_year":2026,"account_id":"80000","month":8,)"
          R"("old_month":2,"amount":"-200.00","note":"augustus"})",
          R"(budgets gamma {"company_id":"gamma","fiscal_year":2026,"account_id":"80000","month":9,"amount":"-51.00",)"
          R"("note":"kopie"} kept {"company_id":"gamma","fiscal_year":2026,"account_id":"80000","month":9,)"
          R"("old_month":3,"amount":"-210.00","note":"september"})",
          R"(margin_period_totals gamma {"company_id":"gamma","fiscal_year":2026,"period_number":13,)"
          R"("total_purchases":"5.00","total_sales":"9.00","margin":"4.00","vat_on_margin":"0.69"} kept -)",
      }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM rows_set_aside WHERE json_extract(row_json, '$.updated_at') IS NULL AND "
                  "table_name = 'budgets'"),
            0);
  // Every row is in its table or set aside: none is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM budgets") + count("SELECT COUNT(*) FROM rows_set_aside WHERE table_name = "
                                                          "'budgets'"),
            budgets_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_period_totals") +
                count("SELECT COUNT(*) FROM rows_set_aside WHERE table_name = 'margin_period_totals'"),
            margin_before);
  EXPECT_EQ(text("SELECT group_concat(reason, ' | ') FROM rows_set_aside WHERE table_name = 'budgets'"),
            "its month named no period of the year before the year was split into months; a budget of one of its "
            "periods was moved onto that month | its month named no period of the year before the year was split "
            "into months; a budget of one of its periods was moved onto that month");
  // September 2026 is a whole stored period now: its margin row moves there.
  EXPECT_EQ(column("SELECT fiscal_year || '/' || period_number || ' ' || total_sales FROM margin_period_totals WHERE "
                   "company_id = 'gamma'"),
            (std::vector<std::string>{"2026/9 3.00"}));
  // The rows the other companies' books hold are as the split without a
  // meeting gives them.
  const auto rows = rows_of(*pool_);
  EXPECT_EQ(rows.at("bookings"),
            (std::vector<std::string>{"1:2026/3", "2:2026/8", "3:2026/8", "4:2026/18", "5:2026/0", "6:2026/1"}));

  const auto before = rows_of(*pool_);
  start();
  EXPECT_EQ(rows_of(*pool_), before);
}

namespace killed_start {

// Set in the child before its pool opens: the statement of the split at
// which the process dies, counted from the split's first.
int kill_at = 0;
int seen = -1;

std::string current;  // the text of the statement last counted

// Called as the database works: counts the statements of the split as they
// run, by the text of the statement busy at the time.
int on_progress(void* connection) {
  auto* db = static_cast<sqlite3*>(connection);
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr; stmt = sqlite3_next_stmt(db, stmt)) {
    if (sqlite3_stmt_busy(stmt) == 0) continue;
    const char* text = sqlite3_sql(stmt);
    if (text == nullptr || current == text) continue;
    if (seen < 0) {
      if (std::strstr(text, "CREATE TABLE IF NOT EXISTS rows_set_aside") == nullptr) continue;
      seen = 0;
    }
    current = text;
    if (++seen >= kill_at) ::_exit(9);  // as a kill: nothing is closed or rolled back
  }
  return 0;
}

int watch_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_progress_handler(db, 1, on_progress, db);
  return SQLITE_OK;
}

}  // namespace killed_start

// The first start of the new build is killed at statement after statement
// of the split; each next start finds nothing of it done, splits the year
// whole, and leaves the rows as a start that was never killed does, with
// what it set aside set aside once.
TEST_F(SplitYear, AFirstStartKilledDuringTheSplitLeavesNothingAndTheNextSplitsWhole) {
  migrate_before_split(*pool_);
  write_books();
  write_rows_that_meet();
  const auto copy_of_books = [&](const std::string& name) {
    const auto path = (dir_ / name).string();
    auto conn = pool_->acquire();
    SQLite::Statement q(conn.db(), "VACUUM INTO ?1");
    q.bind(1, path);
    q.exec();
    return path;
  };
  // The start that is never killed, on a copy, for the rows to compare.
  const std::string reference_path = copy_of_books("reference.db");
  std::map<std::string, std::vector<std::string>> reference;
  {
    auto pool = storage::Pool::connect("sqlite:" + reference_path);
    storage::migrate(*pool);
    reference = rows_of(*pool);
  }
  ASSERT_EQ(reference.at("record"), (std::vector<std::string>{"123"}));
  ASSERT_EQ(reference.at("set aside").size(), 3u);

  std::size_t statements = 0;
  for (const auto& script : storage::embedded_scripts()) {
    if (script.number == 123) statements = storage::split_sql_statements(script.text).size();
  }
  ASSERT_GT(statements, 20u);
  int killed = 0, runs = 0;
  for (int at = 1; at <= static_cast<int>(statements); at += 2, ++runs) {
    SCOPED_TRACE("killed at statement " + std::to_string(at));
    const std::string path = copy_of_books("killed-" + std::to_string(at) + ".db");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killed_start::kill_at = at;
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(killed_start::watch_connection));
      try {
        auto pool = storage::Pool::connect("sqlite:" + path);
        storage::migrate(*pool);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);  // the split ended before that statement
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 9 || code == 0) << code;
    if (code == 9) ++killed;
    auto pool = storage::Pool::connect("sqlite:" + path);
    if (code == 9) {
      // Nothing of the split stands.
      auto conn = pool->acquire();
      EXPECT_EQ(conn->execAndGet("SELECT COUNT(*) FROM schema_migrations WHERE number = 123").getInt64(), 0);
      EXPECT_EQ(conn->execAndGet("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'gamma'").getInt64(), 6);
    }
    storage::migrate(*pool);
    EXPECT_EQ(rows_of(*pool), reference);
  }
  EXPECT_EQ(killed, runs);  // each kill came inside the split
  new_log();  // the children's lines
}

}  // namespace
}  // namespace morvinta::schema_test
