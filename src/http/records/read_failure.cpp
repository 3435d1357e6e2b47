/*
 * Builds the texts a refused reading reports. RequestReadError keeps category, message, path and
 * position apart and composes them into one detail string, which what() hands out. The free
 * functions supply the wording: the found_* forms name the value that was given, and invalid_type,
 * invalid_value and unknown_variant join such a form to what was expected. The wording is part of
 * what callers receive, so a change here shows in responses.
 */
#include "http/records/read_failure.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/api_error.hpp"
#include "core/text.hpp"

namespace morvinta::http::records {

std::string_view syntax_message(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::EofWhileParsingList: return "EOF while parsing a list";
    case SyntaxCode::EofWhileParsingObject: return "EOF while parsing an object";
    case SyntaxCode::EofWhileParsingString: return "EOF while parsing a string";
    case SyntaxCode::EofWhileParsingValue: return "EOF while parsing a value";
    case SyntaxCode::ExpectedColon: return "expected `:`";
    case SyntaxCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case SyntaxCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case SyntaxCode::ExpectedSomeIdent: return "expected ident";
    case SyntaxCode::ExpectedSomeValue: return "expected value";
    case SyntaxCode::ExpectedDoubleQuote: return "expected `\"`";
    case SyntaxCode::InvalidEscape: return "invalid escape";
    case SyntaxCode::InvalidNumber: return "invalid number";
    case SyntaxCode::NumberOutOfRange: return "number out of range";
    case SyntaxCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case SyntaxCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxCode::KeyMustBeAString: return "key must be a string";
    case SyntaxCode::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case SyntaxCode::TrailingComma: return "trailing comma";
    case SyntaxCode::TrailingCharacters: return "trailing characters";
    case SyntaxCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case SyntaxCode::RecursionLimitExceeded: return "recursion limit exceeded";
    case SyntaxCode::NulCharacterInString: return core::kNulRefusal;
  }
  // Reached only by a value outside the enum; with no default case, a compiler that checks
  // switches can point out a newly added code.
  return "";
}

std::string path_text(const FieldPath& path) {
  if (path.empty()) return ".";
  std::string out;
  bool first = true;
  for (const auto& s : path) {
    if (s.kind == PathSegment::Kind::Index) {
      out += '[' + std::to_string(s.index) + ']';
    } else {
      if (!first) out += '.';
      out += s.kind == PathSegment::Kind::NonTextKey ? std::string("?") : s.text;
    }
    // Cleared by index steps too, so a key after a leading index still gets its dot: index 1 and
    // then key "name" give "[1].name".
    first = false;
  }
  return out;
}

RequestReadError::RequestReadError(FailureCategory category, std::string message, FieldPath path)
    : category_(category), message_(std::move(message)), path_(std::move(path)) {
  compose();
}

// The position may be set after construction, so the whole detail is composed again; a pointer
// taken from what() earlier must not be used after this call.
void RequestReadError::set_position(std::size_t line, std::size_t column) {
  line_ = line;
  column_ = column;
  compose();
}

void RequestReadError::compose() {
  // Starting from an empty string keeps a second call from adding the path and message twice.
  detail_.clear();
  // Stays true for an empty path as well, so a failure at the top value shows its message without
  // the "." that path_text would give.
  bool only_unknown = true;
  for (const auto& s : path_) {
    if (s.kind != PathSegment::Kind::NonTextKey) only_unknown = false;
  }
  if (!only_unknown) detail_ = path_text(path_) + ": ";
  detail_ += message_;
  if (line_ != 0) detail_ += " at line " + std::to_string(line_) + " column " + std::to_string(column_);
}

std::string format_float(double value) {
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  // NaN and the infinities have no digits or exponent and must leave before the text is taken
  // apart below.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // such as "1.25e+01" for 12.5.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // atoi accepts the "+" in an exponent such as "+02", which std::from_chars would refuse.
  const int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  // For 12.5 the digits are "125" and exp10 is 1, so k = 1 - 2 = -1 and kk = 3 - 1 = 2: the point
  // goes after the second digit.
  const int k = exp10 - (n - 1);  // value = digits * 10^k
  const int kk = n + k;           // place of the decimal point
  // Whole numbers of up to 16 digits are padded with zeros: 100 has digits "1" and k = 2, giving
  // "100.0". 1e16 would need 17 places and falls through to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk)) + '.' + digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small values keep plain notation down to kk = -4: 0.001 has kk = -2 and gives "0.001", while
    // 1e-6 has kk = -5 and is written "1e-6".
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (n == 1) {
    out += digits + 'e' + std::to_string(kk - 1);
  } else {
    // The exponent counts from the first digit, hence kk - 1: 1.5e300 has digits "15" and kk =
    // 301.
    out += digits.substr(0, 1) + '.' + digits.substr(1) + 'e' + std::to_string(kk - 1);
  }
  return out;
}

std::string found_float(double value) { return "floating point `" + format_float(value) + "`"; }

// kind decides which one of u, i and f is read; the other two do not count.
std::string found_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: return "integer `" + std::to_string(n.u) + "`";
    case JsonNumber::Kind::Signed: return "integer `" + std::to_string(n.i) + "`";
    case JsonNumber::Kind::Float: return found_float(n.f);
  }
  return {};
}

std::string found_string(std::string_view text) { return "string " + core::debug_quote(text); }

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string expected_names(const std::vector<std::string_view>& names) {
  std::string out;
  // Without this case an empty list would end as a bare "one of ".
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

std::string unknown_variant(std::string_view given, const std::vector<std::string_view>& names) {
  return "unknown variant `" + std::string(given) + "`, expected " + expected_names(names);
}

}  // namespace morvinta::http::records
