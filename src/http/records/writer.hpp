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
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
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

// ---- the compact text, written straight ----------------------------------
//
// What to_json_value(value).dump() writes, byte for byte, without building
// the JSON value first: a list of thousands of rows is written as it is
// walked. A value of a kind the straight writer does not know (a JSON
// value, a real number, a tagged record, ...) and a string it would have to
// escape are written by the JSON library itself.

namespace detail {

// The JSON string of `text` as dump() writes it (strict UTF-8: text that is
// not throws as dump() throws).
void append_json_string(std::string& out, std::string_view text);

template <class Spec>
constexpr bool field_names_unique() {
  constexpr std::size_t n = field_count_of<Spec>();
  const auto names = std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.name...}; },
                                Spec::fields);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}

template <class T>
inline constexpr bool is_plain_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, signed char> &&
    !std::is_same_v<T, unsigned char> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

}  // namespace detail

template <class T>
void append_json_text(std::string& out, const T& value);

// The object of a record by the given field table.
template <class Spec, class T>
void append_fields_json_text(std::string& out, const T& record) {
  if constexpr (!detail::field_names_unique<Spec>()) {
    // A key named twice keeps its first place and its last value.
    out += fields_to_json<Spec>(record).dump();
  } else {
    out += '{';
    bool first = true;
    for_each_field_of<Spec>([&](const auto& f, std::size_t) {
      const auto& member = record.*(f.member);
      using M = std::remove_cvref_t<decltype(member)>;
      if constexpr (is_tristate_v<M>) {
        if (!member.given) return;
      } else if constexpr (is_optional_v<M>) {
        if (!member && f.omit_when_none) return;
      }
      if (!first) out += ',';
      first = false;
      detail::append_json_string(out, f.name);
      out += ':';
      append_json_text(out, member);
    });
    out += '}';
  }
}

template <class T>
void append_json_text(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    detail::append_json_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (detail::is_plain_integer_v<T>) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  } else if constexpr (std::is_same_v<T, core::Decimal> || std::is_same_v<T, core::Date>) {
    detail::append_json_string(out, value.to_string());
  } else if constexpr (is_optional_v<T>) {
    if (value) {
      append_json_text(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (is_tristate_v<T>) {
    if (value.value) {
      append_json_text(out, *value.value);
    } else {
      out += "null";
    }
  } else if constexpr (is_vector_v<T>) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ',';
      first = false;
      append_json_text(out, item);
    }
    out += ']';
  } else if constexpr (Record<T>) {
    append_fields_json_text<RecordSpec<T>>(out, value);
  } else if constexpr (QueryRecord<T>) {
    append_fields_json_text<QuerySpec<T>>(out, value);
  } else if constexpr (PlainEnum<T>) {
    detail::append_json_string(out, enum_text(value));
  } else {
    out += to_json_value(value).dump();
  }
}

// Compact text without blanks between tokens, as stored in columns.
template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  append_json_text(out, value);
  return out;
}

}  // namespace morvinta::http::records
