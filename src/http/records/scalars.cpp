/*
 * Reads single JSON values into C++ types by two routes: the read_ functions consume them from the
 * reader, and the _from functions take them from a Content parsed earlier. Both routes share the
 * range checks, name matching and decimal parsing at the top, so they apply the same limits to a
 * value. The first route reports data errors through fail_data, the second through
 * fail_data_later. The code counts on the reader's fail calls not returning, since the lines after
 * them use the checked value.
 */
#include "http/records/scalars.hpp"

#include <limits>

namespace morvinta::http::records {

namespace {

// The integer rules shared by text and set-aside values: whole numbers in
// range pass, others are out of range, floating point is the wrong type.
struct IntegerVerdict {
  bool ok = false;
  // Filled only when ok is false; callers move it into the failure.
  std::string message;
};

// Needs min <= 0 <= max: an Unsigned number is compared with max only, and max is cast to unsigned
// for it. With 32-bit bounds, 2147483648 arrives as Unsigned and is an invalid value, while -5
// arrives as Signed and passes. A Float is an invalid type even when it is whole. On refusal out
// is left untouched.
IntegerVerdict check_signed(const JsonNumber& n, std::int64_t min, std::int64_t max, std::string_view expected,
                            std::int64_t& out) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u <= static_cast<std::uint64_t>(max)) {
        out = static_cast<std::int64_t>(n.u);
        return {true, {}};
      }
      return {false, invalid_value(found_number(n), expected)};
    case JsonNumber::Kind::Signed:
      if (n.i >= min && n.i <= max) {
        out = n.i;
        return {true, {}};
      }
      return {false, invalid_value(found_number(n), expected)};
    case JsonNumber::Kind::Float: break;
  }
  return {false, invalid_type(found_number(n), expected)};
}

IntegerVerdict check_unsigned(const JsonNumber& n, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u <= max) {
        out = n.u;
        return {true, {}};
      }
      return {false, invalid_value(found_number(n), expected)};
    // No Signed number can pass, and it is refused as a bad value rather than a bad type, as one
    // that is too large is.
    case JsonNumber::Kind::Signed: return {false, invalid_value(found_number(n), expected)};
    case JsonNumber::Kind::Float: break;
  }
  return {false, invalid_type(found_number(n), expected)};
}

// Integers are accepted for a double, but beyond 2^53 they may round: 9007199254740993 becomes
// 9007199254740992.
double number_as_double(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: return static_cast<double>(n.u);
    case JsonNumber::Kind::Signed: return static_cast<double>(n.i);
    case JsonNumber::Kind::Float: return n.f;
  }
  return 0.0;
}

// A number at the reader, or the refusal for any other value.
JsonNumber read_number_value(JsonReader& r, std::string_view expected) {
  const int c = r.peek_ws();
  // The minus is consumed here and passed on as false; without a minus the first digit is left for
  // parse_number.
  if (c == '-') {
    r.eat();
    return r.parse_number(false);
  }
  if (c >= '0' && c <= '9') return r.parse_number(true);
  // A negative peek means the input has ended, which is a syntax error and not a wrong type.
  if (c < 0) r.fail_peek(SyntaxCode::EofWhileParsingValue);
  r.fail_invalid_type(expected);
}

// A string at the reader, or the refusal for any other value.
std::string read_string_value(JsonReader& r, std::string_view expected) {
  const int c = r.peek_ws();
  if (c == '"') {
    r.eat();
    return r.parse_string();
  }
  if (c < 0) r.fail_peek(SyntaxCode::EofWhileParsingValue);
  r.fail_invalid_type(expected);
}

// Exact comparison, first match wins. The list's size means no match, so callers must test for it
// before using the result as an index.
std::size_t match_name(const std::vector<std::string_view>& names, std::string_view given) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == given) return i;
  }
  return names.size();
}

}  // namespace

