#pragma once
// A statement file's bytes as the upload reads them: UTF-8 as it is,
// Windows-1252 otherwise; UTF-8 text with a character cut in two is refused
// before any reader sees it (false).
#include <string>
#include <string_view>

#include "core/encoding.hpp"
#include "core/text.hpp"

namespace morvinta::fuzz {

inline bool statement_text(std::string_view bytes, std::string& decoded, std::string_view& text) {
  text = bytes;
  if (core::is_valid_utf8(bytes)) return true;
  if (core::guess_text_encoding(core::utf8_census(bytes)) == core::TextEncoding::Utf8) return false;
  decoded = core::cp1252_file_to_utf8(bytes);
  text = decoded;
  return true;
}

}  // namespace morvinta::fuzz
