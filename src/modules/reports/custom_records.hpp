#pragma once
// The JSON forms of the report builder ("/api/v1/custom-reports"): the
// definition (its stored text is the same form, keys in declaration order),
// the request bodies and the query strings, declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/id_payload.hpp"
#include "http/records/records.hpp"
#include "modules/reports/custom_config.hpp"

namespace morvinta::http::records {

using namespace morvinta::reports;

template <>
struct RecordSpec<AccountRows> {
  static constexpr std::string_view name = "Account";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordSpec<AccountGroupRows> {
  static constexpr std::string_view name = "AccountGroup";
  static constexpr auto fields = std::make_tuple(field("level", &AccountGroupRows::level));
};
template <>
struct RecordSpec<DimensionRows> {
  static constexpr std::string_view name = "Dimension";
  static constexpr auto fields = std::make_tuple(field("dimension_id", &DimensionRows::dimension_id));
};
template <>
struct RecordSpec<JournalRows> {
  static constexpr std::string_view name = "Journal";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct TaggedSpec<RowSpec> {
  static constexpr std::string_view name = "RowSpec";
};

template <>
struct EnumSpec<Granularity> {
  static constexpr std::string_view name = "Granularity";
  static constexpr EnumName<Granularity> variants[] = {
      {Granularity::Month, "month"}, {Granularity::Quarter, "quarter"}, {Granularity::Year, "year"}};
};
template <>
struct RecordSpec<TotalColumns> {
  static constexpr std::string_view name = "Total";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordSpec<PeriodColumns> {
  static constexpr std::string_view name = "Period";
  static constexpr auto fields = std::make_tuple(field("granularity", &PeriodColumns::granularity));
};
template <>
struct RecordSpec<ComparisonColumns> {
  static constexpr std::string_view name = "Comparison";
  static constexpr auto fields = std::make_tuple(
      field("current_year", &ComparisonColumns::current_year), field("previous_year", &ComparisonColumns::previous_year),
      field("include_variance", &ComparisonColumns::include_variance, defaults_to(false)));
};
template <>
struct RecordSpec<PeriodComparisonColumns> {
  static constexpr std::string_view name = "PeriodComparison";
  static constexpr auto fields =
      std::make_tuple(field("granularity", &PeriodComparisonColumns::granularity),
                      field("current_year", &PeriodComparisonColumns::current_year),
                      field("previous_year", &PeriodComparisonColumns::previous_year),
                      field("include_variance", &PeriodComparisonColumns::include_variance, defaults_to(false)));
};
template <>
struct TaggedSpec<ColumnSpec> {
  static constexpr std::string_view name = "ColumnSpec";
};

template <>
struct RecordSpec<DateRange> {
  static constexpr std::string_view name = "DateRange";
  static constexpr auto fields = std::make_tuple(field("from", &DateRange::from), field("to", &DateRange::to));
};
template <>
struct RecordSpec<DimensionFilter> {
  static constexpr std::string_view name = "DimensionFilter";
  static constexpr auto fields = std::make_tuple(field("dimension_id", &DimensionFilter::dimension_id),
                                                 field("value_ids", &DimensionFilter::value_ids));
};
template <>
struct RecordSpec<ReportFilter> {
  static constexpr std::string_view name = "ReportFilter";
  static constexpr auto fields = std::make_tuple(
      field("account_range", &ReportFilter::account_range, defaults_to_none),
      field("account_ids", &ReportFilter::account_ids, defaults_to_none),
      field("journal_ids", &ReportFilter::journal_ids, defaults_to_none),
      field("date_range", &ReportFilter::date_range, defaults_to_none),
      field("relation_ids", &ReportFilter::relation_ids, defaults_to_none),
      field("dimension_filters", &ReportFilter::dimension_filters, defaults_to_empty));
};
template <>
struct RecordSpec<SortSpec> {
  static constexpr std::string_view name = "SortSpec";
  static constexpr auto fields = std::make_tuple(field("by", &SortSpec::by, defaults_to(SortKey::Label)),
                                                 field("direction", &SortSpec::direction, defaults_to(SortDirection::Asc)));
};
template <>
struct RecordSpec<InsightConfig> {
  static constexpr std::string_view name = "InsightConfig";
  static constexpr auto fields =
      std::make_tuple(field("enabled", &InsightConfig::enabled, defaults_to(false)),
                      field("percent_threshold", &InsightConfig::percent_threshold, defaults_to(20.0)),
                      field("amount_threshold", &InsightConfig::amount_threshold, defaults_to(100.0)),
                      field("top_n", &InsightConfig::top_n, defaults_to(std::uint32_t{5})));
};
template <>
struct RecordSpec<ReportConfig> {
  static constexpr std::string_view name = "ReportConfig";
  static constexpr auto fields =
      std::make_tuple(field("rows", &ReportConfig::rows), field("columns", &ReportConfig::columns),
                      field("measure", &ReportConfig::measure, defaults_to(Measure::DebitMinusCredit)),
                      field("filter", &ReportConfig::filter, defaults_to_empty),
                      field("sort", &ReportConfig::sort, defaults_to_empty),
                      field("insights", &ReportConfig::insights, defaults_to_empty));
};

}  // namespace morvinta::http::records

namespace morvinta::reports {

struct CreatePayload {
  std::optional<std::string> company_id;
  std::string name;
  std::optional<std::string> description;
  std::string report_type;
  std::string visibility;
  std::optional<std::string> owner_user_id;
  ReportConfig config;
  std::string chart_type;
  bool pinned_dashboard = false;

