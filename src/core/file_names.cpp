/*
 * Walks a name code point by code point with ICU. Each turn consumes at least one byte and writes
 * back no more than it consumed, so `out` grows by at most the name's size.
 */
#include "core/file_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace morvinta::core {

namespace {

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  // Catches numbers without the Alphabetic property, such as "5" or a superscript two.
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

void sanitize_stored_file_name(std::string_view name, std::string& out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      out += '_';
      continue;
    }
    // Must precede the "_" fallback: "a\tb" becomes "ab", not "a_b".
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) continue;
    if (c == ' ' || c == '-' || c == '.' || c == '_' || is_alphanumeric(c)) {
      out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      out += '_';
    }
  }
}

}  // namespace morvinta::core
