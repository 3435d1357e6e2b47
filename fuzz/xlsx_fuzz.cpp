// The XLSX reader over any bytes: the workbook and every sheet in it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/xlsx_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto book = morvinta::formats::XlsxWorkbook::open(bytes);
    const auto names = book.sheet_names();
    for (std::size_t i = 0; i < names.size(); ++i) (void)book.read_sheet(i);
  } catch (const morvinta::formats::XlsxError&) {
  }
  return 0;
}
