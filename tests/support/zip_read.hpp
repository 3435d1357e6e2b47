#pragma once
// A ZIP archive read back for tests, entry by entry in stored order.
#include <cstdint>
#include <string>
#include <vector>

namespace morvinta::harness {

struct ZipEntry {
  std::string name;
  std::string content;
  std::uint16_t method = 0;  // ZIP_CM_DEFLATE is 8
  std::uint32_t mode = 0;    // Unix permission bits of the external attributes
  std::int64_t mtime = 0;    // the modification time as libzip reads it
};

// Throws std::runtime_error when the bytes are not a ZIP archive.
std::vector<ZipEntry> read_zip(const std::string& bytes);

}  // namespace morvinta::harness
