#pragma once
// The records of the period routes ("/api/v1/periods"), declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "http/records/records.hpp"
#include "core/bookkeeping.hpp"

namespace morvinta::http::records {

// A period's status is written by its exact name.
template <>
struct EnumSpec<core::PeriodStatus> {
  static constexpr std::string_view name = "PeriodStatus";
  static constexpr EnumName<core::PeriodStatus> variants[] = {{core::PeriodStatus::Open, "Open"},
                                                              {core::PeriodStatus::Closed, "Closed"}};
};

// A fiscal period as the period list writes it; dates as "%Y-%m-%d".
template <>
struct RecordSpec<core::FiscalPeriod> {
  using P = core::FiscalPeriod;
  static constexpr std::string_view name = "FiscalPeriod";
  static constexpr auto fields =
      std::make_tuple(field("company_id", &P::company_id), field("fiscal_year", &P::fiscal_year),
                      field("period_number", &P::period_number), field("description", &P::description),
                      field("start_date", &P::start_date), field("end_date", &P::end_date),
                      field("status", &P::status));
};

}  // namespace morvinta::http::records

namespace morvinta::periods {
using namespace morvinta::http;

// The query string of the three period routes; the period is read by the
// close only.
struct PeriodsQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> year;
  std::optional<std::uint8_t> period;

  static constexpr std::string_view query_name = "PeriodsQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &PeriodsQuery::company_id),
                           records::field("year", &PeriodsQuery::year),
                           records::field("period", &PeriodsQuery::period));
  }
};

}  // namespace morvinta::periods
