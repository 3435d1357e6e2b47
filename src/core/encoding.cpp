/*
 * Converts text between UTF-8, UTF-16 and code page 1252, and recognises UTF-16 or UTF-32 input
 * from its first bytes. The converters turn what they cannot read or represent into a replacement
 * character ('?' or U+FFFD) instead of failing. The strict decoder decode_utf8_at feeds the two
 * converters that read UTF-8, while append_utf8 writes the characters of those that produce it.
 * For whole inputs, saved_unicode_form picks the form, decode_saved_text converts it piece by
 * piece, and saved_text_as_utf8 collects the pieces.
 */
#include "core/encoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace morvinta::core {

namespace {

// Code points of the bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr std::array<std::uint16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Control characters, line breaks and tabs included, match no branch and come out as '?', as does
// 0x7F.
char to_cp1252(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    // The zero test stops U+0000 from matching one of the table's unassigned slots.
    if (kHigh[i] != 0 && kHigh[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}


}  // namespace

// The character at `i` and its length in bytes; none for a malformed
// sequence (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::pair<char32_t, std::size_t>> decode_utf8_at(std::string_view s, std::size_t i) {
  // The caller must pass i below s.size(); only the continuation bytes are checked against the
  // end.
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    return std::make_pair(static_cast<char32_t>(lead), std::size_t{1});
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::make_pair(cp, len);
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so callers may pass an unpaired UTF-16
  // unit and get U+FFFD.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_to_cp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    if (const auto ch = decode_utf8_at(utf8, i)) {
      out.push_back(to_cp1252(ch->first));
      i += ch->second;
    } else {
      out.push_back('?');
      // Stepping a single byte after a failure gives one '?' per undecodable byte, so a character
      // cut after two of its three bytes gives two.
      ++i;
    }
  }
  return out;
}

// Writes no byte order mark; each malformed byte becomes U+FFFD.
std::string utf8_to_utf16be(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  const auto unit = [&](char32_t u) {
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0xFFFD;
    if (const auto ch = decode_utf8_at(utf8, i)) {
      cp = ch->first;
      i += ch->second;
    } else {
      ++i;
    }
    if (cp >= 0x10000) {
      // Example: U+1F600 leaves 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits
      // 0x200 give 0xDE00.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string cp1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else if (b < 0xA0) {
      const std::uint16_t cp = kHigh[b - 0x80];
      append_utf8(out, cp == 0 ? 0xFFFD : cp);
    } else {
      // From 0xA0 up the code page and Unicode agree, so the byte is its own code point.
      append_utf8(out, b);
    }
  }
  return out;
}

// Copies each UTF-8 byte order mark through unchanged, wherever it stands, and converts the
// stretches between them. Converted like the rest, a mark would turn into three visible
// characters.
std::string cp1252_file_to_utf8(std::string_view bytes) {
  static constexpr std::string_view kMark = "\xEF\xBB\xBF";
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  // begin may equal the size, for empty input or a mark at the very end; the last stretch is then
  // empty and the search finds nothing, which ends the loop.
  for (std::size_t begin = 0; begin <= bytes.size();) {
    const std::size_t mark = bytes.find(kMark, begin);
    const std::size_t end = mark == std::string_view::npos ? bytes.size() : mark;
    out += cp1252_to_utf8(bytes.substr(begin, end - begin));
    if (mark == std::string_view::npos) break;
    out += kMark;
    begin = mark + kMark.size();
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    const unsigned char c = at(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t need = 0;
    // Narrowing the second byte rules out overlong forms (0xE0, 0xF0), surrogates (0xED) and
    // values past U+10FFFF (0xF4) without computing the code point.
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // On failure k is the number of bytes accepted so far, lead included. For E2 82 41 it stops at
    // 2, so one U+FFFD replaces E2 82 and the 41 is read again as 'A'.
    std::size_t k = 1;
    bool ok = true;
    for (; k <= need; ++k) {
      if (i + k >= bytes.size()) {
        ok = false;
        break;
      }
      const unsigned char b = at(i + k);
      const unsigned char low = k == 1 ? lo : 0x80;
      const unsigned char high = k == 1 ? hi : 0xBF;
      if (b < low || b > high) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(bytes.substr(i, need + 1));
      i += need + 1;
    } else {
      out += kReplacement;
      i += k;  // the valid prefix is one maximal subpart
    }
  }
  return out;
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads two bytes, so i + 1 must be inside the input.
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8) | b : (b << 8) | a;
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char32_t u = unit(i);
    i += 2;
    // The low unit is consumed only when it completes the pair; otherwise it is read again as a
    // character of its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    append_utf8(out, u);  // an unpaired surrogate becomes U+FFFD there
  }
  // An odd byte left at the end cannot form a unit and becomes one U+FFFD.
  if (i < bytes.size()) append_utf8(out, 0xFFFD);
  return out;
}

