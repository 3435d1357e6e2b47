/*
 * Checks against a database how the fiscal periods of a year are generated, closed, counted and
 * listed, and how the start month setting is read. The setting is parsed to a month from 1 to 12,
 * and generation lays twelve calendar months from there, running into the next year when the start
 * is not January. Generation is repeatable: it fills gaps but leaves stored periods as they are.
 * The database tests change settings and rows with plain SQL between repository calls, so the
 * order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include "storage-sqlite/period_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::PeriodStatus;

TEST(FiscalYearStartMonth, ReadsAnUnsignedNumberAndClampsIt) {
  // A number out of range goes to the nearest month, while text that does not parse gives 1. One
  // leading plus is accepted, but a space, a minus or a trailing letter is not. 4000000000 still
  // fits 32 unsigned bits and becomes 12; 4294967296 is one past them and gives 1.
  const std::vector<std::pair<std::string, unsigned>> cases{
      {"1", 1},  {"7", 7},   {"12", 12},         {"0", 1},           {"13", 12},         {"99", 12},
      {"4000000000", 12},    {"+3", 3},          {"4294967296", 1},  {" 3", 1},          {"3 ", 1},
      {"-3", 1}, {"3a", 1},  {"", 1},            {"+", 1},           {"++3", 1},         {"007", 7},
  };
  for (const auto& [setting, month] : cases) EXPECT_EQ(storage::fiscal_year_start_month(setting), month) << setting;
}

class PeriodRepo : public BooksTest {
 protected:
  // Keeps the order of the repository's list, so a test can index the result by period number less
  // one.
  std::vector<std::string> periods(std::int32_t year) {
    std::vector<std::string> out;
    for (const auto& p : storage::list_fiscal_periods(pool(), "acme", year)) {
      out.push_back(std::to_string(p.period_number) + " " + p.start_date.to_string() + ".." + p.end_date.to_string());
    }
    return out;
  }
  void set_start_month(const std::string& value) {
    exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', 'fiscal_year_start_month', '" + value + "')");
  }
};

TEST_F(PeriodRepo, GeneratesTwelveMonthsFromTheStartMonth) {
  struct Case {
    std::optional<std::string> setting;
    std::int32_t year;
    std::vector<std::string> picks;  // periods 1, 2, 6, 7, 8 and 12
  };
  const std::vector<Case> cases{
      {{}, 2024,
       {"1 2024-01-01..2024-01-31", "2 2024-02-01..2024-02-29", "6 2024-06-01..2024-06-30", "7 2024-07-01..2024-07-31",
        "8 2024-08-01..2024-08-31", "12 2024-12-01..2024-12-31"}},
      {{}, 2023, {"1 2023-01-01..2023-01-31", "2 2023-02-01..2023-02-28", "6 2023-06-01..2023-06-30",
                  "7 2023-07-01..2023-07-31", "8 2023-08-01..2023-08-31", "12 2023-12-01..2023-12-31"}},
      {"7", 2024, {"1 2024-07-01..2024-07-31", "2 2024-08-01..2024-08-31", "6 2024-12-01..2024-12-31",
                   "7 2025-01-01..2025-01-31", "8 2025-02-01..2025-02-28", "12 2025-06-01..2025-06-30"}},
      {"12", 2024, {"1 2024-12-01..2024-12-31", "2 2025-01-01..2025-01-31", "6 2025-05-01..2025-05-31",
                    "7 2025-06-01..2025-06-30", "8 2025-07-01..2025-07-31", "12 2025-11-01..2025-11-30"}},
      {"garbage", 2024, {"1 2024-01-01..2024-01-31", "2 2024-02-01..2024-02-29", "6 2024-06-01..2024-06-30",
                         "7 2024-07-01..2024-07-31", "8 2024-08-01..2024-08-31", "12 2024-12-01..2024-12-31"}},
  };
  for (const auto& c : cases) {
    // Four cases share the year 2024, and generation keeps what is stored, so rows left from one
    // case would decide the next. The settings go too, as a case without one expects January.
    exec("DELETE FROM fiscal_periods");
    exec("DELETE FROM settings WHERE company_id = 'acme'");
    if (c.setting) set_start_month(*c.setting);
    storage::ensure_fiscal_periods(pool(), "acme", c.year);
    const auto all = periods(c.year);
    // Stops here on a short list, before index 11 is read below.
    ASSERT_EQ(all.size(), 12u);
    // With start month 7, periods 6 and 7 are December 2024 and January 2025, the step into the
    // next year; with 12 that step lies between periods 1 and 2.
    EXPECT_EQ((std::vector<std::string>{all[0], all[1], all[5], all[6], all[7], all[11]}), c.picks)
        << c.setting.value_or("(none)") << " " << c.year;
  }
  // Reads the rows of the last case, which must therefore be one for 2024.
  const auto p = storage::get_fiscal_period(pool(), "acme", 2024, 10);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->description, "Periode 10");
  EXPECT_EQ(p->status, PeriodStatus::Open);
}

TEST_F(PeriodRepo, GeneratingAgainOnlyAddsWhatIsMissing) {
  storage::ensure_fiscal_periods(pool(), "acme", 2024);
  storage::close_fiscal_period(pool(), "acme", 2024, 3);
  // The closed status and this description mark period 3, so a regenerated row would show up
  // below.
  exec("UPDATE fiscal_periods SET description = 'Maart' WHERE period_number = 3");
  exec("DELETE FROM fiscal_periods WHERE period_number = 11");
  // A changed setting does not move existing periods, nor add one outside
  // the year as stored: its period 11 would now be May 2025.
  set_start_month("7");
  storage::ensure_fiscal_periods(pool(), "acme", 2024);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme'"), 11);
  EXPECT_FALSE(storage::get_fiscal_period(pool(), "acme", 2024, 11));
  // The start month it was made by fills the gap it left.
  exec("UPDATE settings SET value = '1' WHERE company_id = 'acme' AND key = 'fiscal_year_start_month'");
  // With the start month back at 1, period 11 is November 2024, inside the stored year, and is
  // added.
  storage::ensure_fiscal_periods(pool(), "acme", 2024);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme'"), 12);
  const auto march = storage::get_fiscal_period(pool(), "acme", 2024, 3);
  EXPECT_EQ(march->status, PeriodStatus::Closed);
  EXPECT_EQ(march->description, "Maart");
  EXPECT_EQ(march->start_date.to_string(), "2024-03-01");
  EXPECT_EQ(storage::get_fiscal_period(pool(), "acme", 2024, 11)->start_date.to_string(), "2024-11-01");
}

TEST_F(PeriodRepo, AnUnknownCompanyFailsOnTheFirstPeriod) {
  const auto e = api_error([&] { storage::ensure_fiscal_periods(pool(), "nobody", 2024); });
  EXPECT_EQ(e.kind(), core::ApiErrorKind::Storage);
  EXPECT_NE(e.text().find("company_id does not reference an existing company"), std::string::npos);
  // The failure leaves no period behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods"), 0);
}

TEST_F(PeriodRepo, ClosingAndCounting) {
  EXPECT_EQ(storage::period_status_counts(pool(), "acme", 2024), (std::pair<std::int64_t, std::int64_t>{0, 0}));
  storage::close_fiscal_year(pool(), "acme", 2024);  // no periods: nothing happens
  EXPECT_EQ(storage::get_fiscal_period(pool(), "acme", 2024, 1), std::nullopt);

  storage::ensure_fiscal_periods(pool(), "acme", 2024);
  storage::ensure_fiscal_periods(pool(), "acme", 2023);
  storage::ensure_fiscal_periods(pool(), "other", 2024);
  // Period 3 is closed twice but counts once: 9 open and 3 closed.
  for (std::uint8_t p : {1, 2, 3, 3}) storage::close_fiscal_period(pool(), "acme", 2024, p);
  EXPECT_EQ(storage::period_status_counts(pool(), "acme", 2024), (std::pair<std::int64_t, std::int64_t>{9, 3}));
  storage::close_fiscal_year(pool(), "acme", 2023);
  // Counts over all years of the company: 3 in 2024 and 12 in 2023.
  EXPECT_EQ(storage::count_closed_periods(pool(), "acme"), 15);
  EXPECT_EQ(storage::count_closed_periods(pool(), "other"), 0);

  // Period 10 goes in before 2, and sorts before it as text, so only numeric ordering gives 2, 10.
  exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
       "VALUES ('acme', 2022, 10, 'x', '2022-10-01', '2022-10-31'), ('acme', 2022, 2, 'y', '2022-02-01', "
       "'2022-02-28')");
  std::vector<int> order;
  for (const auto& p : storage::list_fiscal_periods(pool(), "acme", 2022)) order.push_back(p.period_number);
  EXPECT_EQ(order, (std::vector<int>{2, 10}));
}

}  // namespace
}  // namespace morvinta::books_test
