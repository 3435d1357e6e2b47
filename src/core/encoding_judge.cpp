// The one judge of the encoding of an uploaded text that says nothing of
// it: one pass over its bytes, no reading of words.
#include "core/encoding.hpp"

#include <optional>

namespace morvinta::core {

namespace {

// Bytes Windows-1252 leaves without a character.
bool undefined_in_windows_1252(unsigned char b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

// A letter of Latin-1 as UTF-8 writes it in two bytes ("\xC3\xA9" for
// "\u00e9"), which Windows-1252 would show as "\u00c3" or "\u00c2" before a
// sign. (Its signs, "\xC2\xA3" for "\u00a3", are Windows-1252's "\u00c2\u00a3"
// as well.)
bool latin_1_letter(char32_t cp) {
  return cp == 0xAA || cp == 0xB5 || cp == 0xBA || (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7);
}

// The punctuation, currency and letter-like signs of UTF-8 (U+2000 to
// U+213F: "\u2019", "\u20ac", "\u2122") and its byte-order mark, which
// Windows-1252 would show as "\u00e2\u20ac\u2122", "\u00e2\u201a\u00ac",
// "\u00ef\u00bb\u00bf": no Windows-1252 text writes those.
bool utf8_sign(char32_t cp) { return (cp >= 0x2000 && cp < 0x2140) || cp == 0xFEFF; }

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool line_end(char c) { return c == '\r' || c == '\n'; }

// Whether the stray lead byte at `i` begins a character of UTF-8 that a
// line end cut in two: the bytes after the line end complete it.
bool cut_by_line_end(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0) return false;
  std::size_t j = i + 1;
  if (bytes.substr(j, 2) == "\r\n") {
    j += 2;
  } else if (j < bytes.size() && line_end(bytes[j])) {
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
// no capital \u00c3 or \u00c2 after a small letter, nor \u00c3 before one),
// the first two bytes of a sign of UTF-8 whose last was lost ("\xE2\x80s",
// which Windows-1252 would show as "\u00e2\u20ac"), or a byte-order mark
// that lost its middle byte ("\xEF\xBF:20:", "\u00ef\u00bf"), or its last
// where a line begins. (A
// Windows-1252 letter before a sign, "P\u00e2\u2019s", "Tha\u00ef\u2019s",
// "Gu\u00f0\u2019s", is the first bytes of other characters.)
bool lost_a_byte(std::string_view bytes, std::size_t i) {
  const auto b = static_cast<unsigned char>(bytes[i]);
  const auto next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
  if (b == 0xC2 || b == 0xC3) {
    return (i > 0 && small_ascii_letter(bytes[i - 1])) || (b == 0xC3 && small_ascii_letter(static_cast<char>(next)));
  }
  if (b == 0xE2) return next >= 0x80 && next <= 0x84;
  if (b != 0xEF) return false;
  return next == 0xBF || (next == 0xBB && (i == 0 || line_end(bytes[i - 1])));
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
  std::optional<std::size_t> damage;     // a stray byte where UTF-8 lost or gained one
  bool own = false;                      // the file holds UTF-8's own sequences
  // The stray byte (or C1 control) last met and where it ends; the run of
  // adjacent characters of two bytes or more last met (a word in a script
  // other than Latin, where each letter is such a character), where it
  // ends, how many it holds and the stray byte right before it.
  std::size_t stray_at = 0, stray_end = std::string_view::npos;
  std::size_t run_end = std::string_view::npos, run = 0, last_length = 0;
  std::optional<std::size_t> stray_before_run;
  const auto damaged_at = [&](std::size_t at) {
    if (!damage) damage = at;
  };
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
      if (latin_1_letter(ch->first) || utf8_sign(ch->first)) own = true;
      if (run_end == i) {
        ++run;
      } else {
        run = 1;
        stray_before_run = stray_end == i ? std::optional<std::size_t>(stray_at) : std::nullopt;
      }
      // A stray byte beside a word of such characters, or beside one of
      // four bytes: a Windows-1252 letter before a sign or a no-break
      // space forms one character of two or three bytes, never more. And
      // 0xFF beside one: no byte of UTF-8, and no Windows-1252 text writes
      // "\u00ff" beside a letter and a sign.
      if (stray_before_run && (run >= 2 || length == 4 || bytes[*stray_before_run] == '\xFF')) {
        damaged_at(*stray_before_run);
      }
      run_end = i + length;
      last_length = length;
    } else {
      if (ch) length = ch->second;  // a C1 control, which no text holds
      if (!stray) stray = i;
      if (run_end == i && (run >= 2 || last_length == 4 || b == 0xFF)) damaged_at(i);
      if (length == 1 && (cut_by_line_end(bytes, i) || lost_a_byte(bytes, i))) damaged_at(i);
      stray_at = i;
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
  // In a file that holds UTF-8's own sequences every stray byte is damage.
  if (own) return {TextEncoding::DamagedUtf8, *stray};
  if (damage) return {TextEncoding::DamagedUtf8, *damage};
  if (undefined) return {TextEncoding::NotWindows1252, *undefined};
  return {TextEncoding::Windows1252, *stray};
}

}  // namespace morvinta::core