// The scientific form is tried only after the plain one is refused; nullopt means that both were.
std::optional<core::Decimal> decimal_from_text(std::string_view text) {
  if (auto d = core::Decimal::try_parse(text)) return d;
  return core::Decimal::try_parse_scientific(text);
}

// On false no value has been consumed, so the caller can go on to read the real one; end of input
// also gives false and is left for that next read to report. Once an n is seen, the rest must be
// the literal null.
bool read_null(JsonReader& r) {
  if (r.peek_ws() != 'n') return false;
  r.eat();
  r.parse_literal("ull");
  return true;
}

std::string read_text(JsonReader& r) { return read_string_value(r, "a string"); }

bool read_bool(JsonReader& r) {
  const int c = r.peek_ws();
  if (c == 't' || c == 'f') {
    r.eat();
    // The first letter is already eaten, so only the remainder is matched; c still tells which
    // literal it was.
    r.parse_literal(c == 't' ? "rue" : "alse");
    return c == 't';
  }
  if (c < 0) r.fail_peek(SyntaxCode::EofWhileParsingValue);
  r.fail_invalid_type("a boolean");
}

double read_f64(JsonReader& r) { return number_as_double(read_number_value(r, "f64")); }

std::int64_t read_signed(JsonReader& r, std::int64_t min, std::int64_t max, std::string_view expected) {
  const JsonNumber n = read_number_value(r, expected);
  std::int64_t out = 0;
  auto verdict = check_signed(n, min, max, expected, out);
  if (!verdict.ok) r.fail_data(std::move(verdict.message));
  return out;
}

std::uint64_t read_unsigned(JsonReader& r, std::uint64_t max, std::string_view expected) {
  const JsonNumber n = read_number_value(r, expected);
  std::uint64_t out = 0;
  auto verdict = check_unsigned(n, max, expected, out);
  if (!verdict.ok) r.fail_data(std::move(verdict.message));
  return out;
}

// Only a JSON string is taken: a bare 12.5 is an invalid type, whereas a string that is no decimal
// is an invalid value.
core::Decimal read_decimal(JsonReader& r) {
  const std::string text = read_string_value(r, kDecimalExpected);
  auto d = decimal_from_text(text);
  if (!d) r.fail_data(invalid_value(found_string(text), kDecimalExpected));
  return *d;
}

core::Date read_date(JsonReader& r) {
  const std::string text = read_string_value(r, kDateExpected);
  try {
    return core::Date::parse(text);
  } catch (const core::DateError& e) {
    // The date parser's own message becomes the error text.
    r.fail_data(e.what());
  }
}

nlohmann::ordered_json read_json_value(JsonReader& r) { return to_ordered_json(read_content(r)); }

// The result is a position in names, so it has meaning only against that same list in the same
// order.
std::size_t read_variant_identifier(JsonReader& r, const std::vector<std::string_view>& names) {
  const std::string given = read_string_value(r, "variant identifier");
  const std::size_t index = match_name(names, given);
  if (index == names.size()) r.fail_data(unknown_variant(given, names));
  return index;
}

std::size_t read_enum_index(JsonReader& r, const std::vector<std::string_view>& names) {
  const int c = r.peek_ws();
  if (c == '"') return read_variant_identifier(r, names);
  if (c < 0) r.fail_peek(SyntaxCode::EofWhileParsingValue);
  // Any other start is a syntax error here, unlike enum_index_from, which reports a wrong type.
  if (c != '{') r.fail_peek(SyntaxCode::ExpectedSomeValue);
  // The one-key object form {"Name": null}.
  r.enter();
  r.eat();
  const std::size_t index = read_variant_identifier(r, names);
  r.expect_colon();
  {
    // The variant's name joins the error path only while its value is read; the block ends before
    // the closing brace is checked.
    PathScope variant(r, PathSegment::variant(std::string(names[index])));
    const int v = r.peek_ws();
    if (v == 'n') {
      r.eat();
      r.parse_literal("ull");
    } else if (v < 0) {
      r.fail_peek(SyntaxCode::EofWhileParsingValue);
    } else {
      r.fail_invalid_type("unit");
    }
  }
  r.leave();
  // Only a closing brace may follow, so a second entry, as in {"A": null, "B": null}, fails at the
  // comma.
  const int end = r.peek_ws();
  if (end == '}') {
    r.eat();
    return index;
  }
  r.fail(end < 0 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::ExpectedSomeValue);
}

