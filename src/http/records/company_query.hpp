#pragma once
// The query of the routes that name nothing but the company they act in.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "http/records/field.hpp"

namespace morvinta::http::records {

struct CompanyQuery {
  std::optional<std::string> company_id;

  static constexpr std::string_view query_name = "CompanyQuery";
  static constexpr auto query_fields() { return std::make_tuple(field("company_id", &CompanyQuery::company_id)); }
};

}  // namespace morvinta::http::records
