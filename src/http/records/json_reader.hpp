#pragma once
// The streaming JSON reader under every request record: one forward pass over
// the body, no document built first. Clients see its messages, paths, lines
// and columns verbatim, so every fault is raised at an exact place:
// - fail():      at the reader's position (bytes consumed so far);
// - fail_peek(): counting the byte that was looked at but not consumed;
// - data faults raised by a record as a whole (missing, duplicate, too short)
//   carry no position yet; the innermost enclosing array or object gives
//   them its position after it has stepped over its closing bracket.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "http/records/read_failure.hpp"

namespace morvinta::http::records {

class JsonReader {
 public:
  // Arrays and objects may be open 127 deep; the 128th fails.
  static constexpr int kNestingBudget = 128;

  explicit JsonReader(std::string_view text) noexcept : text_(text) {}

  // Steps over blanks (space, tab, line feed, carriage return) and returns
  // the next byte without consuming it, or -1 at the end of the text.
  int peek_ws() noexcept;
  int peek() const noexcept { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void eat() noexcept { ++pos_; }
  std::size_t offset() const noexcept { return pos_; }

  [[noreturn]] void fail(SyntaxCode code) const;
  [[noreturn]] void fail_peek(SyntaxCode code) const;
  // A data fault at the reader's position (just after the offending scalar,
  // or just before an offending array or object).
  [[noreturn]] void fail_data(std::string message) const;
  // A data fault of a record as a whole; see the header comment.
  [[noreturn]] void fail_data_later(std::string message) const;
  void place(RequestReadError& failure) const;

  // After the opening quote: the decoded text up to the closing quote.
  std::string parse_string();
  // After the first letter of true, false or null: the rest of the word.
  void parse_literal(std::string_view rest);
  // After an optional "-" (positive false when it was there).
  JsonNumber parse_number(bool positive);
  // Steps over one well-formed value without building it and without
  // spending nesting budget (values of undeclared keys).
  void skip_value();

  void enter();  // before eating "[" or "{"
  void leave() noexcept { ++depth_left_; }

  // The separators of arrays and objects. next_element returns false at the
  // closing "]" (not consumed); next_key reads the key into `key`.
  bool next_element(bool& first);
  bool next_key(bool& first, std::string& key);
  void expect_colon();
  void end_seq();
  void end_map();

  // A value that the expected kind refuses: names what was found (reading a
  // scalar fully) and fails with "invalid type: ..., expected ...".
  [[noreturn]] void fail_invalid_type(std::string_view expected);

  // Reads an array or object whose opening bracket is next: the body reads
  // the members, then the closing bracket is checked, and a record-level
  // fault of the body gets this position.
  template <class F>
  auto in_seq(F&& body) -> std::invoke_result_t<F&> {
    return in_container(std::forward<F>(body), false);
  }
  template <class F>
  auto in_map(F&& body) -> std::invoke_result_t<F&> {
    return in_container(std::forward<F>(body), true);
  }

  void push(PathSegment segment) { path_.push_back(std::move(segment)); }
  void pop() noexcept { path_.pop_back(); }
  const FieldPath& path() const noexcept { return path_; }

 private:
  template <class F>
  auto in_container(F&& body, bool map) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    enter();
    eat();
    std::optional<Result> result;
    std::optional<RequestReadError> failure;
    try {
      result.emplace(body());
    } catch (RequestReadError& f) {
      failure.emplace(std::move(f));
    }
    leave();
    // The closing bracket is looked for even after a fault: its position is
    // the one a record-level fault reports.
    try {
      map ? end_map() : end_seq();
    } catch (RequestReadError& f) {
      if (!failure) failure.emplace(std::move(f));
    }
    if (failure) {
      if (!failure->has_position()) place(*failure);
      throw std::move(*failure);
    }
    return std::move(*result);
  }

  void skip_to_escape() noexcept;
  void parse_escape(std::string& out);
  void parse_unicode_escape(std::string& out);
  std::uint16_t decode_hex_escape();
  void skip_string();
  void skip_escape();
  void skip_integer();
  void skip_decimal();
  void skip_exponent();
  JsonNumber number_tail(bool positive, std::uint64_t significand);
  double parse_decimal(bool positive, std::uint64_t significand, std::int32_t exponent_before);
  double parse_decimal_overflow(bool positive, std::uint64_t significand, std::int32_t exponent);
  double parse_exponent(bool positive, std::uint64_t significand, std::int32_t starting_exponent);
  double parse_long_integer(bool positive, std::uint64_t significand);
  double float_from_parts(bool positive, std::uint64_t significand, std::int32_t exponent) const;
  std::pair<std::size_t, std::size_t> position_of(std::size_t index) const noexcept;
  [[noreturn]] void fail_at(SyntaxCode code, std::size_t index) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_left_ = kNestingBudget;
  FieldPath path_;
};

// Adds one path segment for the duration of a scope.
class PathScope {
 public:
  PathScope(JsonReader& reader, PathSegment segment) : reader_(reader) { reader_.push(std::move(segment)); }
  ~PathScope() { reader_.pop(); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  JsonReader& reader_;
};

}  // namespace morvinta::http::records
