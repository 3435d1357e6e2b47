/*
 * Keeps the newest bytes in a string and moves them to a temporary file when append reaches the
 * limit, so the content is the file's file_size_ bytes followed by buffer_. read walks the two in
 * that order. take_text or take_file then hands the content over, depending on whether spill has
 * created the file.
 */
#include "core/spool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace morvinta::core {

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("spool: ") + what + ": " + std::strerror(errno)); }

}  // namespace

Spool::Spool(std::size_t memory_limit) : memory_limit_(memory_limit) {}

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

void Spool::append(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= memory_limit_) spill();
}

void Spool::spill() {
  if (!file_) {
    file_ = std::make_shared<TempFile>("spool");
    fd_ = ::open(file_->path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) fail("open");
  }
  std::size_t done = 0;
  // pwrite may take fewer bytes than asked, so the loop goes on from file_size_ + done. file_size_
  // moves only once the whole buffer is out, so size() stays right when a write throws.
  while (done < buffer_.size()) {
    const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done, static_cast<off_t>(file_size_ + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    done += static_cast<std::size_t>(n);
  }
  file_size_ += buffer_.size();
  buffer_.clear();
}

void Spool::read(std::uint64_t begin, std::uint64_t end, const std::function<void(std::string_view)>& out) const {
  end = std::min(end, size());
  std::string piece;
  while (begin < end && begin < file_size_) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({kReadPiece, end - begin, file_size_ - begin}));
    piece.resize(want);
    const ssize_t n = ::pread(fd_, piece.data(), want, static_cast<off_t>(begin));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 would leave begin where it is and loop for ever, so it fails too.
    if (n <= 0) fail("read");
    piece.resize(static_cast<std::size_t>(n));
    out(piece);
    begin += static_cast<std::uint64_t>(n);
  }
  if (begin < end) {
    // The file loop has brought begin to file_size_ or beyond, so this cannot wrap. With 100 bytes
    // in the file and 20 in memory, reading [90, 110) takes 10 from each.
    const auto from = static_cast<std::size_t>(begin - file_size_);
    out(std::string_view(buffer_).substr(from, static_cast<std::size_t>(end - begin)));
  }
}

std::string Spool::take_text() {
  std::string out = std::move(buffer_);
  // A moved-from string has unspecified content, and size() counts buffer_.
  buffer_.clear();
  return out;
}

std::shared_ptr<TempFile> Spool::take_file() {
  // Writes the tail still in memory, so that the file is complete before it is closed.
  spill();
  ::close(fd_);
  fd_ = -1;
  file_size_ = 0;
  return std::move(file_);
}

}  // namespace morvinta::core
