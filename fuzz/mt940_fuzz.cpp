// The MT940 reader over any bytes: it reads them or refuses them with an
// import error, in time and memory bounded by the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/api_error.hpp"
#include "modules/bank/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)morvinta::bank::looks_like_mt940(text);
  try {
    (void)morvinta::bank::parse_mt940_statement(text);
  } catch (const morvinta::core::ApiError&) {
  }
  return 0;
}
