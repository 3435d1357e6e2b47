#pragma once
// Every piece of SQL the report builder reads with, in one place: the
// pieces a definition chooses (rows, measure, filter), the two readings of
// the lines built from them, and the few look-ups beside them (the chart,
// the bookings dated after their own year). Each text is fixed or
// made of validated years and days; every other value is bound, in the
// order the statement names it.
// REQUIRES: the lease is inside the caller's read transaction.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "modules/reports/custom_config.hpp"
#include "modules/reports/custom_columns.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

// A statement with its values, bound in the order given.
struct BoundSql {
  std::string sql;
  std::vector<std::string> values;
};
// The statement prepared (from the lease's cache) with its values bound.
void prepare(storage::CachedQuery& q, const BoundSql& statement);

// What a definition puts into every reading of its lines: the row's code
// and label (and the join that gives them), the line's measure in integer
// cents, and the filter's conditions, those on the line's account apart
// from the others (a carried result lands on the capital account whatever
// account its line is on).
struct LineSql {
  std::string row_join;                  // empty, or the join with one bound value at most
  std::optional<std::string> row_bound;  // that value
  std::string row_code, row_label;
  bool by_account = false;  // rows are the line's accounts: their labels come from the chart
  std::string cents;        // the line's measure in integer cents
  std::string account_where, line_where;  // each condition led by " AND "
  std::vector<std::string> account_values, line_values;
  bool names_accounts = false;  // the filter names accounts (a range or a list)
  bool names_lines = false;     // ... or relations: lines an index of lines finds
};
LineSql line_sql(const ReportConfig& config);

// The one reading of the lines (builder_reading.hpp): per line its row
// (unless by account), its account, its booking's year, period and date,
// the booking's id where `with_booking_id`, and its cents. Of the posted
// bookings the filter lets through (the year-end closes left out), those
// of which one of the conditions on `t` could hold: dated in the range, or
// one of `booked`.
BoundSql one_reading_sql(const LineSql& line, const std::string& company, const ReportDateRange& range,
                         const std::vector<std::string>& booked, bool with_booking_id);
// The bookings of a balance year's lines dated up to `last_day`, as a
// condition on `t`.
std::string balance_year_sql(std::int32_t year, std::optional<std::int32_t> opening, const std::string& last_day);
// The bookings of the years a year carries: before `year`, from `since`.
std::string carried_years_sql(std::int32_t year, std::optional<std::int32_t> since);

// The profit-and-loss lines of the bookings `years` names that the filter's
// conditions on other than accounts let through, summed onto one row
// (`one_row`) or their own, as a CentSums reading of one sum.
BoundSql carried_lines_sql(const LineSql& line, const std::string& company, const std::string& years, bool one_row);

// The posted bookings dated after the last day of their own fiscal year,
// ascending.
std::vector<std::int64_t> bookings_dated_after_their_year(storage::Lease& lease, const std::string& company);

// The kind of a line's account as the chart gives it; Missing for an id the
// chart lacks.
enum class AccountKind { Balance, ProfitLoss, Other, Missing };
struct ChartAccount {
  AccountKind kind;
  std::string label;  // the row label of its lines: COALESCE(description, id) as text
};
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Chart = std::unordered_map<std::string, ChartAccount, TextHash, std::equal_to<>>;
// The company's chart by account id (text ids only: no line's text id
// joins another).
Chart read_chart(storage::Lease& lease, const std::string& company);
// An account's description, else its id.
std::string account_label(storage::Lease& lease, const std::string& company, const std::string& account);

}  // namespace morvinta::reports
