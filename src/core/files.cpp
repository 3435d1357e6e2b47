/*
 * Puts file content in place in steps that depend on one another. A WorkFile creates an empty file
 * under a fresh name, write_whole_file can fill it through path(), and commit_as or commit_as_new
 * flushes it, renames it and flushes the directory. Until a commit sets kept_, the destructor
 * deletes the work file, so leaving early discards it.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/crypto.hpp"
#include "core/temp_file.hpp"

namespace morvinta::core {

namespace {

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string random_hex(std::size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : random_bytes(bytes)) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void fsync_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw system_error("open " + path.string());
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) throw system_error("fsync " + path.string());
}

}  // namespace

WorkFile::WorkFile(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix) {
  path_ = dir / (std::string(prefix) + work_file_tag() + "-" + random_hex(16) + std::string(suffix));
  // A throw here means the destructor never runs, so a file that already had this name is left
  // alone.
  const int fd = ::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) throw system_error("create " + path_.string());
  ::close(fd);
}

WorkFile::~WorkFile() {
  if (kept_) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void WorkFile::commit_as(const std::filesystem::path& target) {
  fsync_path(path_, O_RDONLY);
  std::error_code ec;
  std::filesystem::rename(path_, target, ec);
  if (ec) throw std::runtime_error("rename to " + target.string() + ": " + ec.message());
  // Set ahead of the directory flush: should that throw, the target is already in place and
  // nothing is left to remove.
  kept_ = true;
  // A bare name such as a.pdf has no parent, so the current directory is flushed.
  const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  fsync_path(dir, O_RDONLY | O_DIRECTORY);
}

bool WorkFile::commit_as_new(const std::filesystem::path& target) {
  fsync_path(path_, O_RDONLY);
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // kept_ stays false, so the caller may try another name with the same object.
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw system_error("rename to " + target.string());
    // A file system without that rename: a second name, given only when
    // free, then the work name goes.
    if (::link(path_.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) return false;
      throw system_error("link to " + target.string());
    }
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  kept_ = true;
  const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  fsync_path(dir, O_RDONLY | O_DIRECTORY);
  return true;
}

void write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // Without O_CREAT the file must exist already; its old content is dropped at once.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw system_error("open " + path.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Built before close, which could change errno.
      const auto error = system_error("write " + path.string());
      ::close(fd);
      throw error;
    }
    // If 6 of 10 bytes went out, the next write starts at offset 6 with 4 left.
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw system_error("close " + path.string());
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw system_error("open " + path.string());
  std::ostringstream out;
  // An empty file sets failbit on out, which is not tested, so the result is an empty string.
  out << in.rdbuf();
  if (in.bad()) throw system_error("read " + path.string());
  return std::move(out).str();
}

}  // namespace morvinta::core
