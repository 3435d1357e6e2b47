#pragma once
// Writing a ZIP archive into a file (libzip), entry by entry, so that an
// archive far larger than memory can be built: entries are read from the
// given bytes or files only when the archive is finished.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvinta::formats {

struct ZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every entry: deflate level 6, modified 1980-01-01 00:00:00, Unix mode
// 0100644, no encryption. A name the archive already holds is refused.
// Not for sharing between threads.
class ZipWriter {
 public:
  // Creates (or truncates) the archive at `path`. `max_bytes` bounds the sum
  // of the entries' sizes before compression. Throws ZipError.
  ZipWriter(const std::filesystem::path& path, std::uint64_t max_bytes);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Throws ZipError ("zip: ..."): a duplicate name, past the size bound.
  void add_bytes(const std::string& name, std::string bytes);
  // The file is read when the archive is finished; it must stay until then.
  void add_file(const std::string& name, const std::filesystem::path& file);
  bool contains(const std::string& name) const;
  std::uint64_t entry_bytes() const { return total_; }
  // Writes the central directory; the archive is complete afterwards.
  void finish();

 private:
  struct State;
  void add_source(const std::string& name, void* source, std::uint64_t size);
  std::unique_ptr<State> state_;
  std::uint64_t max_;
  std::uint64_t total_ = 0;
};

// "/" and "\" of a stored file name as "_", so that an entry stays where it
// is put.
std::string sanitize_entry_file_name(std::string_view name);

// Each of " * / : < > ? \ | as "_", every other character (non-ASCII ones
// too) unchanged: a name that unpacks on any file system.
std::string sanitize_file_name(std::string_view name);

}  // namespace morvinta::formats
