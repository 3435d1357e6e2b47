#pragma once
// What a failed reading reports: the category that decides the status, the
// message, the path of the failing value and the place in the text, and the
// fixed wordings that name found values and expected kinds.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvinta::http::records {

// Syntax and end-of-input faults answer 400, data faults 422.
enum class FailureCategory { Syntax, Eof, Data };

enum class SyntaxCode {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  ExpectedDoubleQuote,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
  NulCharacterInString,
};

std::string_view syntax_message(SyntaxCode code);

struct PathSegment {
  enum class Kind : std::uint8_t { Key, Index, Variant, NonTextKey };
  Kind kind = Kind::NonTextKey;
  std::string text;  // Key and Variant
  std::size_t index = 0;

  static PathSegment key(std::string text) { return {Kind::Key, std::move(text), 0}; }
  static PathSegment at(std::size_t index) { return {Kind::Index, {}, index}; }
  static PathSegment variant(std::string name) { return {Kind::Variant, std::move(name), 0}; }
  static PathSegment non_text_key() { return {Kind::NonTextKey, {}, 0}; }
};

// From the body's top value down to the failing one.
using FieldPath = std::vector<PathSegment>;

// "lines[2].amount", "[1]", "lines[0].?"; "." for the empty path.
std::string path_text(const FieldPath& path);

class RequestReadError : public std::exception {
 public:
  RequestReadError(FailureCategory category, std::string message, FieldPath path);

  FailureCategory category() const noexcept { return category_; }
  bool is_data() const noexcept { return category_ == FailureCategory::Data; }
  const std::string& message() const noexcept { return message_; }
  const FieldPath& path() const noexcept { return path_; }
  bool has_position() const noexcept { return line_ != 0; }
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }
  void set_position(std::size_t line, std::size_t column);

  // The path and ": " (left out for a path of unknown steps only), the
  // message and " at line L column C" when the position is known.
  const std::string& detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return detail_.c_str(); }

 private:
  void compose();

  FailureCategory category_;
  std::string message_;
  FieldPath path_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
  std::string detail_;
};

// A number as the text gave it: whole numbers stay integers while they fit
// 64 bits, everything else is a double.
struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// Found forms of the refusal texts: "integer `5`", "floating point `1.5`",
// "boolean `true`", "string \"x\"", "null", "sequence", "map".
std::string found_number(const JsonNumber& n);
std::string found_float(double value);
std::string found_string(std::string_view text);
// Shortest text that reads back as the same double: "100.0", "12.5", "1e300".
std::string format_float(double value);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
// "unknown variant `x`, expected `a` or `b`" (one name, two, or "one of ...").
std::string unknown_variant(std::string_view given, const std::vector<std::string_view>& names);
std::string expected_names(const std::vector<std::string_view>& names);

}  // namespace morvinta::http::records
