/*
 * Turns request text into strings, numbers and separators on demand, or steps over values nobody
 * asked for, while a single index moves forward through the text. Callers peek at the next byte,
 * choose a method by it, eat the opening byte and then call the method that reads the rest; most
 * methods here rely on that order. Numbers pass along a chain that gathers a 64-bit significand
 * and a decimal exponent, and the parts are joined only at the end. Every refusal is an exception
 * carrying the current path, and line and column are worked out only then. The skipping methods
 * follow the grammar without building anything.
 */
#include "http/records/json_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/text.hpp"

namespace morvinta::http::records {

namespace {

// Takes int, like is_digit, so that the -1 which peek() returns at the end of the text can be
// passed straight in and simply fails the test.
bool is_blank(int c) noexcept { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Would a * 10 + b exceed max?
template <class T>
bool overflows(T a, T b, T max) noexcept {
  // Decided by division, because the product itself could wrap. For the 64-bit maximum
  // 18446744073709551615, a = 1844674407370955161 equals max / 10, so b = 5 still fits and b = 6
  // does not.
  return a >= max / 10 && (a > max / 10 || b > max % 10);
}

// Expects a code point that is not a surrogate; parse_unicode_escape sorts those out first. The
// lead byte takes the high bits and each following byte takes six more: 0xE9 gives 0xC0 | 3 and
// 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Powers of ten as the nearest doubles, 1e0 to 1e308.
const std::array<double, 309>& powers_of_ten() {
  // Built once, on first use. Each entry is converted from its own text, since multiplying by ten
  // repeatedly would pile up rounding errors in the larger powers.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    for (int i = 0; i < 309; ++i) {
      const std::string text = "1e" + std::to_string(i);
      t[static_cast<std::size_t>(i)] = std::strtod(text.c_str(), nullptr);
    }
    return t;
  }();
  return table;
}

}  // namespace

// ---- position and faults -------------------------------------------------

std::pair<std::size_t, std::size_t> JsonReader::position_of(std::size_t index) const noexcept {
  // Rescans the text from the start, which costs nothing during normal reading because only faults
  // ask for a position. Lines count from 1. The column is the number of bytes since the last line
  // feed, so an index just past a byte gives that byte's column counted from 1, and an index just
  // past a line feed gives column 0 of the next line.
  std::size_t line = 1;
  std::size_t start_of_line = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  return {line, index - start_of_line};
}

void JsonReader::fail_at(SyntaxCode code, std::size_t index) const {
  // Text that ends too early gets its own category, so a truncated body can be told from a
  // malformed one. A new end-of-text code must be added to this list, or it is reported as plain
  // syntax.
  const bool eof = code == SyntaxCode::EofWhileParsingList || code == SyntaxCode::EofWhileParsingObject ||
                   code == SyntaxCode::EofWhileParsingString || code == SyntaxCode::EofWhileParsingValue;
  RequestReadError failure(eof ? FailureCategory::Eof : FailureCategory::Syntax, std::string(syntax_message(code)), path_);
  const auto [line, column] = position_of(index);
  failure.set_position(line, column);
  throw failure;
}

void JsonReader::fail(SyntaxCode code) const { fail_at(code, pos_); }

// The cap matters at the end of the text, where there is no byte to count and the position must
// stay at the text's length.
void JsonReader::fail_peek(SyntaxCode code) const { fail_at(code, std::min(text_.size(), pos_ + 1)); }

void JsonReader::fail_data(std::string message) const {
  RequestReadError failure(FailureCategory::Data, std::move(message), path_);
  place(failure);
  throw failure;
}

void JsonReader::fail_data_later(std::string message) const {
  throw RequestReadError(FailureCategory::Data, std::move(message), path_);
}

// in_container calls this only for a failure that has no position yet, so the place set by an
// inner container survives the outer ones.
void JsonReader::place(RequestReadError& failure) const {
  const auto [line, column] = position_of(pos_);
  failure.set_position(line, column);
}

