// The older CLAIR audit-file reader over any bytes, read from a file as an upload is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <fstream>
#include <unistd.h>

#include "core/api_error.hpp"
#include "core/file_range.hpp"
#include "modules/xaf/audit_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The process id keeps fuzzers running side by side off each other's file.
  static const std::string path = "/tmp/morvinta-fuzz-clair-" + std::to_string(::getpid()) + ".xaf";
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the file is mapped. Truncating drops the tail of a longer earlier input.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                              static_cast<std::streamsize>(size));
  morvinta::core::MappedRange text(morvinta::core::whole_file(path));
  try {
    (void)morvinta::xaf::parse_clair_auditfile(text);
  } catch (const morvinta::core::ApiError&) {
  }
  return 0;
}
