#include "http/people.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/work_share.hpp"
#include "http/handler_queue.hpp"
#include "http/request_identity.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::http {

namespace {

// A session id, when the request's credential is one: the auth layer takes
// a bearer token as an API key always, so only x-session-id names a
// session.
std::optional<std::string> session_of(const Request& head) {
  if (const auto token = bearer_token(head.headers); token && !token->empty()) return std::nullopt;
  auto session = counted_header(head.headers, "x-session-id");
  if (!session || session->empty()) return std::nullopt;
  return session;
}

}  // namespace

std::string user_person(std::string_view user_id) { return "user " + std::string(user_id); }

People::People(std::size_t capacity) : capacity_(capacity) {}

People::~People() = default;

std::optional<std::string> People::known_person(const Request& head) const {
  if (auto credential = session_token_from_headers(head.headers); credential && !credential->empty()) {
    std::lock_guard lock(mutex_);
    if (const auto it = owners_.find(*credential); it != owners_.end()) return user_person(it->second);
  }
  if (session_of(head)) return std::nullopt;
  return caller_of(head);
}

std::string People::person_by_session(const Request& head) {
  if (auto known = known_person(head)) return *known;
  const std::string session = *session_of(head);
  std::optional<std::string> owner;
  {
    std::lock_guard lock(sessions_mutex_);
    if (database_url_.empty()) return caller_of(head);
    try {
      if (!sessions_) {
        const auto options = storage::parse_database_url(database_url_);
        const int flags = (options.flags & ~(SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)) | SQLite::OPEN_READONLY;
        sessions_ = std::make_unique<SQLite::Database>(options.path, flags, 1000, options.vfs);
      }
      SQLite::Statement q(*sessions_, "SELECT user_id FROM sessions WHERE id = ?1");
      q.bind(1, session);
      owner = q.executeStep() ? std::optional<std::string>(q.getColumn(0).getString()) : std::string();
    } catch (const std::exception&) {
      // Opened afresh at the next look-up; meanwhile the session counts as itself.
      sessions_.reset();
      return caller_of(head);
    }
  }
  // A made-up session is nobody's: its client's address is the person.
  if (owner->empty()) {
    Request anonymous = head;
    anonymous.headers.remove("x-session-id");
    return caller_of(anonymous);
  }
  learn(session, *owner);
  return user_person(*owner);
}

void People::read_sessions_from(std::string database_url) {
  std::lock_guard lock(sessions_mutex_);
  database_url_ = std::move(database_url);
  sessions_.reset();
}

void People::learn(const std::string& credential, const std::string& user_id) {
  std::lock_guard lock(mutex_);
  if (const auto it = owners_.find(credential); it != owners_.end()) {
    it->second = user_id;
    return;
  }
  // Many distinct credentials at once: start afresh rather than grow without bound.
  if (owners_.size() >= capacity_) owners_.clear();
  owners_.emplace(credential, user_id);
}

void count_as_user(People* people, const std::string& credential, const std::string& user_id) {
  if (people != nullptr && !credential.empty()) people->learn(credential, user_id);
  core::count_work_as(user_person(user_id));
}

}  // namespace morvinta::http
