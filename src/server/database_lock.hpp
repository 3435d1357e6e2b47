#pragma once
// One server per database: a running server holds an exclusive lock on a
// file beside its database, so that a second one started on the same file
// is refused before it reads or changes anything (its take-back of
// unfinished writes would undo the first one's writes under way).
#include <optional>
#include <string>

namespace morvinta::server {

// Holds the lock until destroyed or until the process ends or execs anew
// (the descriptor is closed on exec, so a restart takes it again). Not to
// be shared between threads.
class DatabaseLock {
 public:
  DatabaseLock() = default;
  ~DatabaseLock();
  DatabaseLock(DatabaseLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DatabaseLock& operator=(DatabaseLock&&) = delete;

  // Takes the lock of the database file `database_file` (the file
  // "<database_file>.lock", made when missing). Returns the reason when
  // another process holds it, or it cannot be taken. Nothing is locked, and
  // nothing returned, for a database in memory (`database_file` empty) or
  // when the lock file cannot be opened (unlocked() says why).
  std::optional<std::string> take(const std::string& database_file);
  // Why no lock is held after a take() that refused nothing; empty when it is.
  const std::string& unlocked() const { return unlocked_; }

 private:
  int fd_ = -1;
  std::string unlocked_;
};

// The lock file of a database file.
std::string database_lock_path(const std::string& database_file);

}  // namespace morvinta::server
