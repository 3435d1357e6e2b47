#pragma once
// One worker thread that runs queued tasks in order, for work that must not
// delay a response (audit records).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace morvinta::http {

class TaskQueue {
 public:
  TaskQueue();
  ~TaskQueue();  // runs what is queued, then stops
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  void post(std::function<void()> task);
  // Waits until every task posted so far has run.
  void drain();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace morvinta::http
