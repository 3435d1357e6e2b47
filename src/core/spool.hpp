#pragma once
// Bytes written piece by piece and read back later, held in memory while
// they are few and in a private temporary file once they pass a limit, so
// that a large result (a reply, the rows of an upload) is never held whole.
// Not shared between threads.
//
//   core::Spool spool;
//   spool.append(piece);                        // std::runtime_error when the disk fails
//   spool.read(0, spool.size(), [](std::string_view part) { ... });
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/temp_file.hpp"

namespace morvinta::core {

class Spool {
 public:
  explicit Spool(std::size_t memory_limit = 1 << 20);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void append(std::string_view bytes);
  std::uint64_t size() const { return file_size_ + buffer_.size(); }

  // Calls `out` with the bytes of [begin, end) in order, a piece at a time.
  void read(std::uint64_t begin, std::uint64_t end, const std::function<void(std::string_view)>& out) const;

  // Handing the content over, once written: the bytes themselves while they
  // are in memory, else the file (complete and closed).
  bool in_file() const { return file_ != nullptr; }
  std::string take_text();                  // REQUIRES: !in_file()
  std::shared_ptr<TempFile> take_file();    // REQUIRES: in_file()

 private:
  void spill();

  std::size_t memory_limit_;
  std::string buffer_;  // the bytes after those in the file
  std::shared_ptr<TempFile> file_;
  int fd_ = -1;
  std::uint64_t file_size_ = 0;
};

}  // namespace morvinta::core