int JsonReader::peek_ws() noexcept {
  while (pos_ < text_.size() && is_blank(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  return peek();
}

void JsonReader::enter() {
  // Decrements before testing, so with a budget of 128 the 128th open bracket reaches 0 and fails.
  // The bracket is not eaten yet, which is why the fault counts one byte ahead.
  if (--depth_left_ == 0) fail_peek(SyntaxCode::RecursionLimitExceeded);
}

// ---- strings --------------------------------------------------------------

void JsonReader::skip_to_escape() noexcept {
  while (pos_ < text_.size()) {
    // The unsigned cast keeps the bytes of multi-byte UTF-8 characters, 0x80 and up, from
    // comparing as negative and being taken for control characters.
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"' || c == '\\' || c < 0x20) return;
    ++pos_;
  }
}

// Copies whole runs between escapes instead of single bytes: start marks the beginning of the run
// not yet copied, and is moved past each escape once parse_escape has appended its result.
std::string JsonReader::parse_string() {
  std::string out;
  std::size_t start = pos_;
  for (;;) {
    skip_to_escape();
    // Must come before text_[pos_] is read, since skip_to_escape also stops at the end of the
    // text.
    if (pos_ == text_.size()) fail(SyntaxCode::EofWhileParsingString);
    const char c = text_[pos_];
    if (c == '"') {
      out.append(text_.substr(start, pos_ - start));
      ++pos_;
      // Checked on the finished text, after the closing quote is consumed, so a fault is placed
      // just behind the string rather than at the bad byte.
      if (!core::is_valid_utf8(out)) fail(SyntaxCode::InvalidUnicodeCodePoint);
      return out;
    }
    if (c == '\\') {
      out.append(text_.substr(start, pos_ - start));
      ++pos_;
      parse_escape(out);
      start = pos_;
    } else {
      // Consumed first so that fail(), which counts consumed bytes, points at the control
      // character itself.
      ++pos_;
      fail(SyntaxCode::ControlCharacterWhileParsingString);
    }
  }
}

void JsonReader::parse_escape(std::string& out) {
  if (pos_ == text_.size()) fail(SyntaxCode::EofWhileParsingString);
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case '/': out += '/'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'u': parse_unicode_escape(out); break;
    default: fail(SyntaxCode::InvalidEscape);
  }
}

std::uint16_t JsonReader::decode_hex_escape() {
  // With fewer than four bytes left the position is moved to the end, so the fault is reported
  // where the text stops, whatever the remaining bytes are.
  if (pos_ + 4 > text_.size()) {
    pos_ = text_.size();
    fail(SyntaxCode::EofWhileParsingString);
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hex_value(static_cast<unsigned char>(text_[pos_]));
    ++pos_;
    if (v < 0) fail(SyntaxCode::InvalidEscape);
    // Shifts in four bits per digit: "00e9" goes 0, 0, 0xE, 0xE9. Four digits fill the 16 bits
    // exactly, so nothing is lost.
    n = static_cast<std::uint16_t>((n << 4) + v);
  }
  return n;
}

void JsonReader::parse_unicode_escape(std::string& out) {
  const std::uint16_t n = decode_hex_escape();
  // A NUL would be stored and then cut texts short in C strings, file names and exports.
  if (n == 0) fail(SyntaxCode::NulCharacterInString);
  // A trailing surrogate cannot come first. With these refused, the next test only has to separate
  // leading surrogates from ordinary code points, which are written directly.
  if (n >= 0xDC00 && n <= 0xDFFF) fail(SyntaxCode::LoneLeadingSurrogateInHexEscape);
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (const char wanted : {'\\', 'u'}) {
    if (pos_ == text_.size()) fail(SyntaxCode::EofWhileParsingString);
    const char c = text_[pos_++];
    if (c != wanted) fail(SyntaxCode::UnexpectedEndOfHexEscape);
  }
  const std::uint16_t n2 = decode_hex_escape();
  if (n2 < 0xDC00 || n2 > 0xDFFF) fail(SyntaxCode::LoneLeadingSurrogateInHexEscape);
  append_utf8(out, ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
}

void JsonReader::parse_literal(std::string_view rest) {
  for (const char wanted : rest) {
    if (pos_ == text_.size()) fail(SyntaxCode::EofWhileParsingValue);
    // The byte is consumed before it is compared, so a mismatch is reported at the wrong letter.
    // What follows the word is not looked at; that is left to whoever reads the next separator.
    const char c = text_[pos_++];
    if (c != wanted) fail(SyntaxCode::ExpectedSomeIdent);
  }
}

// ---- numbers --------------------------------------------------------------

JsonNumber JsonReader::parse_number(bool positive) {
  if (pos_ == text_.size()) fail(SyntaxCode::EofWhileParsingValue);
  const char c = text_[pos_++];
  if (c == '0') {
    // Only one leading zero.
    if (is_digit(peek())) fail_peek(SyntaxCode::InvalidNumber);
    return number_tail(positive, 0);
  }
  if (c < '1' || c > '9') fail(SyntaxCode::InvalidNumber);
  std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
  for (;;) {
    const int d = peek();
    if (!is_digit(d)) return number_tail(positive, significand);
    const auto digit = static_cast<std::uint64_t>(d - '0');
    // The digit that no longer fits is not eaten, so parse_long_integer meets it again and counts
    // it as the first dropped one. 18446744073709551616 stops at significand 1844674407370955161
    // and continues with exponent 1.
    if (overflows<std::uint64_t>(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
      JsonNumber n;
      n.kind = JsonNumber::Kind::Float;
      n.f = parse_long_integer(positive, significand);
      return n;
    }
    eat();
    significand = significand * 10 + digit;
  }
}

JsonNumber JsonReader::number_tail(bool positive, std::uint64_t significand) {
  JsonNumber n;
  const int c = peek();
  if (c == '.') {
    n.kind = JsonNumber::Kind::Float;
    n.f = parse_decimal(positive, significand, 0);
  } else if (c == 'e' || c == 'E') {
    n.kind = JsonNumber::Kind::Float;
    n.f = parse_exponent(positive, significand, 0);
  } else if (positive) {
    n.kind = JsonNumber::Kind::Unsigned;
    n.u = significand;
  } else {
    // The negation is done in unsigned arithmetic, which wraps instead of overflowing. A
    // significand of up to 2^63 comes out negative after the cast, so -9223372036854775808 stays
    // an integer; one more wraps round to a positive number, and 0 stays 0, which is what the test
    // below detects.
    const auto neg = static_cast<std::int64_t>(0 - significand);
    // Below the signed range, and "-0", become floating point.
    if (neg >= 0) {
      n.kind = JsonNumber::Kind::Float;
      // Converted before negating, so "-0" keeps its sign as -0.0.
      n.f = -static_cast<double>(significand);
    } else {
      n.kind = JsonNumber::Kind::Signed;
      n.i = neg;
    }
  }
  return n;
}

// Entered once the significand is full. Further integer digits are dropped, and each adds one to
// the exponent to keep the magnitude right.
double JsonReader::parse_long_integer(bool positive, std::uint64_t significand) {
  std::int32_t exponent = 0;
  for (;;) {
    const int c = peek();
    if (is_digit(c)) {
      eat();
      ++exponent;
    } else if (c == '.') {
      return parse_decimal(positive, significand, exponent);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, significand, exponent);
    } else {
      return float_from_parts(positive, significand, exponent);
    }
  }
}

// Every fraction digit taken into the significand lowers the exponent by one: "12.34" becomes 1234
// with exponent -2. exponent_before holds the integer digits already dropped and is 0 when the
// integer part fitted.
double JsonReader::parse_decimal(bool positive, std::uint64_t significand, std::int32_t exponent_before) {
  eat();  // "."
  std::int32_t exponent_after = 0;
  while (is_digit(peek())) {
    const auto digit = static_cast<std::uint64_t>(peek() - '0');
    if (overflows<std::uint64_t>(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
      // Returns ahead of the check for missing digits below. exponent_after may still be 0 here
      // when the very first fraction digit does not fit, yet a digit is present and the number is
      // well formed.
      return parse_decimal_overflow(positive, significand, exponent_before + exponent_after);
    }
    eat();
    significand = significand * 10 + digit;
    --exponent_after;
  }
  if (exponent_after == 0) {
    // "1." at the end of the text is reported as cut short, while "1.x" is an invalid number
    // placed at the "x".
    fail_peek(peek() < 0 ? SyntaxCode::EofWhileParsingValue : SyntaxCode::InvalidNumber);
  }
  const std::int32_t exponent = exponent_before + exponent_after;
  const int c = peek();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
  return float_from_parts(positive, significand, exponent);
}

double JsonReader::parse_decimal_overflow(bool positive, std::uint64_t significand, std::int32_t exponent) {
  // Digits past 64 bits of significand no longer change the double.
  while (is_digit(peek())) eat();
  const int c = peek();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
  return float_from_parts(positive, significand, exponent);
}

// starting_exponent holds the shift already owed for fraction digits and dropped digits. For
// "1.5e3" the significand is 15 and the start is -1, so the total is 2 and the result 15 * 100 =
// 1500.
double JsonReader::parse_exponent(bool positive, std::uint64_t significand, std::int32_t starting_exponent) {
  eat();  // "e"
  bool positive_exponent = true;
  if (peek() == '+') {
    eat();
  } else if (peek() == '-') {
    eat();
    positive_exponent = false;
  }
  if (pos_ == text_.size()) fail(SyntaxCode::EofWhileParsingValue);
  const char first = text_[pos_++];
  if (!is_digit(static_cast<unsigned char>(first))) fail(SyntaxCode::InvalidNumber);
  std::int32_t exponent = first - '0';
  while (is_digit(peek())) {
    const std::int32_t digit = peek() - '0';
    eat();
    if (overflows<std::int32_t>(exponent, digit, std::numeric_limits<std::int32_t>::max())) {
      // An exponent too large for 32 bits is an error only if it would make a nonzero number huge.
      // "0e99999999999" and "1e-99999999999" both yield zero with the number's sign, after the
      // remaining digits are consumed.
      if (significand != 0 && positive_exponent) fail(SyntaxCode::NumberOutOfRange);
      while (is_digit(peek())) eat();
      return positive ? 0.0 : -0.0;
    }
    exponent = exponent * 10 + digit;
  }
  // Added in 64 bits because both parts may lie near the 32-bit limits, then clamped. Clamping
  // does not change the outcome, as exponents that far out end in zero or in a range fault anyway.
  const std::int64_t total = positive_exponent ? std::int64_t{starting_exponent} + exponent
                                               : std::int64_t{starting_exponent} - exponent;
  const auto clamped = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  return float_from_parts(positive, significand, clamped);
}

double JsonReader::float_from_parts(bool positive, std::uint64_t significand, std::int32_t exponent) const {
  const auto& pow10 = powers_of_ten();
  double f = static_cast<double>(significand);
  // Widened so that the smallest 32-bit exponent, which clamping can produce, can be negated below
  // without overflow.
  std::int64_t exp = exponent;
  for (;;) {
    const std::uint64_t magnitude = static_cast<std::uint64_t>(exp < 0 ? -exp : exp);
    if (magnitude < pow10.size()) {
      if (exp >= 0) {
        f *= pow10[magnitude];
        // A power within the table can still push the product past the largest double, as 20e307
        // does not but 20e308 does.
        if (std::isinf(f)) fail(SyntaxCode::NumberOutOfRange);
      } else {
        f /= pow10[magnitude];
      }
      break;
    }
    // Zero stays zero under any exponent, so "0e400" is accepted. This also ends the loop when
    // repeated division has brought a tiny number down to zero.
    if (f == 0.0) break;
    // The significand is at least 1 here and the exponent at least 309, so the value cannot fit in
    // a double.
    if (exp >= 0) fail(SyntaxCode::NumberOutOfRange);
    // Very small numbers are scaled in steps the table covers. For 5e-320 the first round divides
    // by 1e308 and leaves exponent -12, and the second divides by 1e12. Even the lowest clamped
    // exponent ends quickly, because two such divisions take any 64-bit significand to zero.
    f /= 1e308;
    exp += 308;
  }
  return positive ? f : -f;
}

// ---- skipping -------------------------------------------------------------

void JsonReader::skip_string() {
  for (;;) {
    skip_to_escape();
    if (pos_ == text_.size()) fail(SyntaxCode::EofWhileParsingString);
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c != '\\') fail(SyntaxCode::ControlCharacterWhileParsingString);
    ++pos_;
    skip_escape();
  }
}

void JsonReader::skip_escape() {
  if (pos_ == text_.size()) fail(SyntaxCode::EofWhileParsingString);
  const char c = text_[pos_++];
  switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return;
    case 'u':
      // A NUL is refused even in text that is thrown away, as it is in text that is kept.
      if (decode_hex_escape() == 0) fail(SyntaxCode::NulCharacterInString);
      return;
    default: fail(SyntaxCode::InvalidEscape);
  }
}

// Any minus sign must already be eaten. Only the form is checked and no value is computed, so
// 1e999 can be skipped although parse_number refuses it.
void JsonReader::skip_integer() {
  const int c = peek();
  // Consumes whatever byte is there before judging it, so that the fault below counts it; at the
  // end of the text the position stays put.
  if (c >= 0) ++pos_;
  if (c == '0') {
    if (is_digit(peek())) fail_peek(SyntaxCode::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    fail(SyntaxCode::InvalidNumber);
  }
  const int next = peek();
  if (next == '.') {
    skip_decimal();
  } else if (next == 'e' || next == 'E') {
    skip_exponent();
  }
}

void JsonReader::skip_decimal() {
  eat();
  bool digits = false;
  while (is_digit(peek())) {
    eat();
    digits = true;
  }
  if (!digits) fail_peek(SyntaxCode::InvalidNumber);
  const int next = peek();
  if (next == 'e' || next == 'E') skip_exponent();
}

void JsonReader::skip_exponent() {
  eat();
  if (peek() == '+' || peek() == '-') eat();
  const int c = peek();
  if (c >= 0) ++pos_;
  if (!is_digit(c)) fail(SyntaxCode::InvalidNumber);
  while (is_digit(peek())) eat();
}

void JsonReader::skip_value() {
  // An explicit stack: skipped values may nest without limit.
  std::string open;
  // The innermost open container is held here and only those around it in the stack above. Each
  // round reads one value, then commas, closing brackets and, in an object, the next key. In
  // [1,{"a":2}] the "[" moves to the stack when "{" opens and comes back when "}" closes.
  std::optional<char> enclosing;
  for (;;) {
    const int peeked = peek_ws();
    if (peeked < 0) fail_peek(SyntaxCode::EofWhileParsingValue);
    std::optional<char> frame;
    switch (peeked) {
      case 'n': eat(); parse_literal("ull"); break;
      case 't': eat(); parse_literal("rue"); break;
      case 'f': eat(); parse_literal("alse"); break;
      case '-': eat(); skip_integer(); break;
      case '"': eat(); skip_string(); break;
      case '[':
      case '{':
        if (enclosing) open += *enclosing;
        enclosing.reset();
        eat();
        frame = static_cast<char>(peeked);
        break;
      default:
        if (is_digit(peeked)) {
          skip_integer();
        } else {
          fail_peek(SyntaxCode::ExpectedSomeValue);
        }
    }

    // Stays false directly after an opening bracket, where the container may close or its first
    // member may start but a comma is not allowed.
    bool accept_comma = false;
    char current = 0;
    if (frame) {
      current = *frame;
    } else if (enclosing) {
      accept_comma = true;
      current = *enclosing;
      enclosing.reset();
    } else if (!open.empty()) {
      accept_comma = true;
      current = open.back();
      open.pop_back();
    } else {
      return;
    }

    for (;;) {
      const int c = peek_ws();
      // Leaves without testing for a closing bracket, so in "[1,]" the "]" is next read as a value
      // and refused, and in an object the key check below refuses "}".
      if (c == ',' && accept_comma) {
        eat();
        break;
      }
      const bool closes = (c == ']' && current == '[') || (c == '}' && current == '{');
      if (!closes) {
        if (c < 0) {
          fail_peek(current == '[' ? SyntaxCode::EofWhileParsingList : SyntaxCode::EofWhileParsingObject);
        }
        if (accept_comma) {
          fail_peek(current == '[' ? SyntaxCode::ExpectedListCommaOrEnd : SyntaxCode::ExpectedObjectCommaOrEnd);
        }
        // Reached only in a container that was just opened and is not empty: its first member
        // starts here.
        break;
      }
      eat();
      if (open.empty()) return;
      current = open.back();
      open.pop_back();
      // The container just closed was itself a member of the one taken from the stack, so a comma
      // or another closing bracket must follow. The loop thus handles runs such as "]}]" in one
      // go.
      accept_comma = true;
    }

    // In an object the key and colon are consumed here, so the next round begins at a value just
    // as it does in an array.
    if (current == '{') {
      const int c = peek_ws();
      if (c < 0) fail_peek(SyntaxCode::EofWhileParsingObject);
      if (c != '"') fail_peek(SyntaxCode::KeyMustBeAString);
      eat();
      skip_string();
      const int colon = peek_ws();
      if (colon < 0) fail_peek(SyntaxCode::EofWhileParsingObject);
      if (colon != ':') fail_peek(SyntaxCode::ExpectedColon);
      eat();
    }
    enclosing = current;
  }
}

// ---- separators -----------------------------------------------------------

bool JsonReader::next_element(bool& first) {
  // The caller starts with first set to true and passes the same variable each time; it is cleared
  // once a member is found, and from then on a comma is required.
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) fail_peek(SyntaxCode::ExpectedListCommaOrEnd);
    first = false;
  } else {
    fail_peek(SyntaxCode::EofWhileParsingList);
  }
  // Only a consumed comma can lead to a "]" here, since a "]" without one has already returned
  // false.
  if (c == ']') fail_peek(SyntaxCode::TrailingComma);
  if (c < 0) fail_peek(SyntaxCode::EofWhileParsingValue);
  return true;
}

