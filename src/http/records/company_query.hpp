#pragma once
// Queries shared by the routes of many modules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "http/records/field.hpp"

namespace morvinta::http::records {

// The query of the routes that name nothing but the company they act in.
struct CompanyQuery {
  std::optional<std::string> company_id;

  static constexpr std::string_view query_name = "CompanyQuery";
  static constexpr auto query_fields() { return std::make_tuple(field("company_id", &CompanyQuery::company_id)); }
};

// The query of the routes that act on one fiscal year of a company.
struct CompanyFiscalYearQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;

  static constexpr std::string_view query_name = "CompanyFiscalYearQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(field("company_id", &CompanyFiscalYearQuery::company_id),
                           field("fiscal_year", &CompanyFiscalYearQuery::fiscal_year));
  }
};

}  // namespace morvinta::http::records
