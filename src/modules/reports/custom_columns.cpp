/*
 * Turns a definition's column choice into a date range and a list of report columns. The range is
 * resolved first, since period columns are cut from it, while comparison columns come from their
 * two years alone. Data columns get their SQL condition and their first and last day from the same
 * helpers, so a date tested in SQL and one tested in memory fall in the same column. Variance
 * columns hold only the positions of the two columns they compare.
 */
#include "modules/reports/custom_columns.hpp"

#include <array>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/api_error.hpp"

namespace morvinta::reports {

namespace {

// The sign is written apart from the padding, so -5 becomes "-0005" where a plain width of four
// would count the sign. Widening before the negation keeps the lowest 32-bit year from
// overflowing.
std::string year_text(std::int32_t year) { return year < 0 ? fmt::format("-{:04}", -static_cast<std::int64_t>(year)) : fmt::format("{:04}", year); }

std::string first_day_of(std::int32_t year, unsigned month) { return fmt::format("{}-{:02}-01", year_text(year), month); }

std::string last_day_of(std::int32_t year, unsigned month) {
  return fmt::format("{}-{:02}-{:02}", year_text(year), month, core::days_in_month(year, month));
}

// Both ends are inclusive: 2024 with months 4 and 6 gives t.date >= '2024-04-01' AND t.date <=
// '2024-06-30'. Only numbers formatted here enter the quotes, so nothing needs escaping or
// binding.
std::string period_condition(std::int32_t year, unsigned first_month, unsigned last_month) {
  return "t.date >= '" + first_day_of(year, first_month) + "' AND t.date <= '" + last_day_of(year, last_month) + "'";
}

std::string year_condition(std::int32_t year) { return period_condition(year, 1, 12); }

// The last day goes before the first, following the member order of ColumnCondition; both are
// strings, so a swap would still compile.
ColumnCondition column_of(std::int32_t year, unsigned first_month, unsigned last_month) {
  return {period_condition(year, first_month, last_month), last_day_of(year, last_month),
          first_day_of(year, first_month)};
}

// Exactly kMaxPeriodColumns columns still pass; one more throws.
void count_check(std::size_t columns) {
  if (columns > kMaxPeriodColumns) throw core::ApiError::validation("error.report.too_many_columns");
}

}  // namespace

ComparisonPeriod month_comparison_period(unsigned month, std::int32_t current_year, std::int32_t previous_year) {
  return {core::short_month_labels(month, month).front(), period_condition(current_year, month, month),
          period_condition(previous_year, month, month), last_day_of(current_year, month),
          last_day_of(previous_year, month), first_day_of(current_year, month), first_day_of(previous_year, month)};
}

// Quarter q runs from month 3q - 2 to month 3q, so quarter 2 covers April to June. The caller
// keeps q within 1 to 4.
ComparisonPeriod quarter_comparison_period(unsigned quarter, std::int32_t current_year, std::int32_t previous_year) {
  return {"Q" + std::to_string(quarter), period_condition(current_year, 3 * quarter - 2, 3 * quarter),
          period_condition(previous_year, 3 * quarter - 2, 3 * quarter), last_day_of(current_year, 3 * quarter),
          last_day_of(previous_year, 3 * quarter), first_day_of(current_year, 3 * quarter - 2),
          first_day_of(previous_year, 3 * quarter - 2)};
}

ReportDateRange resolve_report_date_range(const ReportConfig& config, core::Date utc_today) {
  // Takes the years in either order and covers those between them too: 2023 against 2021 gives
  // 2021-01-01 to 2023-12-31.
  const auto whole_years = [](std::int32_t a, std::int32_t b) {
    return ReportDateRange{year_text(std::min(a, b)) + "-01-01", year_text(std::max(a, b)) + "-12-31"};
  };
  if (const auto* c = std::get_if<ComparisonColumns>(&config.columns.value)) {
    return whole_years(c->current_year, c->previous_year);
  }
  if (const auto* c = std::get_if<PeriodComparisonColumns>(&config.columns.value)) {
    return whole_years(c->current_year, c->previous_year);
  }
  // Reached only when the columns are no comparison, so a comparison overrides the filter's own
  // range. The texts are passed on unparsed.
  if (config.filter.date_range) return {config.filter.date_range->from, config.filter.date_range->to};
  return whole_years(utc_today.year(), utc_today.year());
}

std::vector<ReportColumn> build_report_columns(const ColumnSpec& spec, const ReportDateRange& range,
                                               core::Date utc_today) {
  std::vector<ReportColumn> out;
  if (std::holds_alternative<TotalColumns>(spec.value)) {
    // With both days empty the column holds every date, and its balance is read at the end of the
    // range.
    out.push_back({"Totaal", ColumnCondition{"1=1", "", ""}});
  } else if (const auto* p = std::get_if<PeriodColumns>(&spec.value)) {
    // A bound that does not parse falls back to the start, or below to the end, of the current UTC
    // year; the range itself is left as it was.
    const core::Date from = core::Date::try_parse_strict(range.from)
                                .value_or(*core::Date::from_ymd(utc_today.year(), 1, 1));
    const core::Date to = core::Date::try_parse_strict(range.to)
                              .value_or(*core::Date::from_ymd(utc_today.year(), 12, 31));
    // Counted first, so that a long range is refused before anything is built.
    const std::int64_t months = (static_cast<std::int64_t>(to.year()) - from.year()) * 12 + to.month() - from.month();
    if (p->granularity == Granularity::Year) {
      const std::int64_t years = static_cast<std::int64_t>(to.year()) - from.year() + 1;
      // A reversed range gives a count of zero or less, which skips the check and builds no
      // columns. Cast to an unsigned size, a negative count would look enormous and be refused.
      if (years > 0) count_check(static_cast<std::size_t>(years));
      // Columns cover whole periods even where the range starts or ends inside one.
      for (std::int32_t y = from.year(); y <= to.year(); ++y) out.push_back({year_text(y), column_of(y, 1, 12)});
    } else if (p->granularity == Granularity::Quarter) {
      // Numbers the quarters consecutively, so that a range can cross a year by counting on: May
      // 2024 is 2024 * 4 + 1 = 8097, and the loop turns 8097 back into year 2024, quarter 2.
      const auto q = [](const core::Date& d) { return static_cast<std::int64_t>(d.year()) * 4 + (d.month() - 1) / 3; };
      if (q(to) >= q(from)) count_check(static_cast<std::size_t>(q(to) - q(from) + 1));
      for (std::int64_t i = q(from); i <= q(to); ++i) {
        const auto year = static_cast<std::int32_t>(i / 4);
        const auto quarter = static_cast<unsigned>(i % 4 + 1);
        out.push_back({fmt::format("Q{} {}", quarter, year_text(year)),
                       column_of(year, 3 * quarter - 2, 3 * quarter)});
      }
    } else {
      // The difference in months is one less than the number of columns: November 2023 to February
      // 2024 gives 12 + 2 - 11 = 3, so four columns.
      if (months >= 0) count_check(static_cast<std::size_t>(months + 1));
      for (std::int64_t i = 0; i <= months; ++i) {
        // Counting from the first of the month keeps a start on the 31st from meeting a month
        // without that day.
        const core::Date month = from.first_of_month().add_months(i);
        const std::string label = core::short_month_labels(month.month(), month.month()).front();
        out.push_back({fmt::format("{}-{}", label, year_text(month.year())),
                       column_of(month.year(), month.month(), month.month())});
      }
    }
  } else if (const auto* c = std::get_if<ComparisonColumns>(&spec.value)) {
    out.push_back({std::to_string(c->current_year), column_of(c->current_year, 1, 12)});
    out.push_back({std::to_string(c->previous_year), column_of(c->previous_year, 1, 12)});
    if (c->include_variance) {
      // 0 and 1 are the positions of the two year columns just added, current before previous.
      out.push_back({"Δ", ColumnDelta{0, 1}});
      out.push_back({"%", ColumnPercent{0, 1}});
    }
  } else if (const auto* pc = std::get_if<PeriodComparisonColumns>(&spec.value)) {
    std::vector<ComparisonPeriod> periods;
    if (pc->granularity == Granularity::Month) {
      for (unsigned m = 1; m <= 12; ++m) periods.push_back(month_comparison_period(m, pc->current_year, pc->previous_year));
    } else if (pc->granularity == Granularity::Quarter) {
      for (unsigned q = 1; q <= 4; ++q) periods.push_back(quarter_comparison_period(q, pc->current_year, pc->previous_year));
    } else {
      periods.push_back({"Jaar", year_condition(pc->current_year), year_condition(pc->previous_year),
                         last_day_of(pc->current_year, 12), last_day_of(pc->previous_year, 12),
                         first_day_of(pc->current_year, 1), first_day_of(pc->previous_year, 1)});
    }
    for (const auto& period : periods) {
      // Taken before the pushes, so k is this period's current column and k + 1 its previous one.
      // With variance each period adds four columns: the second has its data at 4 and 5 and its
      // variances at 6 and 7.
      const std::size_t k = out.size();
      out.push_back({period.label + "-" + year_text(pc->current_year),
                     ColumnCondition{period.current_condition, period.current_last_day, period.current_first_day}});
      out.push_back({period.label + "-" + year_text(pc->previous_year),
                     ColumnCondition{period.previous_condition, period.previous_last_day, period.previous_first_day}});
      if (pc->include_variance) {
        out.push_back({"Δ-" + period.label, ColumnDelta{k, k + 1}});
        out.push_back({"%-" + period.label, ColumnPercent{k, k + 1}});
      }
    }
  }
  return out;
}

}  // namespace morvinta::reports
