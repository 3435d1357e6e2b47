#pragma once
// How long the lines of an MT940 :86: field are, in characters (a letter
// written in two bytes of UTF-8 fills one place of a line) or in bytes:
// what the reader of the field and the measure of an export share. Used by
// the MT940 reader only.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "modules/bank/mt940_information.hpp"

namespace morvinta::bank::mt940 {

constexpr std::size_t kFirstWithTag = kSwiftLineWidth - kTagWidth;  // 61

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters, not bytes: a letter written in two bytes of UTF-8 fills one
// place of a line.
inline std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

inline std::size_t width_of(std::string_view text, bool count_bytes) { return count_bytes ? text.size() : characters(text); }

inline std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

inline std::string_view without_leading_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The first `width` characters (or bytes) of a text.
inline std::string_view first_of(std::string_view text, std::size_t width, bool count_bytes) {
  if (count_bytes) return text.substr(0, std::min(width, text.size()));
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == width) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// A line's length as the bank wrote it, and without the blanks after it
// (ING ends every line with one).
struct Measure {
  std::size_t written = 0;
  std::size_t text = 0;
};

inline Measure measure(std::string_view line, bool count_bytes) {
  return {width_of(line, count_bytes), width_of(without_trailing_blanks(line), count_bytes)};
}

// Whether a line fills `width`: its text reaches the width, and what stands
// past it, if anything, is blanks.
inline bool fills(const Measure& m, std::size_t width) { return m.written > 0 && m.text <= width && width <= m.written; }
inline bool fills(std::string_view line, std::size_t width, bool count_bytes) {
  // (A line of fewer bytes than the width has fewer characters too.)
  return line.size() >= width && fills(measure(line, count_bytes), width);
}
// The characters of a line's text, blanks after it not counted, where
// they may be more than `at_least`; otherwise 0.
inline std::size_t text_longer_than(std::string_view line, std::size_t at_least, bool count_bytes) {
  if (line.size() <= at_least) return 0;
  return measure(line, count_bytes).text;
}

struct TextLine {
  std::string_view text;
  std::size_t next = 0;
};

inline TextLine lf_line_at(std::string_view text, std::size_t start) {
  const auto* lf = static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
  const std::size_t end = lf == nullptr ? text.size() : static_cast<std::size_t>(lf - text.data());
  std::string_view line = text.substr(start, end - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return {line, lf == nullptr ? end : end + 1};
}

}  // namespace morvinta::bank::mt940
