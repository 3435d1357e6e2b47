#pragma once
// One server per database: a running server holds exclusive locks that a
// second one started on the same database meets, whatever name it is given
// (a symbolic link, a path through "..", a hard link), so that it is
// refused before it reads or changes anything (its take-back of unfinished
// writes would undo the first one's writes under way).
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace morvinta::server {

// Holds the locks until the process ends or execs anew (the descriptors
// are closed on exec, so a restart takes them again). Not to be shared
// between threads.
class DatabaseLock {
 public:
  DatabaseLock() = default;
  // Lets go of the lock file. The database file's own descriptors stay open
  // until the process ends: closing any descriptor of a file drops every
  // POSIX lock the process holds on it, SQLite's own among them.
  ~DatabaseLock();
  DatabaseLock(DatabaseLock&& other) noexcept;
  DatabaseLock& operator=(DatabaseLock&&) = delete;

  // Takes the locks of the database file `database_file`: one on the file
  // "<resolved>.lock", beside the file the name resolves to (symbolic links
  // followed, "." and ".." taken out), made when missing; and, when the
  // database file exists, one on the file itself, which every hard link of
  // it shares. Returns the reason when another process holds either, or it
  // cannot be taken. Nothing is locked, and nothing returned, for a database
  // in memory (`database_file` empty); a lock whose file cannot be opened is
  // left out (unlocked() says why).
  std::optional<std::string> take(const std::string& database_file);
  // The database file's own lock again, for the file now at its name: once
  // the file may have been made (a first start) or replaced (a restore moved
  // into place). Nothing when it is the file locked already. Returns the
  // reason when another process holds it.
  std::optional<std::string> hold_file(const std::string& database_file);
  // Why a lock is missing after a take() that refused nothing; empty when
  // both are held.
  const std::string& unlocked() const { return unlocked_; }

 private:
  struct HeldFile {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  int lock_file_fd_ = -1;
  std::vector<HeldFile> files_;
  std::string unlocked_;
};

// The lock file of a database file: beside the file its name resolves to.
std::string database_lock_path(const std::string& database_file);

}  // namespace morvinta::server
