/*
 * Holds one row of a template query in typed fields and ties each column name to its member
 * through record_fields(). The list handler maps its statement to BookingTemplateRow, the relation
 * look-up maps to BookingTemplateBriefRow, and both hand the records to row_rec to become JSON.
 * Because the link runs by name, a change to a field, its entry in record_fields() and the SELECT
 * list of the handler belong together.
 */
#pragma once
// The records of the booking template lists, mapped from their rows by
// name. The stored lines are returned parsed; text that does not parse
// lists as null.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "http/records/records.hpp"
#include "http/records/rows.hpp"

namespace morvinta::templates {

namespace row_rec = morvinta::http::records;

struct BookingTemplateRow {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string journal_id;
  nlohmann::ordered_json lines;
  std::optional<std::string> last_used;
  std::optional<std::string> relation_id;
  // Compared by SQL equality with the IBAN asked for; the handler does not reshape either side
  // first.
  std::optional<std::string> match_iban;
  // A part of a name, searched without regard to case. Null or empty text keeps the template out
  // of the name search.
  std::optional<std::string> match_name_contains;
  bool is_recurring = false;
  std::optional<std::string> recurrence_interval;
  std::optional<std::int32_t> recurring_day;
  std::optional<std::string> next_run_date;
  std::optional<std::string> last_run_date;

  static constexpr std::string_view record_name = "BookingTemplateRow";
  static constexpr auto record_fields() {
    using R = BookingTemplateRow;
    return std::make_tuple(
        row_rec::field("id", &R::id), row_rec::field("name", &R::name),
        row_rec::field("description", &R::description), row_rec::field("journal_id", &R::journal_id),
        row_rec::field("lines", &R::lines), row_rec::field("last_used", &R::last_used),
        row_rec::field("relation_id", &R::relation_id), row_rec::field("match_iban", &R::match_iban),
        row_rec::field("match_name_contains", &R::match_name_contains),
        row_rec::field("is_recurring", &R::is_recurring),
        row_rec::field("recurrence_interval", &R::recurrence_interval),
        row_rec::field("recurring_day", &R::recurring_day), row_rec::field("next_run_date", &R::next_run_date),
        row_rec::field("last_run_date", &R::last_run_date));
  }
};

// The short form of a template linked to a relation.
struct BookingTemplateBriefRow {
  std::string id;
  std::string name;
  std::string journal_id;
  nlohmann::ordered_json lines;

  static constexpr std::string_view record_name = "BookingTemplateBriefRow";
  // relation_id is left out here, as the look-up that uses this record already selects on one
  // relation.
  static constexpr auto record_fields() {
    using R = BookingTemplateBriefRow;
    return std::make_tuple(row_rec::field("id", &R::id), row_rec::field("name", &R::name),
                           row_rec::field("journal_id", &R::journal_id), row_rec::field("lines", &R::lines));
  }
};

}  // namespace morvinta::templates
