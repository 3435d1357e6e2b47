/*
 * Turns a raw query string into decoded key and value pairs, and the text of single values into
 * integers or booleans. query_pairs splits the string and hands each side to form_decode, which
 * undoes the escapes and repairs the bytes through lossy_utf8; read_raw_query folds the pairs into
 * a map. The number and boolean readers throw QueryFault on text they refuse.
 */
#include "api/records/query.hpp"

namespace morvinta::api::records {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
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
    // Four lead bytes narrow this range: E0 and F0 raise the lower bound against overlong forms,
    // ED lowers the upper one against surrogates, and F4 lowers it to stop at U+10FFFF.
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
    // k ends as the count of accepted bytes, lead included, so a byte that fails is read again as
    // a possible start: E2 82 41 gives one replacement, then "A".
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

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      // A percent sign without two hex digits after it stays as it is, so "100%" decodes to
      // itself.
      bytes += c;
    }
  }
  // UTF-8 is checked only after all escapes are undone, as one character can span several: %C3%A9
  // is the single character U+00E9.
  return lossy_utf8(bytes);
}

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view item = query.substr(start, end - start);
    if (!item.empty()) {
      // Only the first equals sign splits, so a=b=c gives the key a and the value b=c.
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(form_decode(item), std::string());
      } else {
        out.emplace_back(form_decode(item.substr(0, eq)), form_decode(item.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return out;
}

RawQueryMap read_raw_query(const Request& request) {
  RawQueryMap out;
  // A repeated key keeps its last value: a=1&a=2 leaves 2.
  for (auto& [key, value] : query_pairs(request.query)) out[key] = std::move(value);
  return out;
}

namespace {
constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";
constexpr const char* kTooSmall = "number too small to fit in target type";
}  // namespace

std::int64_t query_signed(std::string_view text, std::int64_t min, std::int64_t max) {
  if (text.empty()) throw QueryFault(kEmpty);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    if (text.size() == 1) throw QueryFault(kInvalidDigit);
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::int64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') throw QueryFault(kInvalidDigit);
    const int d = c - '0';
    if (!negative) {
      // Tested before multiplying, so the product cannot overflow: with max 127 and result 12, a 7
      // passes (120 / 10 = 12) and an 8 is refused (119 / 10 = 11).
      if (result > (max - d) / 10) throw QueryFault(kTooLarge);
      result = result * 10 + d;
    } else {
      // Negative numbers are built downwards, so the minimum is reached without first holding its
      // positive counterpart: with min -128, -12 still takes an 8, as -120 / 10 = -12.
      if (result < (min + d) / 10) throw QueryFault(kTooSmall);
      result = result * 10 - d;
    }
  }
  return result;
}

std::uint64_t query_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) throw QueryFault(kEmpty);
  if (text[0] == '+') {
    if (text.size() == 1) throw QueryFault(kInvalidDigit);
    text.remove_prefix(1);
  }
  std::uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') throw QueryFault(kInvalidDigit);
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (result > (max - d) / 10) throw QueryFault(kTooLarge);
    result = result * 10 + d;
  }
  return result;
}

bool query_bool(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  throw QueryFault("provided string was not `true` or `false`");
}

}  // namespace morvinta::api::records
