#pragma once
// The records of the report lists mapped from their rows by name.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "http/records/records.hpp"

namespace morvinta::reports {

namespace rec = morvinta::http::records;

// A saved report of the list, without its definition. A description or
// owner that cannot be read gives null, a chart type "none", a pin false;
// the six other texts are read whatever their storage class, so they never
// end the list.
struct SavedReportRow {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string report_type;
  std::string visibility;
  std::optional<std::string> owner_user_id;
  std::string chart_type;
  bool pinned_dashboard = false;
  std::string created_at;
  std::string updated_at;

  static constexpr std::string_view record_name = "SavedReportRow";
  static constexpr auto record_fields() {
    using R = SavedReportRow;
    constexpr auto none = rec::on_read_failure(std::nullopt);
    return std::make_tuple(
        rec::field("id", &R::id), rec::field("name", &R::name), rec::field("description", &R::description, none),
        rec::field("report_type", &R::report_type), rec::field("visibility", &R::visibility),
        rec::field("owner_user_id", &R::owner_user_id, none),
        rec::field("chart_type", &R::chart_type, rec::on_read_failure("none")),
        rec::field("pinned_dashboard", &R::pinned_dashboard, rec::on_read_failure(false)),
        rec::field("created_at", &R::created_at), rec::field("updated_at", &R::updated_at));
  }
};

}  // namespace morvinta::reports