SavedUnicodeForm saved_unicode_form(std::string_view c) {
  using namespace std::string_view_literals;
  // The UTF-32 tests must come first: the little-endian mark FF FE 00 00 begins with the UTF-16
  // mark FF FE and would be taken for it.
  if (c.starts_with("\xFF\xFE\0\0"sv)) return {SavedForm::Utf32LittleEndian, 4};
  if (c.starts_with("\0\0\xFE\xFF"sv)) return {SavedForm::Utf32BigEndian, 4};
  if (c.starts_with("<\0\0\0"sv)) return {SavedForm::Utf32LittleEndian, 0};
  if (c.starts_with("\0\0\0<"sv)) return {SavedForm::Utf32BigEndian, 0};
  if (c.starts_with("\xFF\xFE"sv)) return {SavedForm::Utf16LittleEndian, 2};
  if (c.starts_with("\xFE\xFF"sv)) return {SavedForm::Utf16BigEndian, 2};
  // Without a mark, the zero bytes decide: mostly Latin text in UTF-16 has a zero in nearly every
  // high byte, which comes second in little-endian order and first in big-endian.
  const std::size_t pairs = std::min<std::size_t>(c.size() / 2, 256);
  if (pairs < 2) return {};
  std::size_t nul_first = 0, nul_second = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    nul_first += c[2 * i] == '\0';
    nul_second += c[2 * i + 1] == '\0';
  }
  // Integer forms of at least 90% and at most 10%: with 256 pairs, 231 or more zeros on one side
  // and 25 or fewer on the other.
  const auto most = [&](std::size_t n) { return n * 10 >= pairs * 9; };
  const auto few = [&](std::size_t n) { return n * 10 <= pairs; };
  if (most(nul_second) && few(nul_first)) return {SavedForm::Utf16LittleEndian, 0};
  if (most(nul_first) && few(nul_second)) return {SavedForm::Utf16BigEndian, 0};
  return {};
}

// Returns false without calling out when the input is not recognised as UTF-16 or UTF-32, and
// throws for UTF-32. The bytes_done passed to out counts from the start of the input, mark
// included.
bool decode_saved_text(std::string_view bytes, std::size_t chunk_bytes,
                       const std::function<void(std::string_view utf8, std::size_t bytes_done)>& out) {
  const auto saved = saved_unicode_form(bytes.substr(0, 512));
  switch (saved.form) {
    case SavedForm::Plain:
      return false;
    case SavedForm::Utf32LittleEndian:
      throw UnreadUnicodeForm("The file is in UTF-32 (little-endian), which is not read: save it as UTF-8");
    case SavedForm::Utf32BigEndian:
      throw UnreadUnicodeForm("The file is in UTF-32 (big-endian), which is not read: save it as UTF-8");
    case SavedForm::Utf16LittleEndian:
    case SavedForm::Utf16BigEndian:
      break;
  }
  const bool big_endian = saved.form == SavedForm::Utf16BigEndian;
  // An even size keeps units whole. The minimum of 4 guarantees progress, since holding back a
  // high surrogate from a 2-byte piece would leave length 0 and loop forever.
  chunk_bytes = std::max<std::size_t>(chunk_bytes & ~std::size_t{1}, 4);
  std::size_t from = saved.mark_bytes;
  while (from < bytes.size()) {
    std::size_t length = std::min(chunk_bytes, bytes.size() - from);
    // A surrogate pair is never split between two pieces.
    if (from + length < bytes.size() && length >= 2) {
      // The high byte of the piece's last unit, which is the first of its two bytes in big-endian
      // order. A high surrogate there moves to the next piece, as each half converted alone would
      // become U+FFFD.
      const auto hi = static_cast<unsigned char>(bytes[from + length - (big_endian ? 2 : 1)]);
      if (hi >= 0xD8 && hi <= 0xDB) length -= 2;
    }
    out(utf16_to_utf8(bytes.substr(from, length), big_endian), from + length);
    from += length;
  }
  return true;
}

std::optional<std::string> saved_text_as_utf8(std::string_view bytes) {
  std::string text;
  // A chunk larger than the input, even after rounding down to even, delivers everything in one
  // call. Input holding just a UTF-16 mark makes no call and yields an empty string, not none.
  const bool decoded = decode_saved_text(bytes, bytes.size() + 4,
                                         [&](std::string_view utf8, std::size_t) { text.append(utf8); });
  if (!decoded) return std::nullopt;
  return text;
}

}  // namespace morvinta::core
