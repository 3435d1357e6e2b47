#pragma once
// The request-record tables and what they share: the shape of a declaration
// as one line of text ("name:kind" per field, "?" optional, "~" three
// states, "=default" defaulted, then " | ", the shortest array the record
// accepts and, when a leading field has a default, " @k" for the position at
// which an empty array is refused), a sample body made from such a line, a
// reading of one body straight through the record's reader, and the rows
// of every request body and nested record.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "http/records/records.hpp"
#include "records/sign_on_bodies_fixture.hpp"
#include "support/api_harness.hpp"

namespace morvinta::request_records_test {

namespace rec = morvinta::http::records;
using Json = nlohmann::ordered_json;

// ---- the shape of a declaration ----------------------------------------------

template <class T>
std::string kind_of() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "text";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "flag";
  } else if constexpr (std::is_same_v<T, double>) {
    return "number";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "i64";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return "i32";
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return "u8";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "u32";
  } else if constexpr (std::is_integral_v<T>) {
    return "int" + std::to_string(sizeof(T) * 8) + (std::is_signed_v<T> ? "" : "u");
  } else if constexpr (std::is_same_v<T, core::Decimal>) {
    return "decimal";
  } else if constexpr (std::is_same_v<T, core::Date>) {
    return "date";
  } else if constexpr (std::is_same_v<T, Json>) {
    return "json";
  } else if constexpr (rec::is_optional_v<T>) {
    return kind_of<typename T::value_type>();
  } else if constexpr (rec::is_tristate_v<T>) {
    return kind_of<std::remove_cvref_t<decltype(*std::declval<T&>().value)>>();
  } else if constexpr (rec::is_vector_v<T>) {
    return "list<" + kind_of<typename T::value_type>() + ">";
  } else if constexpr (rec::is_pair_v<T>) {
    return "pair<" + kind_of<typename T::first_type>() + "," + kind_of<typename T::second_type>() + ">";
  } else if constexpr (rec::Record<T>) {
    return std::string(rec::RecordSpec<T>::name);
  } else if constexpr (rec::PlainEnum<T>) {
    return std::string(rec::EnumSpec<T>::name);
  } else if constexpr (rec::TaggedRecord<T>) {
    return std::string(rec::TaggedSpec<T>::name);
  } else {
    return "?";
  }
}

template <class V>
std::string default_text(const V& value) {
  if constexpr (std::is_convertible_v<V, std::string_view>) {
    return "\"" + std::string(std::string_view(value)) + "\"";
  } else if constexpr (std::is_same_v<V, bool>) {
    return value ? "true" : "false";
  } else if constexpr (rec::PlainEnum<V>) {
    return std::string(rec::enum_text(value));
  } else {
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

template <class F>
std::string presence_of(const F& f) {
  using M = typename F::Member;
  using D = typename F::Default;
  if constexpr (rec::is_tristate_v<M>) {
    return "~";
  } else if constexpr (rec::is_optional_v<M>) {
    return "?";
  } else if constexpr (std::is_same_v<D, rec::NoDefault>) {
    return "";
  } else if constexpr (std::is_same_v<D, rec::DefaultEmpty>) {
    return "=empty";
  } else if constexpr (requires { f.def.value; }) {
    return "=" + default_text(f.def.value);
  } else {
    return "=computed";
  }
}

// "company_id:text? id:i64 reason:text? | 2"; when a leading field has a
// default, the empty array is refused at the first field without one, which
// follows as " @1".
template <rec::Record T>
std::string shape_of() {
  using Spec = rec::RecordSpec<T>;
  std::string out;
  std::size_t least = 0;
  std::size_t first = rec::field_count_of<Spec>();
  rec::for_each_field_of<Spec>([&](const auto& f, std::size_t i) {
    using F = std::remove_cvref_t<decltype(f)>;
    if (!out.empty()) out += ' ';
    out += std::string(f.name) + ":" + kind_of<typename F::Member>() + presence_of(f);
    if (!F::has_default) {
      least = i + 1;
      if (first > i) first = i;
    }
  });
  out += " | " + std::to_string(least);
  if (least > 0 && first > 0) out += " @" + std::to_string(first);
  return out;
}

// ---- reading an expected shape -------------------------------------------------

struct FieldShape {
  std::string name;
  std::string kind;
  char presence = 0;  // 0 required, '?' optional, '~' three states, '=' defaulted
};

struct Shape {
  std::vector<FieldShape> fields;
  std::size_t least = 0;
  std::size_t first_without_default = 0;  // where the empty array is refused

  // The first field an empty object lacks, or "" when it is complete.
  std::string first_required() const;
};

Shape parse_shape(const std::string& text);

// A body in object form with every field given, from an expected shape;
// records named in it are built from `nested` (name -> shape).
Json sample_object(const Shape& shape, const std::map<std::string, std::string>& nested);
// The same values as an array in field order, the first `count` of them.
Json as_array(const Shape& shape, const Json& object, std::size_t count);

// ---- reading one body straight through the record's reader --------------------

struct Outcome {
  int status = 0;    // 200 when read
  std::string text;  // the refusal, or the record written back as JSON
};

template <class T>
Outcome read_body(const std::string& body) {
  http::Request request;
  request.headers.add("Content-Type", "application/json");
  request.body = body;
  try {
    return {200, rec::to_json_text(rec::read_json_body<T>(request))};
  } catch (const rec::Rejection& r) {
    return {r.status, r.text};
  }
}

using Reader = Outcome (*)(const std::string&);

inline const std::string kData = "Failed to deserialize the JSON body into the target type: ";
inline const std::string kSyntax = "Failed to parse the request body as JSON: ";

// The texts of an empty body refused by a record of `name` with `shape`.
std::string empty_array_refusal(const std::string& name, const Shape& shape);
std::string empty_object_refusal(const Shape& shape);

// Whether a reply came from the handler rather than from the reading of the
// request (the refusals of a body or query are plain texts with fixed heads).
bool reached_handler(const harness::HttpResult& reply);

// A read record is shown as written back; `text` then holds the members it
// must have. A refusal's `text` follows the prefix of its status, exactly, or
// as its beginning when it ends in "...".
struct Case {
  std::string what;
  Reader read;
  std::string body;
  int status;
  std::string text;
};

void expect_case(const Case& c);

// ---- the rows of the tables ---------------------------------------------------------

struct Route {
  std::string method;
  std::string path;
};

struct BodyRow {
  std::string label;     // the record, with its module where several modules have one of that name
  std::string name;      // the name its messages use
  std::string declared;  // the shape of the declaration
  std::string expected;  // the shape it must have
  Reader read;
  std::vector<Route> routes;
};

struct NestedRow {
  std::string name;
  std::string declared;
  std::string expected;
  Reader read;
  std::string outer;    // the body row that holds it
  std::string pointer;  // where it stands in the outer sample
  std::string path;     // how a refusal inside it is placed
};

// Every request body with its routes, and every record nested in one with
// the place where it stands.
const std::vector<BodyRow>& body_rows();
const std::vector<NestedRow>& nested_rows();
const BodyRow& body_row(const std::string& label);
// A sample of a record with the shape given, nested records included.
Json sample_of(const std::string& expected);
std::string without_module(const std::string& label);

}  // namespace morvinta::request_records_test
