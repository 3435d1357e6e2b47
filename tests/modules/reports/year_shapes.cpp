/*
 * Builds the books of one year shape through the HTTP routes and answers date questions about
 * them. The constructor posts the start month and the years, then read_periods copies the stored
 * periods into `periods`, which the lookups and bookings below read instead of working out dates
 * from the shape.
 */
#include "year_shapes.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

namespace morvinta::reports_test {

const char* shape_name(YearShape shape) {
  switch (shape) {
    case YearShape::JulyJune: return "July-June";
    case YearShape::FebruaryJanuary: return "February-January";
    case YearShape::Transitional: return "transitional";
    case YearShape::Calendar: break;
  }
  return "calendar";
}

ShapedBooks::ShapedBooks(YearShape s) : shape(s) {
  switch (shape) {
    case YearShape::Calendar:
      for (int y = 2025; y <= 2027; ++y) make_year(y);
      break;
    case YearShape::JulyJune:
      // The start month goes in before the years are made, since it decides the days a new year
      // covers.
      setting("fiscal_year_start_month", "7");
      make_year(2025);
      make_year(2026);
      break;
    case YearShape::FebruaryJanuary:
      setting("fiscal_year_start_month", "2");
      make_year(2025);
      make_year(2026);
      break;
    case YearShape::Transitional:
      // These two years are made before the setting changes, so they stay calendar years and 2027
      // has to bridge the gap to April.
      make_year(2025);
      make_year(2026);
      setting("fiscal_year_start_month", "4");
      make_year(2027);  // January 2027 to March 2028
      break;
  }
  read_periods();
}

void ShapedBooks::setting(const std::string& key, const std::string& value) {
  const auto r = api.client().post_json("/api/v1/settings?company_id=acme",
                                        {{"company_id", "acme"}, {"key", key}, {"value", value}}, as(admin));
  ASSERT_EQ(r.status, 200) << r.body;
}

void ShapedBooks::make_year(int year) {
  const auto r =
      api.client().request("POST", "/api/v1/periods?company_id=acme&year=" + std::to_string(year), "", as(clerk));
  ASSERT_EQ(r.status, 200) << r.body;
}

void ShapedBooks::read_periods() {
  periods.clear();
  auto lease = api.pool().acquire();
  // The order matters: years() and year_days() rely on it, as do first_day() and last_day().
  // Period 0, the opening, is left out.
  SQLite::Statement q(lease.db(),
                      "SELECT fiscal_year, period_number, start_date, end_date FROM fiscal_periods WHERE company_id = "
                      "'acme' AND period_number >= 1 ORDER BY fiscal_year, period_number");
  while (q.executeStep()) {
    periods.push_back({q.getColumn(0).getInt(), q.getColumn(1).getInt(), core::Date::parse(q.getColumn(2).getString()),
                       core::Date::parse(q.getColumn(3).getString())});
  }
}

std::optional<StoredPeriod> ShapedBooks::period_of(core::Date day) const {
  for (const auto& p : periods) {
    // Both ends count as inside. In the transitional books 2028-02-10 falls in period 14 of 2027.
    if (!(day < p.first) && !(p.last < day)) return p;
  }
  return std::nullopt;
}

std::vector<int> ShapedBooks::years() const {
  std::vector<int> out;
  for (const auto& p : periods) {
    // Comparing with the last entry is enough because the periods are sorted by year.
    if (out.empty() || out.back() != p.fiscal_year) out.push_back(p.fiscal_year);
  }
  return out;
}

std::pair<core::Date, core::Date> ShapedBooks::year_days(int year) const {
  std::optional<core::Date> first, last;
  for (const auto& p : periods) {
    if (p.fiscal_year != year) continue;
    if (!first) first = p.first;
    last = p.last;
  }
  return {*first, *last};
}

unsigned ShapedBooks::start_month() const {
  switch (shape) {
    case YearShape::JulyJune: return 7;
    case YearShape::FebruaryJanuary: return 2;
    case YearShape::Transitional: return 4;
    case YearShape::Calendar: break;
  }
  return 1;
}

std::int64_t ShapedBooks::book_on(core::Date day, const std::vector<Line>& lines, const std::string& journal) {
  // The year comes from the period, not the date: with July-June years 2026-02-10 is booked in
  // period 8 of 2025.
  const auto p = period_of(day);
  EXPECT_TRUE(p.has_value()) << day.to_string();
  return book("acme", p->fiscal_year, static_cast<std::uint8_t>(p->number), day, lines, journal);
}

std::int64_t ShapedBooks::opening(int year, const std::vector<Line>& lines) {
  // Period 0 is not in `periods`, so the date is the first day of period 1, such as 2026-07-01 for
  // July-June 2026.
  return book("acme", year, 0, year_days(year).first, lines, "MEMO");
}

core::Decimal text_decimal(const Json& v) { return core::Decimal::parse(v.get<std::string>()); }

}  // namespace morvinta::reports_test
