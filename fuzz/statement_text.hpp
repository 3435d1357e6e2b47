#pragma once
// A statement file's bytes as the upload reads them: UTF-8 as it is,
// Windows-1252 where the bytes say so; damaged UTF-8, and bytes that could
// be read either way, are refused before any reader sees them (false).
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "modules/bank/readers.hpp"

namespace morvinta::fuzz {

inline bool statement_text(std::string_view bytes, std::string& decoded, std::string_view& text) {
  try {
    text = bank::statement_file_text(bytes, decoded);
  } catch (const core::ApiError&) {
    return false;
  }
  return true;
}

}  // namespace morvinta::fuzz
