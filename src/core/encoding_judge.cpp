// The one judge of the encoding of an uploaded text that says nothing of
// it: UTF-8 or Windows-1252, told apart by whether each reading's letters
// fit the words they stand in (their script and case beside their
// neighbours), never by which block a letter comes from.
#include "core/encoding.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/text.hpp"

namespace morvinta::core {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";


// One character of a line as a reading gives it: where its bytes begin,
// and whether the reading judges it (a character beyond ASCII).
struct Read {
  char32_t cp = 0;
  std::size_t at = 0;
  bool judged = false;
};

constexpr char32_t kNotText = 0xFFFD;  // a byte the reading has no character for

std::vector<Read> utf8_reading(std::string_view line, std::size_t offset) {
  std::vector<Read> out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (const auto ch = decode_utf8_at(line, i)) {
      out.push_back({ch->first, offset + i, ch->second > 1});
      i += ch->second;
    } else {
      out.push_back({kNotText, offset + i, true});
      ++i;
    }
  }
  return out;
}

std::vector<Read> windows_1252_reading(std::string_view line, std::size_t offset) {
  std::vector<Read> out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b < 0x80) {
      out.push_back({b, offset + i, false});
      continue;
    }
    const std::string one = cp1252_to_utf8(line.substr(i, 1));
    out.push_back({decode_utf8_at(one, 0)->first, offset + i, true});
  }
  return out;
}

bool in(char32_t cp, std::uint32_t mask) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & mask) != 0; }
bool is_letter(char32_t cp) { return in(cp, U_GC_L_MASK); }
bool is_mark(char32_t cp) { return in(cp, U_GC_M_MASK); }
bool in_word(char32_t cp) { return in(cp, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK); }
bool is_upper(char32_t cp) { return in(cp, U_GC_LU_MASK | U_GC_LT_MASK); }
bool is_lower(char32_t cp) { return in(cp, U_GC_LL_MASK); }

UScriptCode script_of(char32_t cp) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(static_cast<UChar32>(cp), &status);
  return U_FAILURE(status) ? USCRIPT_UNKNOWN : s;
}

// A script of its own: Common and Inherited characters (digits, the
// modifier apostrophe, combining accents) go with any.
bool own_script(UScriptCode s) { return s != USCRIPT_COMMON && s != USCRIPT_INHERITED && s != USCRIPT_UNKNOWN; }

// Scripts one word of text mixes: Japanese writes Han with kana, Korean
// Han with Hangul.
UScriptCode writing_of(UScriptCode s) {
  switch (s) {
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_KATAKANA_OR_HIRAGANA:
    case USCRIPT_HANGUL:
    case USCRIPT_BOPOMOFO:
      return USCRIPT_HAN;
    default:
      return s;
  }
}

bool same_writing(char32_t a, char32_t b) {
  const UScriptCode sa = script_of(a), sb = script_of(b);
  if (!own_script(sa) || !own_script(sb)) return true;
  if (writing_of(sa) == writing_of(sb)) return true;
  return uscript_hasScript(static_cast<UChar32>(a), sb) || uscript_hasScript(static_cast<UChar32>(b), sa);
}

// What Windows-1252 text puts directly after an accented letter: a letter,
// ASCII, a no-break or soft hyphen, a closing quote (or an acute accent for
// one), a dash, an ellipsis or a bullet. UTF-8 read as Windows-1252 puts a
// sign there at nearly every letter ("\u00ce\u00bc" for "\u03bc", "\u00c3\u00a9" for
// "\u00e9", "\u00e2\u201a\u00ac" for "\u20ac").
bool follows_a_letter(char32_t cp) {
  if (cp < 0x80 || is_letter(cp) || is_mark(cp)) return true;
  switch (cp) {
    case 0xA0: case 0xAD: case 0xB4: case 0xBB: case 0x2019: case 0x201D: case 0x203A: case 0x2013: case 0x2014:
    case 0x2026: case 0x2022:
      return true;
    default:
      return false;
  }
}

// Whether the letter at `k` has a neighbour letter of its own writing on
// its line, or its line holds no letter of another writing to set it off.
bool writing_found_on_line(const std::vector<Read>& line, std::size_t k) {
  bool other = false;
  for (std::size_t j = 0; j < line.size(); ++j) {
    if (j == k || !is_letter(line[j].cp) || !own_script(script_of(line[j].cp))) continue;
    if (same_writing(line[j].cp, line[k].cp)) return true;
    other = true;
  }
  return !other;
}

