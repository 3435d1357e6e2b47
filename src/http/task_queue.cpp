/*
 * A single worker thread takes tasks in posting order and runs each with the mutex released, so
 * post does not wait for a running task. The mutex guards the deque and both flags; the worker and
 * drain wait on the same condition variable, so posting, finishing and stopping each notify all
 * waiters.
 */
#include "http/task_queue.hpp"

#include "core/log.hpp"

namespace morvinta::http {

TaskQueue::TaskQueue() {
  worker_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // Set before the lock is released, so drain does not take an empty deque for finished work.
      busy_ = true;
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        core::log::errorf("morvinta_api::tasks", "background task failed: {}", e.what());
      }
      lock.lock();
      busy_ = false;
      cv_.notify_all();
    }
  });
}

TaskQueue::~TaskQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void TaskQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

void TaskQueue::drain() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

}  // namespace morvinta::http
