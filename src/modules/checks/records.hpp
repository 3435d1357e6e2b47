/*
 * Describes the input of the search and dismissal routes as plain structs, each with a constexpr
 * tuple that ties a request name to a member. The handlers get them filled through ctx.query and
 * ctx.body.
 */
#pragma once
// The request records of the anomaly, action-item, recap and search routes.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::checks {

namespace rec = morvinta::http::records;

using CompanyQuery = http::records::CompanyQuery;

struct SearchQuery {
  std::string q;
  std::optional<std::string> company_id;
  static constexpr std::string_view query_name = "SearchQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("q", &SearchQuery::q), rec::field("company_id", &SearchQuery::company_id));
  }
};

struct DismissBody {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
  // Any text fits here; dismiss_anomaly checks it against its list of types.
  std::string anomaly_type;
  static constexpr std::string_view record_name = "DismissBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &DismissBody::company_id),
                           rec::field("transaction_id", &DismissBody::transaction_id),
                           rec::field("anomaly_type", &DismissBody::anomaly_type));
  }
};

}  // namespace morvinta::checks
