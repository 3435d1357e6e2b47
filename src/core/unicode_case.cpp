/*
 * Changes letter case for UTF-8 text. ASCII text is changed byte by byte; text with any other byte
 * goes through recased, which converts it to ICU's UTF-16 string, applies the change and converts
 * back.
 */
#include "core/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace morvinta::core {

namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

template <class Change>
std::string recased(std::string_view text, Change change) {
  // The change works on s in place, and the result may be longer or shorter in bytes than text,
  // hence a fresh output string.
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  change(s);
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Plain ASCII, the common case, needs no tables.
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // The root locale keeps the result independent of the machine's language settings; under Turkish
  // rules "I" would become a dotless "ı".
  return recased(text, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

std::string unicode_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return recased(text, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

}  // namespace morvinta::core
