// Books kept before every period covered at most one calendar month: a
// year whose first period took the months before it is split into one
// period per month at the upgrade's start, its bookings numbered by the
// month of their date; a year with a closed period is left as it was.
#include "schema_fixture.hpp"

namespace morvinta::schema_test {
namespace {

// A database of the release before: scripts up to 115.
void migrate_before_monthly_periods(storage::Pool& pool) {
  std::vector<storage::MigrationScript> early;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number <= 115) early.push_back(s);
  }
  storage::run_scripts(pool, early);
}

// The twelve periods of a year whose first period runs from `first` to
// the end of `first_end`'s month, the eleven others monthly after it.
std::string long_first_period(const std::string& year, const std::string& first, int first_months) {
  std::string sql = "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                    "end_date, status) VALUES ";
  for (int p = 1; p <= 12; ++p) {
    const std::string start = p == 1 ? "'" + first + "'"
                                     : "date('" + first + "', '+" + std::to_string(first_months + p - 2) + " months')";
    const std::string end = "date('" + first + "', '+" + std::to_string(p == 1 ? first_months : first_months + p - 1) +
                            " months', '-1 day')";
    sql += std::string(p == 1 ? "" : ", ") + "('acme', " + year + ", " + std::to_string(p) + ", 'Periode " +
           std::to_string(p) + "', " + start + ", " + end + ", 'Open')";
  }
  return sql;
}

TEST_F(SchemaTest, AYearsLongPeriodsAreSplitIntoMonthsWithTheirBookings) {
  migrate_before_monthly_periods(*pool_);
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  // 2026 a calendar year; 2027 from January, its first period to April,
  // the year to March 2028; 2029 the same shape with a closed period.
  exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
       "SELECT 'acme', 2026, value, 'Periode ' || value, date('2026-01-01', '+' || (value - 1) || ' months'), "
       "date('2026-01-01', '+' || value || ' months', '-1 day') FROM json_each('[1,2,3,4,5,6,7,8,9,10,11,12]')");
  exec(long_first_period("2027", "2027-01-01", 4));
  exec(long_first_period("2029", "2029-01-01", 4));
  exec("UPDATE fiscal_periods SET status = 'Closed' WHERE fiscal_year = 2029 AND period_number = 3");
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) VALUES "
       "('acme', 1, 'MEMO', 'feb', 1, 2027, '2027-02-10'), ('acme', 2, 'MEMO', 'apr', 1, 2027, '2027-04-20'), "
       "('acme', 3, 'MEMO', 'mei', 2, 2027, '2027-05-05'), ('acme', 4, 'MEMO', 'mrt', 12, 2027, '2028-03-31'), "
       "('acme', 5, 'MEMO', 'buiten', 3, 2027, '2030-01-01'), ('acme', 6, 'BEGIN', 'opening', 0, 2027, '2027-01-01'), "
       "('acme', 7, 'MEMO', 'anders', 2, 2027, '2027-02-03'), ('acme', 8, 'MEMO', '2026', 5, 2026, '2026-05-05'), "
       "('acme', 9, 'MEMO', '2029', 1, 2029, '2029-03-03')");
  const std::string kept_2026 = column("SELECT period_number || start_date || end_date || status FROM fiscal_periods "
                                       "WHERE fiscal_year = 2026 ORDER BY period_number")[0];

  start();
  const auto periods = column("SELECT period_number || ' ' || start_date || ' ' || end_date || ' ' || description "
                              "FROM fiscal_periods WHERE fiscal_year = 2027 ORDER BY period_number");
  ASSERT_EQ(periods.size(), 15u);
  EXPECT_EQ(periods[0], "1 2027-01-01 2027-01-31 Periode 1");
  EXPECT_EQ(periods[3], "4 2027-04-01 2027-04-30 Periode 4");
  EXPECT_EQ(periods[4], "5 2027-05-01 2027-05-31 Periode 5");
  EXPECT_EQ(periods[13], "14 2028-02-01 2028-02-29 Periode 14");
  EXPECT_EQ(periods[14], "15 2028-03-01 2028-03-31 Periode 15");
  // Each booking in the month of its date; one dated outside the year in
  // the month its period began; the opening stays in period 0.
  EXPECT_EQ(column("SELECT id || ':' || period_number FROM transactions ORDER BY id"),
            (std::vector<std::string>{"1:2", "2:4", "3:5", "4:15", "5:6", "6:0", "7:2", "8:5", "9:1"}));
  EXPECT_EQ(column("SELECT period_number || start_date || end_date || status FROM fiscal_periods "
                   "WHERE fiscal_year = 2026 ORDER BY period_number")[0],
            kept_2026);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2026"), 12);
  // The year with a closed period keeps its periods.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2029"), 12);
  EXPECT_EQ(column("SELECT end_date FROM fiscal_periods WHERE fiscal_year = 2029 AND period_number = 1")[0],
            "2029-04-30");
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE period_number < 1"), 0);

  // A later start changes nothing, also after the periods were changed by hand.
  exec("UPDATE fiscal_periods SET end_date = '2027-02-28' WHERE fiscal_year = 2027 AND period_number = 1");
  const std::string before = column("SELECT group_concat(fiscal_year || ':' || period_number || ':' || end_date) "
                                    "FROM fiscal_periods")[0];
  start();
  EXPECT_EQ(column("SELECT group_concat(fiscal_year || ':' || period_number || ':' || end_date) FROM fiscal_periods")[0],
            before);
}

}  // namespace
}  // namespace morvinta::schema_test
