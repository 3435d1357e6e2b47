#pragma once
// Company "acme" of ReportsWorld with fiscal years of one shape, made
// through the routes: calendar years, July–June, February–January, or two
// calendar years followed by the fifteen months to a new start in April.
// Bookings go straight into the books in the stored period that holds
// their date.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reports_world.hpp"

namespace morvinta::reports_test {

enum class YearShape { Calendar, JulyJune, FebruaryJanuary, Transitional };

const char* shape_name(YearShape shape);

struct StoredPeriod {
  int fiscal_year = 0;
  int number = 0;
  core::Date first, last;
};

struct ShapedBooks : ReportsWorld {
  explicit ShapedBooks(YearShape shape);

  YearShape shape;
  std::vector<StoredPeriod> periods;  // by year and number

  // The stored period holding `day`; none outside the books' years.
  std::optional<StoredPeriod> period_of(core::Date day) const;
  std::vector<int> years() const;
  core::Date first_day() const { return periods.front().first; }
  core::Date last_day() const { return periods.back().last; }
  std::pair<core::Date, core::Date> year_days(int year) const;
  // The year's start month as the company's setting has it at the end.
  unsigned start_month() const;

  // A booking of `lines` dated `day` in the period that holds it.
  std::int64_t book_on(core::Date day, const std::vector<Line>& lines, const std::string& journal = "MEMO");
  // A typed opening of `year` (period 0, its first day).
  std::int64_t opening(int year, const std::vector<Line>& lines);

  void setting(const std::string& key, const std::string& value);
  void make_year(int year);
  void read_periods();
};

// A JSON text holding a decimal.
core::Decimal text_decimal(const Json& v);

}  // namespace morvinta::reports_test
