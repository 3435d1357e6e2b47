// The UBL invoice reader over any bytes, as an upload turns them into text
// (invalid UTF-8 replaced) and reads them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/encoding.hpp"
#include "formats/ubl_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    (void)morvinta::formats::parse_ubl_invoice(morvinta::core::utf8_lossy(bytes));
  } catch (const morvinta::formats::UblParseError&) {
  }
  return 0;
}
