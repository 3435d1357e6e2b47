#pragma once
// The body of the delete routes that take only an id (approval rules,
// analysis dimensions and values, groups, saved reports): one record, so
// every one of them reads and refuses alike.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "http/records/field.hpp"

namespace morvinta::http::records {

struct IdPayload {
  std::string id;
  std::optional<std::string> company_id;

  static constexpr std::string_view record_name = "IdPayload";
  static constexpr auto record_fields() {
    return std::make_tuple(field("id", &IdPayload::id), field("company_id", &IdPayload::company_id, defaults_to_none));
  }
};

}  // namespace morvinta::http::records
