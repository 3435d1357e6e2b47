#pragma once
// The records of the year-end routes ("/api/v1/yearend"), declared once.
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::periods {
using namespace morvinta::http;

// The query string of the close and the reopen.
struct YearEndQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> result_account_id;
  std::optional<std::string> capital_account_id;
  bool skip_opening_balance = false;
  bool confirm_filed = false;

  static constexpr std::string_view query_name = "YearEndQuery";
  static constexpr auto query_fields() {
    using Q = YearEndQuery;
    return std::make_tuple(records::field("company_id", &Q::company_id),
                           records::field("result_account_id", &Q::result_account_id),
                           records::field("capital_account_id", &Q::capital_account_id),
                           records::field("skip_opening_balance", &Q::skip_opening_balance, records::defaults_to(false)),
                           records::field("confirm_filed", &Q::confirm_filed, records::defaults_to(false)));
  }
};

using CompanyQuery = http::records::CompanyQuery;

// Every field may be absent or null; the array form still needs all four.
struct ChecklistStepBody {
  std::optional<std::string> company_id;
  std::optional<bool> completed;
  std::optional<bool> marked_na;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "ChecklistStepBody";
  static constexpr auto record_fields() {
    using B = ChecklistStepBody;
    return std::make_tuple(records::field("company_id", &B::company_id), records::field("completed", &B::completed),
                           records::field("marked_na", &B::marked_na), records::field("notes", &B::notes));
  }
};

}  // namespace morvinta::periods
