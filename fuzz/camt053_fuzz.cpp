// The CAMT.053 reader over any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/api_error.hpp"
#include "modules/bank/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)morvinta::bank::looks_like_xml_document(text);
  // The date is fixed, so a run depends on the input bytes alone. ApiError is an accepted refusal;
  // another exception escapes and stops the run.
  try {
    (void)morvinta::bank::parse_camt053_statement(text, morvinta::core::Date::from_ymd(2025, 6, 1).value());
  } catch (const morvinta::core::ApiError&) {
  }
  return 0;
}
