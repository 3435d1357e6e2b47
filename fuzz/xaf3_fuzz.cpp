// The XAF 3.x reader over any bytes, read from a file as an upload is, and
// its opening-balance section made the opening booking as the import makes
// it, from a file of another package and of this program: no line of it
// may hold a negative amount.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <fstream>
#include <unistd.h>
#include <cstdlib>
#include <vector>

#include "core/api_error.hpp"
#include "core/file_range.hpp"
#include "modules/xaf/audit_file.hpp"
#include "modules/xaf/opening_items.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string path = "/tmp/morvinta-fuzz-xaf3-" + std::to_string(::getpid()) + ".xaf";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                              static_cast<std::streamsize>(size));
  morvinta::core::MappedRange text(morvinta::core::whole_file(path));
  try {
    const auto file = morvinta::xaf::parse_xaf3_auditfile(text);
    if (file.opening_balance) {
      std::vector<std::string> warnings;
      try {
        const auto opening =
            morvinta::xaf::opening_booking(*file.opening_balance, file.header.fiscal_year, 1, {true}, warnings);
        for (const auto& line : opening.lines) {
          if (line.amount.is_negative()) std::abort();
        }
      } catch (const morvinta::core::ApiError&) {
      }
    }
  } catch (const morvinta::core::ApiError&) {
  }
  return 0;
}
