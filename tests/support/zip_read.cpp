/*
 * Opens the archive straight from the caller's bytes in memory and copies each entry's content and
 * metadata out, so the result stays valid after the archive is closed.
 */
#include "support/zip_read.hpp"

#include <stdexcept>

#include <zip.h>

namespace morvinta::harness {

std::vector<ZipEntry> read_zip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer owned by the caller; libzip reads from it until zip_close.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    // A successful open takes over the source, so it is freed here only after a failed one.
    if (src) zip_source_free(src);
    zip_error_fini(&error);
    throw std::runtime_error("not a zip archive");
  }
  std::vector<ZipEntry> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    ZipEntry e{st.name, std::string(st.size, '\0'), st.comp_method, 0, static_cast<std::int64_t>(st.mtime)};
    zip_file_t* f = zip_fopen_index(archive, i, 0);
    zip_fread(f, e.content.data(), st.size);
    zip_fclose(f);
    std::uint8_t opsys = 0;
    std::uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes);
    // The upper 16 bits hold the Unix mode; the mask drops the file type, so 0100644 becomes 0644.
    e.mode = (attributes >> 16) & 07777;
    out.push_back(std::move(e));
  }
  zip_close(archive);
  return out;
}

}  // namespace morvinta::harness
