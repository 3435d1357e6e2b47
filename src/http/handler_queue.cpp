#include "http/handler_queue.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "http/request_identity.hpp"

namespace morvinta::http {

std::string caller_of(const Request& head) {
  if (auto credential = session_token_from_headers(head.headers); credential && !credential->empty()) {
    return "credential " + *credential;
  }
  return "address " + head.peer_ip;
}

HandlerQueue::HandlerQueue(Limits limits) : limits_{std::max<std::size_t>(1, limits.workers),
                                                    std::max<std::size_t>(1, limits.per_caller)} {
  workers_.reserve(limits_.workers);
  for (std::size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
}

HandlerQueue::~HandlerQueue() { stop(); }

void HandlerQueue::push(const std::string& caller, Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    auto& line = callers_[caller];
    line.jobs.push_back(std::move(job));
    ++waiting_;
    offer_turn(caller, line);
  }
  wake_.notify_one();
}

void HandlerQueue::stop() {
  std::unordered_map<std::string, Caller> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    turns_.clear();
    waiting_ = 0;
    dropped.swap(callers_);
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  // The jobs dropped go here, outside the lock: they may hold what closes
  // a connection.
}

std::size_t HandlerQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void HandlerQueue::offer_turn(const std::string& name, Caller& caller) {
  if (caller.in_turn || caller.jobs.empty() || caller.running >= limits_.per_caller) return;
  caller.in_turn = true;
  turns_.push_back(name);
}

void HandlerQueue::work() {
  for (;;) {
    Job job;
    std::string name;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
      if (stopping_) return;
      name = std::move(turns_.front());
      turns_.pop_front();
      auto& caller = callers_.at(name);
      caller.in_turn = false;
      job = std::move(caller.jobs.front());
      caller.jobs.pop_front();
      --waiting_;
      ++caller.running;
      // Its next job waits for the turns of the callers listed before it.
      offer_turn(name, caller);
    }
    try {
      job();
    } catch (const std::exception& e) {
      core::log::errorf("morvinta::http", "a queued job failed: {}", e.what());
    } catch (...) {
      core::log::error("morvinta::http", "a queued job failed with an unknown exception");
    }
    job = nullptr;  // what it holds goes before the next turn
    bool more = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      auto found = callers_.find(name);
      if (found == callers_.end()) continue;
      auto& caller = found->second;
      --caller.running;
      if (caller.running == 0 && caller.jobs.empty()) {
        callers_.erase(found);
      } else {
        const bool listed = caller.in_turn;
        offer_turn(name, caller);
        more = !listed && caller.in_turn;
      }
    }
    if (more) wake_.notify_one();
  }
}

}  // namespace morvinta::http
