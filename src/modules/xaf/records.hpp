/*
 * Gives the import route its two optional query parameters, through a table that pairs each
 * parameter's name with the member that receives it.
 */
#pragma once
// The query records of the audit-file routes ("/api/v1/xaf"), declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::xaf {

namespace rec = morvinta::http::records;

struct XafImportQuery {
  std::optional<std::string> company_id;
  // Left empty when the request does not give it; the import handler then uses "keep_existing".
  std::optional<std::string> opening_balance_mode;

  static constexpr std::string_view query_name = "XafImportQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &XafImportQuery::company_id),
                           rec::field("opening_balance_mode", &XafImportQuery::opening_balance_mode));
  }
};

using CompanyYearQuery = http::records::CompanyYearQuery;

}  // namespace morvinta::xaf
