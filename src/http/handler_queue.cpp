#include "http/handler_queue.hpp"

#include <algorithm>
#include <thread>
#include <tuple>
#include <vector>

#include "core/log.hpp"
#include "core/work_share.hpp"
#include "http/request_identity.hpp"

namespace morvinta::http {

namespace {

// The lines of credentials not yet known to be anyone's.
constexpr std::string_view kCredentialLine = "credential ";

}  // namespace

std::string caller_of(const Request& head) {
  if (auto credential = session_token_from_headers(head.headers); credential && !credential->empty()) {
    return std::string(kCredentialLine) + *credential;
  }
  return "address " + client_network(head);
}

// The share of one running job: the line it counts in, which its work may
// change once it knows its person, and whether it waits outside.
class HandlerQueue::Running final : public core::WorkShare {
 public:
  Running(HandlerQueue& queue, std::string name, Abandoned abandoned)
      : queue_(queue), name_(std::move(name)), abandoned_(std::move(abandoned)) {}

  void count_as(std::string_view person) override {
    std::lock_guard lock(queue_.mutex_);
    if (person == name_) return;
    std::string next(person);
    auto& to = queue_.line_of(next);
    if (const auto from = queue_.lines_.find(name_); from != queue_.lines_.end()) {
      // The jobs that came under the same credential are the same person's.
      for (auto& entry : from->second.jobs) to.jobs.push_back(std::move(entry));
      from->second.jobs.clear();
      if (!out_ && from->second.running > 0) --from->second.running;
      if (from->second.running == 0) queue_.lines_.erase(from);
    }
    if (!out_) ++to.running;
    name_ = std::move(next);
    core::set_current_person(core::person_key(name_));
    queue_.offer_work();
  }

  void step_out() override {
    std::lock_guard lock(queue_.mutex_);
    if (out_ || queue_.outside_ >= queue_.limits_.outside_most) return;
    out_ = true;
    --queue_.active_;
    ++queue_.outside_;
    queue_.leave_line(name_);
    queue_.offer_work();
  }

  void step_in() override {
    std::lock_guard lock(queue_.mutex_);
    if (!out_) return;
    out_ = false;
    --queue_.outside_;
    ++queue_.active_;
    ++queue_.line_of(name_).running;
  }

  bool abandoned() override { return abandoned_ && abandoned_(); }

  // The job has ended. REQUIRES: the queue's mutex held.
  void end() {
    if (out_) {
      --queue_.outside_;
      return;
    }
    --queue_.active_;
    queue_.leave_line(name_);
  }

 private:
  HandlerQueue& queue_;
  std::string name_;
  Abandoned abandoned_;
  bool out_ = false;
};

HandlerQueue::HandlerQueue(Limits limits)
    : limits_{std::max<std::size_t>(1, limits.workers), limits.newcomer_workers, limits.outside_most} {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < limits_.workers + limits_.newcomer_workers; ++i) start_thread();
}

HandlerQueue::~HandlerQueue() { stop(); }

void HandlerQueue::start_thread() {
  try {
    std::thread([this] { work(); }).detach();
    ++threads_;
  } catch (const std::exception& e) {
    core::log::errorf("morvinta::http", "no worker thread started: {}", e.what());
  }
}

void HandlerQueue::push(const std::string& caller, Job job, Abandoned abandoned, bool first) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    return;  // the job goes unrun, outside the lock
  }
  auto& jobs = line_of(caller).jobs;
  if (first) {
    jobs.push_front(Entry{std::move(job), std::move(abandoned)});
  } else {
    jobs.push_back(Entry{std::move(job), std::move(abandoned)});
  }
  ++waiting_;
  offer_work();
}

void HandlerQueue::stop() {
  Lines dropped;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    waiting_ = 0;
    for (auto& [name, line] : lines_) {
      if (!line.jobs.empty()) dropped[name].jobs.swap(line.jobs);
    }
    wake_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
  }
  // The jobs dropped go here, outside the lock: they may hold what closes
  // a connection.
}

std::size_t HandlerQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::size_t HandlerQueue::running(const std::string& caller) const {
  std::lock_guard lock(mutex_);
  const auto it = lines_.find(caller);
  return it == lines_.end() ? 0 : it->second.running;
}

HandlerQueue::Lines::iterator HandlerQueue::next_line() {
  auto best = lines_.end();
  const bool room = active_ < limits_.workers;
  const bool newcomer_room = active_ < limits_.workers + limits_.newcomer_workers;
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    const Line& line = it->second;
    if (line.jobs.empty()) continue;
    // A credential not yet known to be anyone's runs one job at a time: its
    // first tells whose it is (count_as), and the rest then wait in that
    // person's line, so that many fresh sessions of one user do not pass
    // as many people.
    if (line.running > 0 && std::string_view(it->first).starts_with(kCredentialLine)) continue;
    if (!room && !(line.running == 0 && newcomer_room)) continue;
    if (best == lines_.end() ||
        std::tie(line.running, line.last_turn, line.arrival) <
            std::tie(best->second.running, best->second.last_turn, best->second.arrival)) {
      best = it;
    }
  }
  return best;
}

HandlerQueue::Line& HandlerQueue::line_of(const std::string& name) {
  auto [it, made] = lines_.try_emplace(name);
  if (made) {
    it->second.arrival = ++arrivals_;
    it->second.last_turn = turns_;
  }
  return it->second;
}

void HandlerQueue::offer_work() {
  if (stopping_ || waiting_ == 0) return;
  if (idle_ > 0) {
    wake_.notify_one();
    return;
  }
  // Every thread busy: one more only while a job may start, which happens
  // when jobs waiting outside have left their places.
  if (threads_ - outside_ > active_ || threads_ >= limits_.workers + limits_.newcomer_workers + limits_.outside_most) {
    return;
  }
  if (next_line() != lines_.end()) start_thread();
}

void HandlerQueue::leave_line(const std::string& name) {
  const auto it = lines_.find(name);
  if (it == lines_.end()) return;
  if (it->second.running > 0) --it->second.running;
  if (it->second.running == 0 && it->second.jobs.empty()) lines_.erase(it);
}

void HandlerQueue::work() {
  const std::size_t base = limits_.workers + limits_.newcomer_workers;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) break;
    const auto line = next_line();
    if (line == lines_.end()) {
      // Threads started while others waited outside end once those are back.
      if (threads_ - outside_ > base) break;
      ++idle_;
      wake_.wait(lock);
      --idle_;
      continue;
    }
    Entry entry = std::move(line->second.jobs.front());
    line->second.jobs.pop_front();
    --waiting_;
    ++line->second.running;
    line->second.last_turn = ++turns_;
    ++active_;
    Running share(*this, line->first, std::move(entry.abandoned));
    const core::PersonKey person = core::person_key(line->first);
    if (waiting_ > 0 && idle_ > 0) wake_.notify_one();
    lock.unlock();
    {
      core::WorkScope scope(&share, person);
      try {
        entry.job();
      } catch (const std::exception& e) {
        core::log::errorf("morvinta::http", "a queued job failed: {}", e.what());
      } catch (...) {
        core::log::error("morvinta::http", "a queued job failed with an unknown exception");
      }
      entry.job = nullptr;  // what it holds goes before the next turn
    }
    lock.lock();
    share.end();
  }
  --threads_;
  ended_.notify_all();
}

}  // namespace morvinta::http
