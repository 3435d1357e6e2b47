/*
 * Reads stretches of files in two ways: mapped into memory, or copied with pread through a buffer.
 * The two scans at the end walk a mapped view in steps of about 1 MiB and release what lies behind
 * them, while joining streams each part through the chunked reader into a temporary file. Failed
 * system calls and files shorter than their range surface as std::runtime_error.
 */
#include "core/file_range.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.hpp"

namespace morvinta::core {

namespace {

// Reads errno, so it has to be called before anything else can overwrite it.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Closes the descriptor on every way out of a scope, exceptions included. When opening fails the
// constructor throws, so the destructor never sees a negative descriptor.
class Fd {
 public:
  explicit Fd(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) fail("open", path);
  }
  ~Fd() { ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::size_t page_size() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Reads exactly `size` bytes at `offset` (fewer only at the end of the file).
std::size_t read_at(int fd, char* into, std::size_t size, std::uint64_t offset, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < size) {
    // pread may return fewer bytes than asked, hence the loop. It takes an explicit offset and
    // leaves the descriptor's position alone.
    const auto n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("read", path);
    }
    // End of file: the short count goes back to the callers, which compare it with what they
    // wanted.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

FileRange whole_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail("stat", path);
  return {path, 0, static_cast<std::uint64_t>(st.st_size)};
}

MappedRange::MappedRange(const FileRange& range) {
  // mmap refuses a length of zero. An empty range keeps the null `base_`, which the destructor and
  // release_before() check for.
  if (range.length == 0) return;
  const Fd fd(range.path);
  // mmap takes only offsets on a page boundary. With 4096-byte pages, offset 10000 and length 500
  // map 2308 bytes from 8192, and the view starts 1808 bytes in.
  const std::uint64_t aligned = range.offset - range.offset % page_size();
  const std::size_t skip = static_cast<std::size_t>(range.offset - aligned);
  map_length_ = skip + static_cast<std::size_t>(range.length);
  // The mapping outlives `fd`, which closes when the constructor returns.
  base_ = ::mmap(nullptr, map_length_, PROT_READ, MAP_PRIVATE, fd.get(), static_cast<off_t>(aligned));
  if (base_ == MAP_FAILED) {
    base_ = nullptr;
    fail("map", range.path);
  }
  ::madvise(base_, map_length_, MADV_SEQUENTIAL);
  data_ = static_cast<const char*>(base_) + skip;
  length_ = static_cast<std::size_t>(range.length);
  released_ = 0;
}

MappedRange::~MappedRange() {
  if (base_ != nullptr) ::munmap(base_, map_length_);
}

void MappedRange::release_before(std::size_t offset) {
  if (base_ == nullptr) return;
  const std::size_t skip = static_cast<std::size_t>(data_ - static_cast<const char*>(base_));
  // `offset` counts from the view, `end` and `released_` from the start of the mapping; `skip`
  // converts between them.
  std::size_t end = std::min(offset, length_) + skip;
  // Rounds down so that the page holding `offset` stays resident.
  end -= end % page_size();
  // A lower offset than before starts another pass over the view, which
  // pages the start in again.
  if (end < released_) released_ = 0;
  // Given back a MiB at a time: a call per page read would cost more than
  // the pages.
  const bool at_end = end + page_size() > length_ + skip;
  // Less than a page left counts as the end, so a last stretch shorter than a MiB is given back
  // too.
  if (end <= released_ || (end - released_ < (1u << 20) && !at_end)) return;
  ::madvise(static_cast<char*>(base_) + released_, end - released_, MADV_DONTNEED);
  // Stays a multiple of the page size, as madvise requires of its next start address.
  released_ = end;
}

std::string read_range(const FileRange& range) {
  std::string out(static_cast<std::size_t>(range.length), '\0');
  if (range.length == 0) return out;
  const Fd fd(range.path);
  out.resize(read_at(fd.get(), out.data(), out.size(), range.offset, range.path));
  // A file that shrank since the range was made throws here rather than yielding a short string.
  if (out.size() != range.length) throw std::runtime_error("read " + range.path.string() + ": file ended early");
  return out;
}

// The view handed to `chunk` points into a buffer that the next read overwrites, so it must not be
// kept. `chunk_bytes` has to be above zero for the loop to advance.
void for_each_chunk(const FileRange& range, std::size_t chunk_bytes,
                    const std::function<void(std::string_view)>& chunk) {
  if (range.length == 0) return;
  const Fd fd(range.path);
  const auto buffer = std::make_unique<char[]>(chunk_bytes);
  std::uint64_t done = 0;
  while (done < range.length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes, range.length - done));
    const auto got = read_at(fd.get(), buffer.get(), want, range.offset + done, range.path);
    if (got != want) throw std::runtime_error("read " + range.path.string() + ": file ended early");
    chunk({buffer.get(), got});
    done += got;
  }
}

FileRange join_ranges(const std::vector<FileRange>& parts, std::shared_ptr<TempFile>& joined) {
  if (parts.empty()) return {};
  if (parts.size() == 1) return parts.front();
  // Set only for two or more parts; otherwise the caller's pointer is left as it was.
  joined = std::make_shared<TempFile>("joined");
  std::ofstream out(joined->path(), std::ios::binary);
  for (const auto& range : parts) {
    for_each_chunk(range, 1 << 20, [&](std::string_view bytes) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
  }
  // Closing flushes the stream before whole_file() takes the size. Stream errors stick, so the one
  // check after it covers every write and the close.
  out.close();
  if (!out) throw std::runtime_error("write " + joined->path().string() + " failed");
  return whole_file(joined->path());
}

bool is_valid_utf8_mapped(MappedRange& map) {
  const std::string_view text = map.view();
  constexpr std::size_t kChunk = 1 << 20;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t cut = std::min(text.size(), from + kChunk);
    if (cut < text.size()) {
      // Never split a sequence: cut before the lead byte of the last one.
      for (int back = 0; back < 3 && cut > from && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) {
        // With the cut on the last byte of "\xE2\x82\xAC", two steps back reach 0xE2 and the whole
        // character moves to the next window. A character has at most three continuation bytes,
        // hence the limit of three steps.
        --cut;
      }
    }
    if (cut == from) cut = std::min(text.size(), from + kChunk);
    if (!is_valid_utf8(text.substr(from, cut - from))) return false;
    map.release_before(cut);
    from = cut;
  }
  return true;
}

std::size_t find_in_mapped(MappedRange& map, std::string_view needle) {
  const std::string_view text = map.view();
  constexpr std::size_t kChunk = 1 << 20;
  for (std::size_t from = 0; from < text.size(); from += kChunk) {
    // Each window overlaps the next by the needle's length less one.
    const auto window = text.substr(from, kChunk + needle.size() - 1);
    // `at` counts from the window, so `from` is added. A 4-byte needle starting on a chunk's last
    // byte is still found, as its window reaches 3 bytes further.
    if (const auto at = window.find(needle); at != std::string_view::npos) return from + at;
    map.release_before(from + kChunk);
  }
  return std::string_view::npos;
}

}  // namespace morvinta::core
