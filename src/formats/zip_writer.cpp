/*
 * Builds an archive through libzip by queueing sources under names, then writing them all at once.
 * add_bytes and add_file each turn their input into a libzip source and pass it to add_source,
 * which checks the duplicate and size limits and fixes the entry's metadata. Nothing is compressed
 * until finish; a writer destroyed before that drops what was queued.
 */
#include "formats/zip_writer.hpp"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include <zip.h>

namespace morvinta::formats {

struct ZipWriter::State {
  zip_t* archive = nullptr;
  std::set<std::string> names;
};

namespace {

std::string zip_message(zip_t* archive) { return zip_strerror(archive); }

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& path, std::uint64_t max_bytes)
    : state_(std::make_unique<State>()), max_(max_bytes) {
  int error = 0;
  state_->archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!state_->archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const std::string message = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw ZipError("zip: " + message);
  }
}

ZipWriter::~ZipWriter() {
  // The handle is still set only when finish was not called or failed; the queued entries are
  // dropped unwritten.
  if (state_ && state_->archive) zip_discard(state_->archive);
}

bool ZipWriter::contains(const std::string& name) const { return state_->names.count(name) != 0; }

// Takes over source_ptr whatever the outcome: refusals free it here, and once zip_file_add
// succeeds the archive owns it, so neither the caller nor the later failure path may free it.
void ZipWriter::add_source(const std::string& name, void* source_ptr, std::uint64_t size) {
  auto* source = static_cast<zip_source_t*>(source_ptr);
  if (state_->names.count(name) || total_ + size > max_) {
    zip_source_free(source);
    throw ZipError(state_->names.count(name) ? "zip: duplicate entry " + name
                                             : "zip: the archive would exceed its size limit");
  }
  const zip_int64_t index = zip_file_add(state_->archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw ZipError("zip: " + zip_message(state_->archive));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  // 1980-01-01 00:00:00 local: the DOS epoch, the same for every entry.
  struct tm epoch {};
  // tm_year counts from 1900; the -1 below lets mktime work out daylight saving.
  epoch.tm_year = 80;
  epoch.tm_mday = 1;
  epoch.tm_isdst = -1;
  if (zip_set_file_compression(state_->archive, i, ZIP_CM_DEFLATE, 6) < 0 ||
      zip_file_set_mtime(state_->archive, i, mktime(&epoch), 0) < 0 ||
      zip_file_set_external_attributes(state_->archive, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) < 0) {
    throw ZipError("zip: " + zip_message(state_->archive));
  }
  state_->names.insert(name);
  total_ += size;
}

void ZipWriter::add_bytes(const std::string& name, std::string bytes) {
  // malloc, because libzip releases the buffer with free; at least one byte, because malloc(0) may
  // return null and an empty entry would then look like exhausted memory.
  void* copy = std::malloc(bytes.size() ? bytes.size() : 1);
  if (!copy) throw ZipError("zip: out of memory");
  std::memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* source = zip_source_buffer(state_->archive, copy, bytes.size(), 1);  // frees `copy`
  if (!source) {
    std::free(copy);
    throw ZipError("zip: " + zip_message(state_->archive));
  }
  add_source(name, source, bytes.size());
}

void ZipWriter::add_file(const std::string& name, const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) throw ZipError("zip: " + file.string() + ": " + ec.message());
  zip_source_t* source = zip_source_file(state_->archive, file.c_str(), 0, -1);
  if (!source) throw ZipError("zip: " + zip_message(state_->archive));
  add_source(name, source, size);
}

void ZipWriter::finish() {
  if (zip_close(state_->archive) < 0) {
    const std::string message = zip_message(state_->archive);
    throw ZipError("zip finish: " + message);
  }
  // zip_close has freed the handle; left set, the destructor would discard it again. After a
  // failure it stays set, for the destructor to release.
  state_->archive = nullptr;
}

std::string sanitize_entry_file_name(std::string_view name) {
  std::string out(name);
  for (auto& c : out) {
    if (c == '/' || c == '\\') c = '_';
  }
  return out;
}

std::string sanitize_file_name(std::string_view name) {
  std::string out(name);
  for (auto& c : out) {
    // Going byte by byte suits UTF-8, whose multibyte characters contain no ASCII bytes:
    // "a:b?.pdf" becomes "a_b_.pdf".
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

}  // namespace morvinta::formats
