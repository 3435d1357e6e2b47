#pragma once
// Who a request counts as for its share of the server (the handlers, the
// database connections, the writer): a signed-in user is one person
// whatever session or API key they use; a visitor is known by their client
// address (client_address, the one the trusted proxy reports). A session
// is known to be its user's before its first request is queued: from
// memory once seen, else by one look-up of its row, and a session that names
// nobody counts as its client's address. An API key is known only once it
// has been verified (its owner cannot be told without its hash): until
// then it counts as itself, and once its request is admitted, the request
// and those waiting behind it move to the user (see core::count_work_as).
// Shared between threads.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/http.hpp"

namespace SQLite {
class Database;
}

namespace morvinta::http {

// The person of a signed-in user.
std::string user_person(std::string_view user_id);

class People {
 public:
  explicit People(std::size_t capacity = 10'000);
  ~People();

  // The person of a request from its head alone; none for a session not
  // known yet (see person_by_session).
  std::optional<std::string> known_person(const Request& head) const;
  // The person of any head: known_person's answer, else the session's user
  // by its row (an unknown session: the client's address). Reads the
  // database of read_sessions_from; without one, or when the look-up
  // fails, the session counts as itself.
  std::string person_by_session(const Request& head);
  // Sessions are looked up in this database (a "sqlite:" URL), on a
  // read-only connection of People's own. Call before serving.
  void read_sessions_from(std::string database_url);
  // `credential` (a session token or an API key) was admitted as `user_id`'s.
  void learn(const std::string& credential, const std::string& user_id);

 private:
  mutable std::mutex mutex_;
  // By the credential itself: it never leaves memory, as the sessions'
  // own table holds them too.
  std::unordered_map<std::string, std::string> owners_;
  std::size_t capacity_;
  // The look-ups, one at a time.
  std::mutex sessions_mutex_;
  std::string database_url_;
  std::unique_ptr<SQLite::Database> sessions_;
};

// The request's credential is `user_id`'s: learnt by `people` (when given),
// and the running work counts as that user from now on.
void count_as_user(People* people, const std::string& credential, const std::string& user_id);

}  // namespace morvinta::http
