#pragma once
// A record's field table written out in the words the API's documentation
// uses ("id: 64-bit integer; reason: optional text = none"), and the
// catalogue of every request body beside the field list it must have.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "http/records/records.hpp"

namespace morvinta::records_test {

namespace rec = morvinta::http::records;

template <class T>
std::string type_word();

template <class T>
std::string name_word(std::string_view name) {
  return "`" + std::string(name) + "`";
}

template <class T>
std::string type_word() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "text";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "flag";
  } else if constexpr (std::is_same_v<T, double>) {
    return "floating-point number";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "64-bit integer";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return "32-bit integer";
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return "8-bit unsigned integer";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "32-bit unsigned integer";
  } else if constexpr (std::is_same_v<T, core::Decimal>) {
    return "decimal";
  } else if constexpr (std::is_same_v<T, core::Date>) {
    return "date";
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json> || std::is_same_v<T, nlohmann::json>) {
    return "JSON value";
  } else if constexpr (rec::is_optional_v<T>) {
    return "optional " + type_word<typename T::value_type>();
  } else if constexpr (rec::is_tristate_v<T>) {
    return "optional optional " + type_word<std::remove_cvref_t<decltype(*std::declval<T&>().value)>>();
  } else if constexpr (rec::is_vector_v<T>) {
    return "list of " + type_word<typename T::value_type>();
  } else if constexpr (rec::is_pair_v<T>) {
    if constexpr (std::is_same_v<T, std::pair<std::string, std::string>>) {
      return "pair of texts";
    } else {
      return "pair of " + type_word<typename T::first_type>() + " and " + type_word<typename T::second_type>();
    }
  } else if constexpr (rec::Record<T>) {
    return name_word<T>(rec::RecordSpec<T>::name);
  } else if constexpr (rec::PlainEnum<T>) {
    return name_word<T>(rec::EnumSpec<T>::name);
  } else if constexpr (rec::TaggedRecord<T>) {
    return name_word<T>(rec::TaggedSpec<T>::name);
  } else {
    static_assert(rec::dependent_false_v<T>, "no word for this type");
  }
}

// A default value in words: "empty text", "0", "\"any\"", "the list \"a\", \"b\"".
template <class M>
std::string value_word(const M& v) {
  if constexpr (std::is_same_v<M, std::string>) {
    return v.empty() ? "empty text" : "\"" + v + "\"";
  } else if constexpr (std::is_same_v<M, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_same_v<M, double>) {
    return v == std::floor(v) ? fmt::format("{:.1f}", v) : fmt::format("{}", v);
  } else if constexpr (std::is_integral_v<M>) {
    return std::to_string(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_same_v<M, nlohmann::ordered_json> || std::is_same_v<M, nlohmann::json>) {
    if (v.is_object() && v.empty()) return "empty JSON object";
    return "JSON " + v.dump();
  } else if constexpr (rec::is_optional_v<M>) {
    return v ? value_word(*v) : "none";
  } else if constexpr (rec::is_vector_v<M>) {
    if (v.empty()) return "empty list";
    std::string out = "the list ";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + value_word(v[i]);
    return out;
  } else if constexpr (rec::Record<M>) {
    return "a " + type_word<M>() + " with all its defaults";
  } else if constexpr (rec::PlainEnum<M>) {
    return "\"" + std::string(rec::enum_text(v)) + "\"";
  } else {
    return "a value";
  }
}

template <class F>
std::string default_word(const F& f) {
  using Def = typename F::Default;
  using M = typename F::Member;
  if constexpr (std::is_same_v<Def, rec::NoDefault>) {
    return "—";
  } else if constexpr (std::is_same_v<Def, rec::DefaultNone>) {
    return "none";
  } else if constexpr (std::is_same_v<Def, rec::DefaultEmpty>) {
    return value_word(rec::default_value_of<M>());
  } else if constexpr (requires { f.def.make; }) {
    return value_word(M(f.def.make()));
  } else {
    using V = decltype(f.def.value);
    if constexpr (std::is_same_v<V, std::string_view>) {
      return "\"" + std::string(f.def.value) + "\"";
    } else if constexpr (rec::is_optional_v<M>) {
      return value_word(typename M::value_type(f.def.value));
    } else {
      return value_word(static_cast<M>(f.def.value));
    }
  }
}

// "name: type" or "name: type = default", joined by "; ", in declaration order.
template <rec::Record T>
std::string field_list() {
  std::string out;
  rec::for_each_field_of<rec::RecordSpec<T>>([&](const auto& f, std::size_t i) {
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    if (i) out += "; ";
    out += std::string(f.name) + ": " + type_word<M>();
    const std::string def = default_word(f);
    if (def != "—") out += " = " + def;
  });
  return out;
}

// One declared record, written out.
struct DeclaredRecord {
  std::string name;
  std::string fields;
};
template <rec::Record T>
DeclaredRecord declared() {
  return {std::string(rec::RecordSpec<T>::name), field_list<T>()};
}

// A declared record beside the field list it must have: names in
// declaration order, type words, and the defaults that make a field
// optional at the end of the array form.
struct CatalogueRow {
  std::string name;
  DeclaredRecord (*declaration)();
  std::string fields;
};

// Every request body and nested body record of the API.
const std::vector<CatalogueRow>& request_body_catalogue();

// A body route: the record it reads, a sample that the reader accepts (the
// handler may still refuse it), and what `[]` and `{}` come to: the first
// element or key that must be there, or "accepted" when the record takes
// either as complete.
struct BodyRouteRow {
  std::string record;
  std::string method;
  std::string path;
  std::string sample;
  std::string empty_array;
  std::string empty_object;
};

// Every body route of the API with its record.
const std::vector<BodyRouteRow>& body_routes();

}  // namespace morvinta::records_test
