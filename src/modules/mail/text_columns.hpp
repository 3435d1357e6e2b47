#pragma once
// Fixed columns of the plain-text mails. Widths count characters (UTF-8
// lead bytes), not bytes; a longer value is written whole.
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace morvinta::mail {

inline std::string pad_right(std::string_view text, std::size_t width) {
  const std::size_t chars = core::utf8_length(text);
  return std::string(text) + std::string(chars < width ? width - chars : 0, ' ');
}

inline std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t chars = core::utf8_length(text);
  return std::string(chars < width ? width - chars : 0, ' ') + std::string(text);
}

}  // namespace morvinta::mail
