#pragma once
// Who a request counts as for its share of the server (the handlers, the
// database connections, the writer): a signed-in user is one person
// whatever session or API key they use; a visitor is known by their client
// address (client_address, the one the trusted proxy reports). From its
// head alone: a credential already seen to be a user's counts as that user,
// an unknown one as itself until its request is admitted (then the request
// and those waiting behind it move to the user, see core::count_work_as).
// Shared between threads.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/http.hpp"

namespace morvinta::http {

// The person of a signed-in user.
std::string user_person(std::string_view user_id);

class People {
 public:
  explicit People(std::size_t capacity = 10'000) : capacity_(capacity) {}

  std::string person_of(const Request& head) const;
  // `credential` (a session token or an API key) was admitted as `user_id`'s.
  void learn(const std::string& credential, const std::string& user_id);

 private:
  mutable std::mutex mutex_;
  // By the credential itself: it never leaves memory, as the sessions'
  // own table holds them too.
  std::unordered_map<std::string, std::string> owners_;
  std::size_t capacity_;
};

// The request's credential is `user_id`'s: learnt by `people` (when given),
// and the running work counts as that user from now on.
void count_as_user(People* people, const std::string& credential, const std::string& user_id);

}  // namespace morvinta::http
