#pragma once
// The records of the period routes ("/api/v1/periods"), declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "http/records/records.hpp"
#include "core/bookkeeping.hpp"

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

// {"company_id", "fiscal_year", "period_number", "description",
// "start_date", "end_date", "status"}.
inline nlohmann::ordered_json fiscal_period_json(const core::FiscalPeriod& p) {
  nlohmann::ordered_json out;
  out["company_id"] = p.company_id;
  out["fiscal_year"] = p.fiscal_year;
  out["period_number"] = p.period_number;
  out["description"] = p.description;
  out["start_date"] = p.start_date.to_string();
  out["end_date"] = p.end_date.to_string();
  out["status"] = std::string(core::to_text(p.status));
  return out;
}

}  // namespace morvinta::periods