bool JsonReader::next_key(bool& first, std::string& key) {
  // Faults before the key is known are placed under an unknown step.
  PathScope unknown(*this, PathSegment::non_text_key());
  int c = peek_ws();
  if (c == '}') return false;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) fail_peek(SyntaxCode::ExpectedObjectCommaOrEnd);
    first = false;
  } else {
    fail_peek(SyntaxCode::EofWhileParsingObject);
  }
  if (c == '"') {
    eat();
    // Still inside the unknown path step, so a fault within the key's own text is placed there
    // too. The colon is left for expect_colon.
    key = parse_string();
    return true;
  }
  if (c == '}') fail_peek(SyntaxCode::TrailingComma);
  if (c >= 0) fail_peek(SyntaxCode::KeyMustBeAString);
  fail_peek(SyntaxCode::EofWhileParsingValue);
}

void JsonReader::expect_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return;
  }
  fail_peek(c < 0 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::ExpectedColon);
}

// Also run by in_container after the body has failed. A fault raised here is then dropped, but the
// bytes consumed still decide the position a record-level fault receives.
void JsonReader::end_seq() {
  const int c = peek_ws();
  if (c == ']') {
    eat();
    return;
  }
  if (c == ',') {
    eat();
    // Reached when the body stopped before the array did. The argument is evaluated first and
    // steps over blanks, so the position is that of the byte after the comma, and it tells a stray
    // comma from surplus elements.
    fail_peek(peek_ws() == ']' ? SyntaxCode::TrailingComma : SyntaxCode::TrailingCharacters);
  }
  fail_peek(c < 0 ? SyntaxCode::EofWhileParsingList : SyntaxCode::TrailingCharacters);
}

void JsonReader::end_map() {
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return;
  }
  if (c == ',') fail_peek(SyntaxCode::TrailingComma);
  fail_peek(c < 0 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::TrailingCharacters);
}

// Scalars are read through the normal parsers, so a malformed one raises its own syntax fault
// instead of the type fault. Arrays and objects are named by their bracket alone and left unread.
void JsonReader::fail_invalid_type(std::string_view expected) {
  const int c = peek_ws();
  std::string found;
  switch (c) {
    case 'n': eat(); parse_literal("ull"); found = "null"; break;
    case 't': eat(); parse_literal("rue"); found = "boolean `true`"; break;
    case 'f': eat(); parse_literal("alse"); found = "boolean `false`"; break;
    case '-': eat(); found = found_number(parse_number(false)); break;
    case '"': {
      eat();
      const std::string s = parse_string();
      found = found_string(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (is_digit(c)) {
        found = found_number(parse_number(true));
      } else if (c < 0) {
        fail_peek(SyntaxCode::EofWhileParsingValue);
      } else {
        fail_peek(SyntaxCode::ExpectedSomeValue);
      }
  }
  fail_data(invalid_type(found, expected));
}

}  // namespace morvinta::http::records