// ---- set-aside values ---------------------------------------------------------

std::string text_from(Content& c, const JsonReader& r) {
  if (c.kind != Content::Kind::String) r.fail_data_later(invalid_type(found_content(c), "a string"));
  // Moves the string out, which is why c is not const; its text must not be relied on afterwards.
  return std::move(c.text);
}

// Here and in the functions below, r only reports failures; no input is read from it.
bool bool_from(const Content& c, const JsonReader& r) {
  if (c.kind != Content::Kind::Bool) r.fail_data_later(invalid_type(found_content(c), "a boolean"));
  return c.boolean;
}

double f64_from(const Content& c, const JsonReader& r) {
  if (c.kind != Content::Kind::Number) r.fail_data_later(invalid_type(found_content(c), "f64"));
  return number_as_double(c.number);
}

std::int64_t signed_from(const Content& c, const JsonReader& r, std::int64_t min, std::int64_t max,
                         std::string_view expected) {
  if (c.kind != Content::Kind::Number) r.fail_data_later(invalid_type(found_content(c), expected));
  std::int64_t out = 0;
  auto verdict = check_signed(c.number, min, max, expected, out);
  if (!verdict.ok) r.fail_data_later(std::move(verdict.message));
  return out;
}

std::uint64_t unsigned_from(const Content& c, const JsonReader& r, std::uint64_t max, std::string_view expected) {
  if (c.kind != Content::Kind::Number) r.fail_data_later(invalid_type(found_content(c), expected));
  std::uint64_t out = 0;
  auto verdict = check_unsigned(c.number, max, expected, out);
  if (!verdict.ok) r.fail_data_later(std::move(verdict.message));
  return out;
}

core::Decimal decimal_from(const Content& c, const JsonReader& r) {
  if (c.kind != Content::Kind::String) r.fail_data_later(invalid_type(found_content(c), kDecimalExpected));
  auto d = decimal_from_text(c.text);
  if (!d) r.fail_data_later(invalid_value(found_string(c.text), kDecimalExpected));
  return *d;
}

core::Date date_from(const Content& c, const JsonReader& r) {
  if (c.kind != Content::Kind::String) r.fail_data_later(invalid_type(found_content(c), kDateExpected));
  try {
    return core::Date::parse(c.text);
  } catch (const core::DateError& e) {
    r.fail_data_later(e.what());
  }
}

// Accepts the same two forms as read_enum_index, a name or a one-key map with null. An empty map
// and a map of two keys are both refused before any name is looked up. The view in given points
// into c, so nothing is copied.
std::size_t enum_index_from(const Content& c, const JsonReader& r, const std::vector<std::string_view>& names) {
  const Content* value = nullptr;
  std::string_view given;
  if (c.kind == Content::Kind::String) {
    given = c.text;
  } else if (c.kind == Content::Kind::Map) {
    if (c.members.size() != 1) r.fail_data_later(invalid_value("map", "map with a single key"));
    given = c.members.front().first;
    value = &c.members.front().second;
  } else {
    r.fail_data_later(invalid_type(found_content(c), "string or map"));
  }
  const std::size_t index = match_name(names, given);
  if (index == names.size()) r.fail_data_later(unknown_variant(given, names));
  // Checked after the name, so {"Nope": 5} with an unlisted name reports the unknown variant and
  // not the 5. For the string form value stays null and this is skipped.
  if (value != nullptr && value->kind != Content::Kind::Null) {
    r.fail_data_later(invalid_type(found_content(*value), "unit"));
  }
  return index;
}

}  // namespace morvinta::http::records
