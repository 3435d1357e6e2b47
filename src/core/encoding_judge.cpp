// The one judge of the encoding of an uploaded text that says nothing of
// it: one pass over its bytes, no reading of words.
#include "core/encoding.hpp"

#include <optional>

namespace morvinta::core {

namespace {

// Bytes Windows-1252 leaves without a character.
bool undefined_in_windows_1252(unsigned char b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

// A letter of Latin-1 as UTF-8 writes it in two bytes ("\xC3\xA9" for
// "\u00e9"), which Windows-1252 would show as "\u00c3" or "\u00c2" before a sign.
bool latin_1_letter(char32_t cp) {
  return cp == 0xAA || cp == 0xB5 || cp == 0xBA || (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7);
}

// The punctuation, currency and letter-like signs of UTF-8 (U+2000 to
// U+213F: "\u2019", "\u20ac", "\u2122") and its byte-order mark, which
// Windows-1252 would show as "\u00e2\u20ac\u2122", "\u00e2\u201a\u00ac",
// "\u00ef\u00bb\u00bf": no Windows-1252 text writes those.
bool utf8_sign(char32_t cp) { return (cp >= 0x2000 && cp < 0x2140) || cp == 0xFEFF; }

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether the stray lead byte at `i` begins a character of UTF-8 that a
// line end cut in two: the bytes after the line end complete it.
bool cut_by_line_end(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0) return false;
  std::size_t j = i + 1;
  if (bytes.substr(j, 2) == "\r\n") {
    j += 2;
  } else if (j < bytes.size() && (bytes[j] == '\r' || bytes[j] == '\n')) {
    ++j;
  } else {
    return false;
  }
  std::string whole(1, static_cast<char>(lead));
  for (; j < bytes.size() && whole.size() < length && continuation(static_cast<unsigned char>(bytes[j])); ++j) {
    whole.push_back(bytes[j]);
  }
  return whole.size() == length && decode_utf8_at(whole, 0).has_value();
}

bool small_ascii_letter(char c) { return c >= 'a' && c <= 'z'; }

// Whether the stray byte at `i` is the first byte of a Latin-1 letter
// alone beside a small letter ("Caf\xC3 ", "M\xC3ller": Windows-1252 writes
// no capital \u00c3 or \u00c2 after a small letter, nor \u00c3 before one), or the
// first bytes of a sign or byte-order mark cut short ("\xE2\x99s",
// "\xEF\xBF:"), which Windows-1252 would show as "\u00e2\u2122", "\u00ef\u00bf".
bool lost_a_byte(std::string_view bytes, std::size_t i) {
  const auto b = static_cast<unsigned char>(bytes[i]);
  if (b == 0xC2 || b == 0xC3) {
    return (i > 0 && small_ascii_letter(bytes[i - 1])) ||
           (b == 0xC3 && i + 1 < bytes.size() && small_ascii_letter(bytes[i + 1]));
  }
  return (b == 0xE2 || b == 0xEF || b == 0xF0) && i + 1 < bytes.size() &&
         continuation(static_cast<unsigned char>(bytes[i + 1]));
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto ch = decode_utf8_at(bytes, i);
    if (!ch) return i;
    i += ch->second;
  }
  return bytes.size();
}

TextEncodingVerdict judge_text_encoding(std::string_view bytes) {
  std::optional<std::size_t> stray;      // a byte of no UTF-8 character, or a C1 control
  std::optional<std::size_t> undefined;  // a byte Windows-1252 has no character for
  bool damage = false;                   // a sign of UTF-8 that lost or gained a byte
  std::size_t stray_end = std::string_view::npos, character_end = std::string_view::npos;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    const auto ch = decode_utf8_at(bytes, i);
    if (ch && ch->first >= 0xA0) {
      length = ch->second;
      // UTF-8's own letters and signs, and a character beside a stray byte.
      if (latin_1_letter(ch->first) || utf8_sign(ch->first) || stray_end == i) damage = true;
      character_end = i + length;
    } else {
      if (ch) length = ch->second;  // a C1 control, which no text holds
      if (!stray) stray = i;
      // A stray byte beside a character of UTF-8, a character cut by a line
      // end, or one that lost a byte.
      if (character_end == i || (length == 1 && (cut_by_line_end(bytes, i) || lost_a_byte(bytes, i)))) damage = true;
      stray_end = i + length;
    }
    if (!undefined) {
      for (std::size_t k = i; k < i + length; ++k) {
        if (undefined_in_windows_1252(static_cast<unsigned char>(bytes[k]))) {
          undefined = k;
          break;
        }
      }
    }
    i += length;
  }
  if (!stray) return {TextEncoding::Utf8, 0};
  if (damage) return {TextEncoding::DamagedUtf8, *stray};
  if (undefined) return {TextEncoding::NotWindows1252, *undefined};
  return {TextEncoding::Windows1252, *stray};
}

}  // namespace morvinta::core
