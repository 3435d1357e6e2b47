#include "http/people.hpp"

#include "core/work_share.hpp"
#include "http/handler_queue.hpp"
#include "http/request_identity.hpp"

namespace morvinta::http {

std::string user_person(std::string_view user_id) { return "user " + std::string(user_id); }

std::string People::person_of(const Request& head) const {
  if (auto credential = session_token_from_headers(head.headers); credential && !credential->empty()) {
    std::lock_guard lock(mutex_);
    if (const auto it = owners_.find(*credential); it != owners_.end()) return user_person(it->second);
  }
  return caller_of(head);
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
