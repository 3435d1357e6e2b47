/*
 * Keeps two values per thread, the share and the person key. WorkScope saves both and puts them
 * back on destruction, so nested scopes must end in reverse order. OutsideWait keeps the share it
 * began with, so step_out and step_in reach the same object.
 */
#include "core/work_share.hpp"

#include <functional>
#include <string>

namespace morvinta::core {

namespace {

thread_local WorkShare* t_share = nullptr;
thread_local PersonKey t_person = 0;

}  // namespace

PersonKey person_key(std::string_view person) {
  const PersonKey key = std::hash<std::string_view>{}(person);
  // Zero stands for nobody, so a name hashing to 0 gets 1.
  return key == 0 ? 1 : key;
}

WorkScope::WorkScope(WorkShare* share, PersonKey person) : previous_share_(t_share), previous_person_(t_person) {
  t_share = share;
  t_person = person;
}

WorkScope::~WorkScope() {
  t_share = previous_share_;
  t_person = previous_person_;
}

PersonKey current_person() { return t_person; }

void set_current_person(PersonKey person) { t_person = person; }

void count_work_as(std::string_view person) {
  if (t_share != nullptr) {
    t_share->count_as(person);
  } else {
    t_person = person_key(person);
  }
}

bool work_abandoned() { return t_share != nullptr && t_share->abandoned(); }

OutsideWait::OutsideWait() : share_(t_share) {
  if (share_ != nullptr) share_->step_out();
}

OutsideWait::~OutsideWait() {
  if (share_ != nullptr) share_->step_in();
}

}  // namespace morvinta::core
