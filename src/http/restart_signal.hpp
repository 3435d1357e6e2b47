#pragma once
// A restart of the process, asked for by a request and carried out by the
// start-up thread: the first request starts it, later ones find it under
// way. Shared between threads.
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace morvinta::http {

class RestartSignal {
 public:
  // True for the first call only.
  bool request();
  bool requested() const;
  // Blocks until a restart is requested (true) or `stop` is (false).
  bool wait(std::stop_token stop);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  bool requested_ = false;
};

}  // namespace morvinta::http