// Whether the judged character at `k` fits the word it stands in.
bool fits(const std::vector<Read>& line, std::size_t k, bool windows_1252) {
  const char32_t cp = line[k].cp;
  if (cp == kNotText || in(cp, U_GC_CC_MASK | U_GC_CN_MASK | U_GC_CO_MASK | U_GC_CS_MASK)) return false;
  const char32_t before = k > 0 ? line[k - 1].cp : U' ';
  const char32_t after = k + 1 < line.size() ? line[k + 1].cp : U' ';
  if (is_mark(cp)) {
    // An accent of a script of its own belongs on a letter of that script.
    return !own_script(script_of(cp)) || (is_letter(before) && same_writing(before, cp));
  }
  if (!is_letter(cp)) return true;
  // Case: a small letter that has a capital does not stand between
  // capitals ("REN\u0252S"); a capital does not follow a small letter
  // beyond ASCII ("Caf\u00c3").
  if (is_lower(cp) && is_upper(before) && is_upper(after) && u_toupper(static_cast<UChar32>(cp)) != static_cast<UChar32>(cp)) {
    return false;
  }
  if (windows_1252 && is_upper(cp) && is_lower(before)) return false;
  if (windows_1252 && !follows_a_letter(after)) return false;
  // Script: the letters of one word share their writing; a letter alone in
  // its word shares it with a letter of its line, unless the line holds
  // none of another.
  if (!own_script(script_of(cp))) return true;
  bool word_has_letters = false;
  for (std::size_t j = k; j-- > 0 && in_word(line[j].cp);) {
    if (!is_letter(line[j].cp) || !own_script(script_of(line[j].cp))) continue;
    if (!same_writing(line[j].cp, cp)) return false;
    word_has_letters = true;
  }
  for (std::size_t j = k + 1; j < line.size() && in_word(line[j].cp); ++j) {
    if (!is_letter(line[j].cp) || !own_script(script_of(line[j].cp))) continue;
    if (!same_writing(line[j].cp, cp)) return false;
    word_has_letters = true;
  }
  return word_has_letters || script_of(cp) == USCRIPT_LATIN || writing_found_on_line(line, k);
}

// Each line holding bytes beyond ASCII, with where it begins.
template <typename Visit>
void for_each_line_beyond_ascii(std::string_view bytes, Visit&& visit) {
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(begin, end - begin);
    for (const char c : line) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        if (!visit(line, begin)) return;
        break;
      }
    }
    begin = end + 1;
  }
}

// Where the first character a reading gives stands that fits no word, if
// any (a byte-order mark inside the text, which begins a joined file, is no
// sign either way).
std::optional<std::size_t> first_misfit(std::string_view bytes, bool windows_1252) {
  std::optional<std::size_t> found;
  for_each_line_beyond_ascii(bytes, [&](std::string_view line, std::size_t offset) {
    const std::vector<Read> read = windows_1252 ? windows_1252_reading(line, offset) : utf8_reading(line, offset);
    for (std::size_t k = 0; k < read.size(); ++k) {
      if (!read[k].judged) continue;
      if (!windows_1252 && read[k].cp == 0xFEFF) continue;
      if (windows_1252 && bytes.substr(read[k].at, 3) == kByteOrderMark) {
        k += 2;
        continue;
      }
      if (!fits(read, k, windows_1252)) {
        found = read[k].at;
        return false;
      }
    }
    return true;
  });
  return found;
}

// Every character of two or more bytes that fits no word in the UTF-8
// reading, by where it begins (ascending).
std::vector<std::size_t> utf8_misfits(std::string_view bytes) {
  std::vector<std::size_t> out;
  for_each_line_beyond_ascii(bytes, [&](std::string_view line, std::size_t offset) {
    const std::vector<Read> read = utf8_reading(line, offset);
    for (std::size_t k = 0; k < read.size(); ++k) {
      if (read[k].judged && read[k].cp != kNotText && !fits(read, k, false)) out.push_back(read[k].at);
    }
    return true;
  });
  return out;
}

