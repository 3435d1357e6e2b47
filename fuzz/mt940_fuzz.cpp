// The MT940 reader over any bytes, decoded as the upload decodes them
// (UTF-8, or Windows-1252; UTF-8 with a character cut in two is refused
// before the reader): it reads them or refuses them with an import error,
// in time and memory bounded by the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "modules/bank/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)morvinta::bank::looks_like_mt940(bytes);
  std::string decoded;
  std::string_view text = bytes;
  if (!morvinta::core::is_valid_utf8(bytes)) {
    const auto census = morvinta::core::utf8_census(bytes);
    if (morvinta::core::guess_text_encoding(census) == morvinta::core::TextEncoding::Utf8) return 0;
    decoded = morvinta::core::cp1252_file_to_utf8(bytes);
    text = decoded;
  }
  try {
    (void)morvinta::bank::parse_mt940_statement(text);
  } catch (const morvinta::core::ApiError&) {
  }
  return 0;
}