  static constexpr std::string_view record_name = "CreatePayload";
  static constexpr auto record_fields() {
    using P = CreatePayload;
    using namespace http::records;
    return std::make_tuple(field("company_id", &P::company_id, defaults_to_none), field("name", &P::name),
                           field("description", &P::description, defaults_to_none), field("report_type", &P::report_type, defaults_to("ledger")),
                           field("visibility", &P::visibility, defaults_to("private")),
                           field("owner_user_id", &P::owner_user_id, defaults_to_none), field("config", &P::config),
                           field("chart_type", &P::chart_type, defaults_to("none")),
                           field("pinned_dashboard", &P::pinned_dashboard, defaults_to(false)));
  }
};

struct UpdatePayload {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> name;
  // Null removes the stored description; absent keeps it.
  http::records::Tristate<std::string> description;
  std::optional<std::string> visibility;
  std::optional<ReportConfig> config;
  std::optional<std::string> chart_type;
  std::optional<bool> pinned_dashboard;

  static constexpr std::string_view record_name = "UpdatePayload";
  static constexpr auto record_fields() {
    using P = UpdatePayload;
    using namespace http::records;
    return std::make_tuple(
        field("id", &P::id), field("company_id", &P::company_id, defaults_to_none),
        field("name", &P::name, defaults_to_none), field("description", &P::description, defaults_to_none),
        field("visibility", &P::visibility, defaults_to_none), field("config", &P::config, defaults_to_none),
        field("chart_type", &P::chart_type, defaults_to_none),
        field("pinned_dashboard", &P::pinned_dashboard, defaults_to_none));
  }
};

using IdPayload = http::records::IdPayload;

struct RunPayload {
  std::optional<std::string> company_id;
  std::string id;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;

  static constexpr std::string_view record_name = "RunPayload";
  static constexpr auto record_fields() {
    using P = RunPayload;
    using namespace http::records;
    return std::make_tuple(field("company_id", &P::company_id, defaults_to_none), field("id", &P::id),
                           field("date_from", &P::date_from, defaults_to_none),
                           field("date_to", &P::date_to, defaults_to_none));
  }
};

struct PreviewPayload {
  std::optional<std::string> company_id;
  ReportConfig config;

  static constexpr std::string_view record_name = "PreviewPayload";
  static constexpr auto record_fields() {
    using namespace http::records;
    return std::make_tuple(field("company_id", &PreviewPayload::company_id, defaults_to_none),
                           field("config", &PreviewPayload::config));
  }
};

using CompanyQuery = http::records::CompanyQuery;
using CompanyIdQuery = http::records::CompanyIdQuery;

struct DashboardDataQuery {
  std::optional<std::string> company_id;
  std::string ids;

  static constexpr std::string_view query_name = "DashboardDataQuery";
  static constexpr auto query_fields() {
    using namespace http::records;
    return std::make_tuple(field("company_id", &DashboardDataQuery::company_id),
                           field("ids", &DashboardDataQuery::ids, defaults_to("")));
  }
};

}  // namespace morvinta::reports
