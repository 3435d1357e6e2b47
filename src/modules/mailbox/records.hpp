#pragma once
// The records of the mailbox routes ("/api/v1/mailbox"), declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::mailbox {
namespace rec = morvinta::http::records;

using CompanyQuery = http::records::CompanyQuery;
// The message list; an absent status lists the pending messages.
using CompanyStatusQuery = http::records::CompanyStatusQuery;

struct PollNowBody {
  std::optional<std::string> company_id;
};

struct FilterBody {
  std::optional<std::string> company_id;
  std::string name;
  bool enabled = true;
  std::optional<std::string> sender_pattern;
  std::optional<std::string> subject_pattern;
  std::string require_attachment = "any";
  std::int64_t sort_order = 0;
};

}  // namespace morvinta::mailbox

namespace morvinta::http::records {

template <>
struct RecordSpec<mailbox::PollNowBody> {
  static constexpr std::string_view name = "PollNowBody";
  static constexpr auto fields = std::make_tuple(field("company_id", &mailbox::PollNowBody::company_id));
};

template <>
struct RecordSpec<mailbox::FilterBody> {
  using B = mailbox::FilterBody;
  static constexpr std::string_view name = "FilterBody";
  static constexpr auto fields = std::make_tuple(
      field("company_id", &B::company_id), field("name", &B::name), field("enabled", &B::enabled, defaults_to(true)),
      field("sender_pattern", &B::sender_pattern), field("subject_pattern", &B::subject_pattern),
      field("require_attachment", &B::require_attachment, defaults_to("any")),
      field("sort_order", &B::sort_order, defaults_to(std::int64_t{0})));
};

}  // namespace morvinta::http::records
