#include "server/database_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvinta::server {

std::string database_lock_path(const std::string& database_file) { return database_file + ".lock"; }

DatabaseLock::~DatabaseLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> DatabaseLock::take(const std::string& database_file) {
  if (database_file.empty() || database_file == ":memory:" || database_file.starts_with("file::memory:")) {
    return std::nullopt;
  }
  const std::string path = database_lock_path(database_file);
  // An advisory lock on a file of its own: SQLite's own locks on the
  // database and its log are left alone, and a restored file moved into
  // place stays covered.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No place for it (a folder that cannot be written, a path that is no
    // file): the pool says what is wrong with the database itself.
    unlocked_ = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return "another server has the database " + database_file + " open (" + path + " is locked)";
    return "cannot lock " + path + ": " + std::strerror(err);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return std::nullopt;
}

}  // namespace morvinta::server
