#pragma once
// Readers of the scalar field kinds, from the body text and from values set
// aside (inside tagged records). A refusal from the text is placed where the
// reader stands; one from a set-aside value takes the place of the nearest
// enclosing array or object once it is closed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/records/content.hpp"
#include "http/records/json_reader.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::http::records {

inline constexpr std::string_view kDecimalExpected = "a Decimal type representing a fixed-point number";
inline constexpr std::string_view kDateExpected = "a formatted date string";

// A plain decimal, else scientific notation ("1e3" is 1000); underscores
// after the first digit are ignored.
std::optional<core::Decimal> decimal_from_text(std::string_view text);

// Consumes a null (true) where an optional value may stand.
bool read_null(JsonReader& r);

std::string read_text(JsonReader& r);
bool read_bool(JsonReader& r);
double read_f64(JsonReader& r);
std::int64_t read_signed(JsonReader& r, std::int64_t min, std::int64_t max, std::string_view expected);
std::uint64_t read_unsigned(JsonReader& r, std::uint64_t max, std::string_view expected);
core::Decimal read_decimal(JsonReader& r);
core::Date read_date(JsonReader& r);
nlohmann::ordered_json read_json_value(JsonReader& r);
// A plain enumeration: a string naming a variant, or {"Name": null}.
std::size_t read_enum_index(JsonReader& r, const std::vector<std::string_view>& names);
// The tag of a tagged record, or a variant name given as an object key.
std::size_t read_variant_identifier(JsonReader& r, const std::vector<std::string_view>& names);

std::string text_from(Content& c, const JsonReader& r);
bool bool_from(const Content& c, const JsonReader& r);
double f64_from(const Content& c, const JsonReader& r);
std::int64_t signed_from(const Content& c, const JsonReader& r, std::int64_t min, std::int64_t max,
                         std::string_view expected);
std::uint64_t unsigned_from(const Content& c, const JsonReader& r, std::uint64_t max, std::string_view expected);
core::Decimal decimal_from(const Content& c, const JsonReader& r);
core::Date date_from(const Content& c, const JsonReader& r);
std::size_t enum_index_from(const Content& c, const JsonReader& r, const std::vector<std::string_view>& names);

// Expected-texts of the integer kinds: "i64", "u8", ...
template <class T>
constexpr std::string_view integer_expected() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
}

}  // namespace morvinta::http::records
