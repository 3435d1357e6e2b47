#include "core/rerun.hpp"

#include <utility>

namespace morvinta::core {

namespace {

thread_local std::shared_ptr<Rerun> t_work;
thread_local std::shared_ptr<Held> t_held;

}  // namespace

RerunScope::RerunScope(std::shared_ptr<Rerun> work, std::shared_ptr<Held> held)
    : previous_work_(std::exchange(t_work, std::move(work))), previous_held_(std::exchange(t_held, std::move(held))) {}

RerunScope::~RerunScope() {
  t_work = std::move(previous_work_);
  // What the run did not use goes here, on the run's own thread.
  t_held = std::move(previous_held_);
}

std::shared_ptr<Rerun> current_rerun() { return t_work; }

std::shared_ptr<Held> take_held() { return std::exchange(t_held, nullptr); }

}  // namespace morvinta::core
