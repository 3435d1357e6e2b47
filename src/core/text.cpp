/*
 * Trims, splits, measures, checks, decodes and quotes text held as UTF-8 or raw bytes. Most
 * functions stand alone and return new strings, so no state is shared. The Unicode trimming and
 * splitting go through decode_at, which trusts its input to be valid; is_valid_utf8 and excerpt do
 * their own checking and take any bytes.
 */
#include "core/text.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/encoding.hpp"

namespace morvinta::core {

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one character at `i` of valid UTF-8; returns its length.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  // The lead byte alone gives the length. E2 80 A8, for example, has length 3 and keeps 0x2, then
  // 0x80, then 0x2028, the line separator.
  const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  out = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  // The test against s.size() keeps a character cut off at the end from being read past the view.
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) out = (out << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

}  // namespace

std::string trim_ascii(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ascii_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_ascii_space(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string trim_unicode(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    char32_t c;
    const auto len = decode_at(s, b, c);
    if (!is_unicode_space(c)) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, since the last character may
    // be several bytes long. It stops at b, so the part already trimmed in front is not entered
    // again.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    decode_at(s, start, c);
    if (!is_unicode_space(c)) break;
    e = start;
  }
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> split_unicode_whitespace(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < s.size()) {
    char32_t c;
    const auto len = decode_at(s, i, c);
    if (is_unicode_space(c)) {
      // A word ends at the first space after it; further spaces find in_word false and add
      // nothing, so no empty words appear.
      if (in_word) words.emplace_back(s.substr(start, i - start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = i;
    }
    i += len;
  }
  // A word that runs to the end of the text has no space to close it.
  if (in_word) words.emplace_back(s.substr(start));
  return words;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    // min is the smallest code point that needs this length. Anything below it is an overlong
    // form: C0 80 decodes to 0, under 0x80, and is rejected.
    char32_t cp, min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Besides overlong forms, this rejects values past the last code point and the surrogates,
    // which UTF-8 may not carry.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string utf8_prefix(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0, chars = 0;
  while (i < s.size() && chars < max_chars) {
    // Takes one byte and then the continuation bytes after it, so the cut never falls inside a
    // character of valid text.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return std::string(s.substr(0, i));
}

std::size_t utf8_length(std::string_view s) {
  std::size_t chars = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  return chars;
}

std::string excerpt(std::string_view value) {
  std::string out;
  std::size_t i = 0;
  // Counts characters of the input, not of the output: an escape such as \x{e9} uses up one of the
  // kExcerptLength places. The ellipsis is added only when input remains after the last place.
  for (std::size_t chars = 0; i < value.size(); ++chars) {
    if (chars == kExcerptLength) {
      out += "\u2026";
      break;
    }
    const auto c = static_cast<unsigned char>(value[i]);
    // Length promised by the lead byte, 0 for a byte that cannot lead. The loop below sets it back
    // to 0 when a continuation byte is missing or wrong, which also ends that loop.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    for (std::size_t k = 1; k < len; ++k) {
      if (i + k >= value.size() || (static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80) len = 0;
    }
    if (len == 0) {
      // Only the one bad byte is escaped and skipped; decoding starts afresh at the next byte.
      out += fmt::format("\\x{{{:02x}}}", c);
      ++i;
      continue;
    }
    if (len > 1) {
      out.append(value.substr(i, len));
      i += len;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

void refuse_nul(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) throw ApiError::validation(std::string(kNulRefusal));
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte characters are 0x80 or above and fall outside A to Z, so UTF-8 text passes
  // through intact.
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds both sides byte by byte without building strings, which lets the function be noexcept.
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the "%", so "%4" at the end of the text is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int h = hex(text[i + 1]), l = hex(text[i + 2]);
      if (h >= 0 && l >= 0) {
        out += static_cast<char>(h * 16 + l);
        // Skips the two digits; the loop's own ++i skips the "%".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string plus(text);
  // Must come before the percent-decoding: "%2B" then yields a literal "+", where the other order
  // would turn it into a blank.
  for (auto& c : plus) {
    if (c == '+') c = ' ';
  }
  return utf8_lossy(percent_decode(plus));
}

std::vector<std::string> split_comma_list(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const auto comma = s.find(',', start);
    std::string piece = trim_unicode(s.substr(start, comma == std::string_view::npos ? s.size() - start : comma - start));
    // "a, ,b" gives "a" and "b"; the piece between the commas is empty once trimmed.
    if (!piece.empty()) out.push_back(std::move(piece));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

}  // namespace morvinta::core
