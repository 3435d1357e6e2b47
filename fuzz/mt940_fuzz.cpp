// The MT940 reader over any bytes, decoded as the upload decodes them
// (UTF-8, or Windows-1252; UTF-8 with a character cut in two is refused
// before the reader): it reads them or refuses them with an import error,
// in time and memory bounded by the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "modules/bank/readers.hpp"
#include "statement_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)morvinta::bank::looks_like_mt940(bytes);
  std::string decoded;
  std::string_view text;
  if (!morvinta::fuzz::statement_text(bytes, decoded, text)) return 0;
  try {
    (void)morvinta::bank::parse_mt940_statement(text);
  } catch (const morvinta::core::ApiError&) {
  }
  return 0;
}
