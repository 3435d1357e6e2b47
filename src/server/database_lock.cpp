#include "server/database_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace morvinta::server {

namespace {

bool in_memory(const std::string& database_file) {
  return database_file.empty() || database_file == ":memory:" || database_file.starts_with("file::memory:");
}

// The name every spelling of the file comes to: symbolic links followed
// (also the last one, when the file exists), "." and ".." taken out,
// relative to the working directory. The name as given when even that
// cannot be worked out.
std::string resolved(const std::string& database_file) {
  std::error_code ec;
  auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(database_file, ec), ec);
  if (ec || path.empty()) return database_file;
  return path.string();
}

}  // namespace

std::string database_lock_path(const std::string& database_file) { return resolved(database_file) + ".lock"; }

DatabaseLock::~DatabaseLock() {
  if (lock_file_fd_ >= 0) ::close(lock_file_fd_);
}

DatabaseLock::DatabaseLock(DatabaseLock&& other) noexcept
    : lock_file_fd_(other.lock_file_fd_), files_(std::move(other.files_)), unlocked_(std::move(other.unlocked_)) {
  other.lock_file_fd_ = -1;
  other.files_.clear();
}

std::optional<std::string> DatabaseLock::take(const std::string& database_file) {
  if (in_memory(database_file)) return std::nullopt;
  const std::string path = database_lock_path(database_file);
  // An advisory lock on a file of its own, named after the resolved name:
  // it covers the time before the database file exists, and a restored file
  // moved into place.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No place for it (a folder that cannot be written, a path that is no
    // file): the pool says what is wrong with the database itself.
    unlocked_ = "cannot open " + path + ": " + std::strerror(errno);
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return "another server has the database " + database_file + " open (" + path + " is locked)";
    return "cannot lock " + path + ": " + std::strerror(err);
  } else {
    if (lock_file_fd_ >= 0) ::close(lock_file_fd_);
    lock_file_fd_ = fd;
  }
  return hold_file(database_file);
}

std::optional<std::string> DatabaseLock::hold_file(const std::string& database_file) {
  if (in_memory(database_file)) return std::nullopt;
  struct stat now {};
  if (::stat(database_file.c_str(), &now) != 0) return std::nullopt;  // not made yet
  for (const auto& held : files_) {
    if (held.device == now.st_dev && held.inode == now.st_ino) return std::nullopt;
  }
  // flock locks never meet SQLite's own (POSIX byte-range) locks on the
  // same file, so the server's connections are not hindered by it.
  const int fd = ::open(database_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    unlocked_ = "cannot open " + database_file + " to lock it: " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);  // refused: the server stops at once
    if (err == EWOULDBLOCK) {
      return "another server has the database " + database_file + " open under another name (the file " +
             resolved(database_file) + " is locked)";
    }
    return "cannot lock " + database_file + ": " + std::strerror(err);
  }
  files_.push_back(HeldFile{fd, opened.st_dev, opened.st_ino});
  return std::nullopt;
}

}  // namespace morvinta::server
