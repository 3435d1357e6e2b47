/*
 * Argument and environment tables are built first, then the child is forked and reports over a
 * third pipe whether exec worked. The parent polls both output pipes until they end or the limit
 * passes, and finally reaps the child for its exit code. Small owner objects hold the pipe ends,
 * so a return or a throw closes them.
 */
#include "core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

extern char** environ;

namespace morvinta::core {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

void make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // O_CLOEXEC makes exec drop the child's pipe ends, while the dup2 copies on standard output and
  // error lack the flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ProgramLaunchError(std::generic_category().message(errno));
  read_end.fd = fds[0];
  write_end.fd = fds[1];
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, std::chrono::seconds limit,
                          const std::vector<std::pair<std::string, std::string>>& extra_env) {
  if (argv.empty()) throw ProgramLaunchError("no program");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The environment is built here: after fork only exec may run.
  std::vector<std::string> env_texts;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : extra_env) replaced = replaced || k == name;
    if (!replaced) env_texts.emplace_back(entry);
  }
  for (const auto& [k, v] : extra_env) env_texts.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once env_texts is complete, since its growth could move the strings.
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);

  Fd out_r, out_w, err_r, err_w, exec_r, exec_w;
  make_pipe(out_r, out_w);
  make_pipe(err_r, err_w);
  make_pipe(exec_r, exec_w);  // carries errno of a failed exec; closed by a successful one

  const pid_t pid = ::fork();
  if (pid < 0) throw ProgramLaunchError(std::generic_category().message(errno));
  if (pid == 0) {
    ::dup2(out_w.fd, STDOUT_FILENO);
    ::dup2(err_w.fd, STDERR_FILENO);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
    ::execvpe(args[0], args.data(), envp.data());
    const int err = errno;
    (void)!::write(exec_w.fd, &err, sizeof err);
    ::_exit(127);
  }
  // The parent's write ends must go, or the reads below would never see end of file.
  out_w.reset();
  err_w.reset();
  exec_w.reset();

  int exec_errno = 0;
  ssize_t n;
  // Blocks until exec succeeds (end of file, n is 0) or fails (a whole errno arrives).
  do {
    n = ::read(exec_r.fd, &exec_errno, sizeof exec_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof exec_errno)) {
    int status;
    ::waitpid(pid, &status, 0);
    throw ProgramLaunchError(std::generic_category().message(exec_errno));
  }

  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[16384];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    // Waiting on both pipes at once keeps a child that fills one from stalling while we wait on
    // the other. The cap of 1000 ms also keeps the value within int.
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const auto got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips a negative descriptor, so a finished pipe is no longer watched; out_r or
        // err_r still closes it.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child killed by SIGKILL (9) gives 137.
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace morvinta::core
