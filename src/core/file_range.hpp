#pragma once
// Stretches of a file read without holding them in memory: a spooled upload
// and the parts inside it are handed around as ranges and read through a
// bounded window.
//
//   core::MappedRange map(range);                 // std::runtime_error
//   std::string_view bytes = map.view();          // paged in as it is read
//   map.release_before(done);                     // memory stays flat
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/temp_file.hpp"

namespace morvinta::core {

struct FileRange {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// A whole file as a range (its size now). Throws std::runtime_error.
FileRange whole_file(const std::filesystem::path& path);

// A read-only private mapping of a file range. The view stays valid for the
// object's life; release_before() only gives back pages already read, which
// the kernel pages in again should the reader look back. Not shared between
// threads.
class MappedRange {
 public:
  explicit MappedRange(const FileRange& range);  // throws std::runtime_error
  ~MappedRange();
  MappedRange(const MappedRange&) = delete;
  MappedRange& operator=(const MappedRange&) = delete;

  std::string_view view() const { return {data_, length_}; }
  // Drops the resident pages wholly before `offset` (within the view). A
  // lower offset than the last one begins another pass over the view.
  void release_before(std::size_t offset);

 private:
  void* base_ = nullptr;
  std::size_t map_length_ = 0;
  const char* data_ = "";
  std::size_t length_ = 0;
  std::size_t released_ = 0;  // bytes of the mapping given back in this pass
};

// The range's bytes whole: only for ranges known to be small.
std::string read_range(const FileRange& range);

// Hands the range's bytes to `chunk` in order, at most `chunk_bytes` at a
// time, through one buffer of that size. Throws std::runtime_error.
void for_each_chunk(const FileRange& range, std::size_t chunk_bytes,
                    const std::function<void(std::string_view)>& chunk);

// The ranges as one: the range itself when there is one (none: an empty
// range), else all copied one after another into `joined`, a new temporary
// file. Throws std::runtime_error.
FileRange join_ranges(const std::vector<FileRange>& parts, std::shared_ptr<TempFile>& joined);

// True when the mapped bytes are valid UTF-8, checked a window at a time
// with the pages behind given back.
bool is_valid_utf8_mapped(MappedRange& map);

// Where `needle` first stands in the mapped bytes (npos when nowhere),
// searched a window at a time with the pages behind given back.
std::size_t find_in_mapped(MappedRange& map, std::string_view needle);

}  // namespace morvinta::core
