/*
 * Turns SIGTERM and SIGINT into bytes in a process-wide pipe: the handler writes the signal's
 * number, and wait() polls the other end for it. The constructor opens the pipe before it installs
 * the handler, and the destructor restores the default actions before it closes the pipe. Raising
 * the descriptor limit stands apart from this.
 */
#include "server/stop_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace morvinta::server {

namespace {

// The pipe the handlers write to: a signal handler reaches nothing else.
int g_signal_pipe[2] = {-1, -1};

extern "C" void note_stop_signal(int signal_number) {
  const int saved = errno;
  const char byte = static_cast<char>(signal_number);
  // The pipe is non-blocking, so a full one makes the write fail instead of hanging the
  // interrupted thread.
  [[maybe_unused]] const auto written = ::write(g_signal_pipe[1], &byte, 1);
  // The write may change errno, which the interrupted code may be about to read.
  errno = saved;
}

void set_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals() {
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("stop signals: no pipe");
  set_action(note_stop_signal);
}

StopSignals::~StopSignals() {
  set_action(SIG_DFL);
  ::close(g_signal_pipe[0]);
  ::close(g_signal_pipe[1]);
  g_signal_pipe[0] = g_signal_pipe[1] = -1;
}

int StopSignals::wait(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd fd{g_signal_pipe[0], POLLIN, 0};
    // The 200 ms limit bounds how long a stop request goes unnoticed; a timeout or an interrupted
    // poll just looks again.
    if (::poll(&fd, 1, 200) <= 0) continue;
    char byte = 0;
    if (::read(g_signal_pipe[0], &byte, 1) == 1) {
      set_action(SIG_DFL);
      return byte;
    }
  }
  return 0;
}

unsigned long raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // An unlimited hard limit still stops at the kernel's own (nr_open).
  const rlim_t target = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
  if (limit.rlim_cur < target) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return before;
  }
  return limit.rlim_cur;
}

}  // namespace morvinta::server
