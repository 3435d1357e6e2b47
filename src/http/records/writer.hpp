#pragma once
// The record writer: the JSON form of any declared type, from the same field
// tables that the readers use.
// - a record is an object whose keys are its fields in declaration order;
// - an absent optional value is null with its key present, unless the field
//   says omit_when_none; a Tristate that was not given is left out;
// - a decimal is a JSON string with its own scale ("12.50"), a date a
//   "%Y-%m-%d" string, an enumeration its variant text;
// - a tagged record is an object whose first key is "type", then every field
//   of its variant in declaration order.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/records/field.hpp"
#include "http/records/reader.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::http::records {

using Json = nlohmann::ordered_json;

template <class T>
Json to_json_value(const T& value);

// The object of a record by the given field table.
template <class Spec, class T>
Json fields_to_json(const T& record) {
  Json out = Json::object();
  for_each_field_of<Spec>([&](const auto& f, std::size_t) {
    const auto& member = record.*(f.member);
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (is_tristate_v<M>) {
      if (!member.given) return;
    } else if constexpr (is_optional_v<M>) {
      if (!member && f.omit_when_none) return;
    }
    out[std::string(f.name)] = to_json_value(member);
  });
  return out;
}

template <Record T>
Json record_to_json(const T& record) {
  return fields_to_json<RecordSpec<T>>(record);
}

template <class T>
Json to_json_value(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return Json(std::string(value));
  } else if constexpr (std::is_same_v<T, core::Decimal> || std::is_same_v<T, core::Date>) {
    return Json(value.to_string());
  } else if constexpr (is_optional_v<T>) {
    return value ? to_json_value(*value) : Json(nullptr);
  } else if constexpr (is_tristate_v<T>) {
    return value.value ? to_json_value(*value.value) : Json(nullptr);
  } else if constexpr (is_vector_v<T>) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(to_json_value(item));
    return out;
  } else if constexpr (is_pair_v<T>) {
    return Json::array({to_json_value(value.first), to_json_value(value.second)});
  } else if constexpr (Record<T>) {
    return record_to_json(value);
  } else if constexpr (QueryRecord<T>) {
    return fields_to_json<QuerySpec<T>>(value);
  } else if constexpr (PlainEnum<T>) {
    return Json(std::string(enum_text(value)));
  } else if constexpr (TaggedRecord<T>) {
    using V = decltype(value.value);
    return std::visit(
        [&](const auto& alternative) {
          Json out = Json::object();
          out["type"] = VariantAlternatives<V>::tags()[value.value.index()];
          Json fields = record_to_json(alternative);
          for (auto& [key, item] : fields.items()) out[key] = std::move(item);
          return out;
        },
        value.value);
  } else {
    static_assert(dependent_false_v<T>, "no JSON form for this type");
  }
}

// The JSON form of a record (or any declared type).
template <class T>
Json to_json(const T& value) {
  return to_json_value(value);
}

// Compact text without blanks between tokens, as stored in columns.
template <class T>
std::string to_json_text(const T& value) {
  return to_json_value(value).dump();
}

}  // namespace morvinta::http::records
