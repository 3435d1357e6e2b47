#include "core/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace morvinta::core {

namespace {

template <class Change>
std::string recased(std::string_view text, Change change) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  change(s);
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  return recased(text, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

std::string unicode_upper(std::string_view text) {
  return recased(text, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

}  // namespace morvinta::core
