#pragma once
// Query-string records: declared like body records, read from the raw query
// of the request before the handler runs.
//
//   template <> struct QuerySpec<IcpQuery> {
//     static constexpr std::string_view name = "IcpQuery";
//     static constexpr auto fields = std::make_tuple(
//         field("company_id", &IcpQuery::company_id),   // optional<string>
//         field("year", &IcpQuery::year),               // int32, required
//         field("quarter", &IcpQuery::quarter));        // uint8, required
//   };
//
// Pairs are taken left to right: undeclared keys are skipped, a declared key
// given twice is refused, each value is converted by its field's type, and
// then the first absent required field (declaration order) is refused. A
// refusal is Rejection 400 "Failed to deserialize query string: <message>".
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http.hpp"
#include "http/records/body.hpp"
#include "http/records/field.hpp"
#include "http/records/reader.hpp"

namespace morvinta::http::records {

inline constexpr std::string_view kQueryPrefix = "Failed to deserialize query string: ";

// Split at "&" (empty items skipped) and at the first "=" of each item, each
// side decoded as a form (core::form_decode).
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query);

// Every key with its value; a later pair with the same key wins.
using RawQueryMap = std::map<std::string, std::string>;
RawQueryMap read_raw_query(const Request& request);

// A value that does not convert; its text is the whole message.
struct QueryFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Integer text as the standard integer parsers read it: an optional "+"
// (and "-" for signed types), then decimal digits only.
std::int64_t query_signed(std::string_view text, std::int64_t min, std::int64_t max);
std::uint64_t query_unsigned(std::string_view text, std::uint64_t max);
bool query_bool(std::string_view text);

template <class M>
M query_value(std::string&& text) {
  if constexpr (std::is_same_v<M, std::string>) {
    return std::move(text);
  } else if constexpr (is_optional_v<M>) {
    return M(query_value<typename M::value_type>(std::move(text)));
  } else if constexpr (std::is_same_v<M, bool>) {
    return query_bool(text);
  } else if constexpr (std::is_integral_v<M> && std::is_signed_v<M>) {
    return static_cast<M>(query_signed(text, std::numeric_limits<M>::min(), std::numeric_limits<M>::max()));
  } else if constexpr (std::is_integral_v<M>) {
    return static_cast<M>(query_unsigned(text, std::numeric_limits<M>::max()));
  } else if constexpr (PlainEnum<M>) {
    if (auto v = enum_from_text<M>(text)) return *v;
    throw QueryFault(unknown_variant(text, enum_names<M>()));
  } else {
    static_assert(dependent_false_v<M>, "no query-string conversion for this type");
  }
}

template <QueryRecord T>
T read_query_text(std::string_view query) {
  using Spec = QuerySpec<T>;
  constexpr std::size_t n = field_count_of<Spec>();
  T value{};
  std::array<bool, n> seen{};
  try {
    for (auto& pair : query_pairs(query)) {
      const std::string& key = pair.first;
      std::string& text = pair.second;
      const std::size_t index = field_index_of<Spec>(key);
      if (index == n) continue;
      if (seen[index]) throw QueryFault("duplicate field `" + key + "`");
      visit_field_of<Spec>(index, [&](const auto& f) {
        using M = typename std::remove_cvref_t<decltype(f)>::Member;
        value.*(f.member) = query_value<M>(std::move(text));
      });
      seen[index] = true;
    }
    for_each_field_of<Spec>([&](const auto& f, std::size_t i) {
      if (!seen[i] && !detail::apply_absent(f, value.*(f.member), false)) {
        throw QueryFault("missing field `" + std::string(f.name) + "`");
      }
    });
  } catch (const QueryFault& fault) {
    throw Rejection(400, std::string(kQueryPrefix) + fault.what());
  }
  return value;
}

template <QueryRecord T>
T read_query(const Request& request) {
  return read_query_text<T>(request.query);
}

}  // namespace morvinta::http::records