bool ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes that are not UTF-8 as a whole: UTF-8 that lost or broke a byte, or
// Windows-1252 (see the header).
TextEncodingVerdict judge_damaged(std::string_view bytes) {
  TextEncodingVerdict out;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const auto continuation = [&](std::size_t k) { return k < bytes.size() && (at(k) & 0xC0) == 0x80; };
  const std::vector<std::size_t> misfits = utf8_misfits(bytes);
  const auto misfit = [&](std::size_t k) { return std::binary_search(misfits.begin(), misfits.end(), k); };
  bool says_utf8 = false;          // something only UTF-8 text holds
  bool says_1252 = false;          // a pair whose UTF-8 letter fits no word
  bool letter_pair = false;        // a valid pair whose letter fits its word
  bool only_1252_letters = true;   // every bad byte is a letter of Windows-1252
  std::optional<std::size_t> first_bad;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = at(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (const auto ch = decode_utf8_at(bytes, i)) {
      if (ch->second >= 3) {
        says_utf8 = true;
      } else if (!misfit(i)) {
        letter_pair = true;
        // "Caf\xC3\xA9": a capital A with a tilde and a symbol inside a word
        // is no Windows-1252 text.
        if (i > 0 && ascii_letter(at(i - 1))) says_utf8 = true;
      } else {
        says_1252 = true;
      }
      i += ch->second;
      continue;
    }
    if (!first_bad) first_bad = i;
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    std::size_t next = i + 1;
    if (length > 0) {
      // A character cut in two by a line end: the bytes after it complete
      // it, into a letter that fits the word before the cut.
      std::size_t after = next;
      if (after < bytes.size() && at(after) == '\r') ++after;
      if (after < bytes.size() && at(after) == '\n') ++after;
      if (after > next && continuation(after)) {
        std::string whole(1, static_cast<char>(c));
        for (std::size_t k = after; k < bytes.size() && k < after + length - 1 && continuation(k); ++k) {
          whole.push_back(bytes[k]);
        }
        const auto ch = whole.size() == length ? decode_utf8_at(whole, 0) : std::nullopt;
        if (ch) {
          std::string word(bytes.substr(i - std::min<std::size_t>(i, 1), std::min<std::size_t>(i, 1)));
          word += whole;
          const std::vector<Read> read = utf8_reading(word, 0);
          if (length >= 3 || fits(read, read.size() - 1, false)) says_utf8 = true;
        }
      }
      std::size_t held = 0;
      while (held + 1 < length && continuation(next)) {
        ++held;
        ++next;
      }
      // The first byte of a Latin-1 letter alone, or a quote, a dash, the
      // euro sign, a byte-order mark or an emoji cut short: UTF-8 that lost
      // a byte.
      if ((held == 0 && (c == 0xC2 || c == 0xC3)) || (held > 0 && (c == 0xE2 || c == 0xEF || c == 0xF0))) {
        says_utf8 = true;
      }
      if (held > 0) only_1252_letters = false;
    } else if (c < 0xC0 || c == 0xFF) {
      // A symbol of Windows-1252 (or a byte a UTF-8 character lost its
      // first byte before), or a stray 0xFF: no letter.
      only_1252_letters = false;
    }
    i = next;
  }
  out.first_bad = first_bad.value_or(0);
  if (says_utf8) {
    out.encoding = says_1252 ? TextEncoding::Unclear : TextEncoding::DamagedUtf8;
  } else if (says_1252 || !letter_pair || only_1252_letters) {
    out.encoding = TextEncoding::Windows1252;
  } else {
    out.encoding = TextEncoding::Unclear;
  }
  return out;
}

}  // namespace

TextEncodingVerdict judge_text_encoding(std::string_view bytes, TextEncoding declared) {
  if (!is_valid_utf8(bytes)) return judge_damaged(bytes);
  TextEncodingVerdict out;
  if (declared == TextEncoding::Windows1252) {
    // Declared Windows-1252: so read, unless only UTF-8 gives words.
    const auto misfit = first_misfit(bytes, true);
    if (!misfit || first_misfit(bytes, false)) return {TextEncoding::Windows1252, misfit.value_or(0)};
    return out;
  }
  const auto misfit = first_misfit(bytes, false);
  if (misfit && !first_misfit(bytes, true)) return {TextEncoding::Windows1252, *misfit};
  return out;
}

}  // namespace morvinta::core
