/*
 * Describes query strings as plain structs, each pairing its optional members with a static tuple
 * that ties a parameter's name to the member it fills. The structs check nothing beyond the
 * member's type: dates and kinds stay text, and ranges are left to the code that uses them. For
 * ReportQuery, read_asked_dates in report_range.cpp turns the date texts into days.
 */
#pragma once
// The query records of the standard report routes ("/api/v1/reports"),
// declared once. Every field is optional; the reports settle the defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::reports {

// The three dates are kept as text so that a bad one can be refused with its field name and value.
// An empty text counts as absent there, while "2024-02-30" is refused.
struct ReportQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::string> date;
  std::optional<std::string> from;
  std::optional<std::string> to;

  static constexpr std::string_view query_name = "ReportQuery";
  // A member missing from this tuple has no parameter name tied to it, so a new field must be
  // added in both places.
  static constexpr auto query_fields() {
    using Q = ReportQuery;
    using http::records::field;
    return std::make_tuple(field("company_id", &Q::company_id), field("fiscal_year", &Q::fiscal_year),
                           field("date", &Q::date), field("from", &Q::from), field("to", &Q::to));
  }
};

// Either year may be absent on its own, and nothing here requires year1 to come before year2.
struct ComparisonQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> year1;
  std::optional<std::int32_t> year2;

  static constexpr std::string_view query_name = "ComparisonQuery";
  static constexpr auto query_fields() {
    using Q = ComparisonQuery;
    using http::records::field;
    return std::make_tuple(field("company_id", &Q::company_id), field("year1", &Q::year1), field("year2", &Q::year2));
  }
};

struct AgingQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  // Free text: the record rules out no value.
  std::optional<std::string> type;

  static constexpr std::string_view query_name = "AgingQuery";
  static constexpr auto query_fields() {
    using Q = AgingQuery;
    using http::records::field;
    return std::make_tuple(field("company_id", &Q::company_id), field("fiscal_year", &Q::fiscal_year),
                           field("type", &Q::type));
  }
};

struct FiscalYearKindQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::string> kind;

  static constexpr std::string_view query_name = "FiscalYearKindQuery";
  static constexpr auto query_fields() {
    using Q = FiscalYearKindQuery;
    using http::records::field;
    return std::make_tuple(field("company_id", &Q::company_id), field("fiscal_year", &Q::fiscal_year),
                           field("kind", &Q::kind));
  }
};

// The liquidity trend and the missing bookings: the year is optional.
using CompanyFiscalYearQuery = http::records::CompanyFiscalYearQuery;

// The types are wider than what liquidity_forecast accepts: `weeks` can hold 0 or 60 although the
// forecast requires 1..52, and `payment_days` can be negative. Both must be settled before that
// call.
struct CashForecastQuery {
  std::optional<std::string> company_id;
  std::optional<std::uint32_t> weeks;
  std::optional<std::int64_t> payment_days;

  static constexpr std::string_view query_name = "CashForecastQuery";
  static constexpr auto query_fields() {
    using Q = CashForecastQuery;
    using http::records::field;
    return std::make_tuple(field("company_id", &Q::company_id), field("weeks", &Q::weeks),
                           field("payment_days", &Q::payment_days));
  }
};

}  // namespace morvinta::reports
