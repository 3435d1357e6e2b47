#include "core/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace morvinta::core {

std::string unicode_lower(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace morvinta::core
