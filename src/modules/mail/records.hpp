#pragma once
// The request bodies of the mail routes under "/api/v1/email", declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/records.hpp"

namespace morvinta::mail {

// POST "/send-weekly-summary": both may be absent or null, so {} is a body.
struct SendWeeklySummaryBody {
  std::optional<std::string> company_id;
  std::optional<std::string> to;

  static constexpr std::string_view record_name = "SendWeeklySummaryBody";
  static constexpr auto record_fields() {
    return std::make_tuple(http::records::field("company_id", &SendWeeklySummaryBody::company_id),
                           http::records::field("to", &SendWeeklySummaryBody::to));
  }
};

// POST "/send-monthly-pl": `month` is the fiscal period number, 1 to 12.
struct SendMonthlyPlBody {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  std::uint8_t month = 0;
  std::optional<std::string> to;

  static constexpr std::string_view record_name = "SendMonthlyPlBody";
  static constexpr auto record_fields() {
    using B = SendMonthlyPlBody;
    return std::make_tuple(http::records::field("company_id", &B::company_id), http::records::field("year", &B::year),
                           http::records::field("month", &B::month), http::records::field("to", &B::to));
  }
};

}  // namespace morvinta::mail
