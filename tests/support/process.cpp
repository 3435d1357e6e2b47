/*
 * Starts a child with fork and execve, its output going to files in a temporary directory of its
 * own, and follows it by polling. The exit status is collected once, in wait(), and kept in
 * `status_`; running(), kill() and run_to_exit() all go through it. The destructor kills the child
 * before it removes the output files.
 */
#include "support/process.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvinta::harness {

namespace fs = std::filesystem;

namespace {

// Every test runs with a statement cache of two per connection unless its
// environment says otherwise, so that a statement freed, reset or rebound
// while someone still uses it shows in the test that does it. Set before any
// pool is made, and passed on to the servers the tests start.
[[maybe_unused]] const bool kSmallStatementCache = ::setenv("MORVINTA_STATEMENT_CACHE", "2", 0) == 0;

}  // namespace

// mkdtemp writes the chosen name over the X's in place, so it needs a writable string.
TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "morvinta-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolves symbolic links, so that the path equals one the system reports for the same place.
  path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path morvinta_binary() {
  // A variable set to nothing counts as unset.
  if (const char* env = std::getenv("MORVINTA_BINARY"); env != nullptr && *env != '\0') return env;
  return MORVINTA_BINARY_PATH;
}

fs::path morvinta_hooked_binary() {
  if (const char* env = std::getenv("MORVINTA_HOOKED_BINARY"); env != nullptr && *env != '\0') return env;
  return MORVINTA_HOOKED_BINARY_PATH;
}

// A file that cannot be opened reads as empty; wait_for_text() relies on this while the file does
// not exist yet.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

ChildProcess::ChildProcess(ProcessOptions options) {
  std::string tmpl = (fs::temp_directory_path() / "morvinta-proc-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  out_dir_ = tmpl;

  std::vector<std::string> env_strings;
  if (options.env.count("PATH") == 0) env_strings.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
  // A child runs as the test does: under the same statement cache and, in the
  // sanitizer build, with the same sanitizer options (leaks not reported,
  // undefined behaviour fatal).
  for (const char* name : {"MORVINTA_STATEMENT_CACHE", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    // A value the test gave in `options.env` wins over the inherited one.
    if (value != nullptr && options.env.count(name) == 0) env_strings.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  // These pointers are into the strings themselves, so `env_strings` must be complete by now:
  // growing it later could move them.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string binary = options.binary.string();
  std::vector<char*> argv{binary.data()};
  for (auto& a : options.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The strings and arrays are all built before the fork. If the test has other threads, one may
  // hold the allocator's lock at the fork, so the child makes only plain system calls until
  // execve.
  const std::string out_path = (out_dir_ / "stdout").string();
  const std::string err_path = (out_dir_ / "stderr").string();
  const std::string cwd = options.cwd.empty() ? fs::current_path().string() : options.cwd.string();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    // 126 means that the setup failed, 127 that the binary could not be run. _exit leaves out the
    // exit handlers and buffered output copied from the test process.
    if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (options.descriptor_limit) {
      const rlimit limit{*options.descriptor_limit, *options.descriptor_limit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

// The child goes first, since it may still be writing into the directory.
ChildProcess::~ChildProcess() {
  kill();
  std::error_code ec;
  fs::remove_all(out_dir_, ec);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // waitpid gives a child's status only once; later calls answer from the kept value.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // exit(3) gives 3; an end by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Checked after waitpid, so a time-out of zero still looks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ChildProcess::running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

void ChildProcess::kill() {
  // A pid of -1 would signal every process the user may signal, and the pid of a collected child
  // may belong to another process by now.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
}

std::string ChildProcess::stderr_text() const { return read_file(out_dir_ / "stderr"); }
std::string ChildProcess::stdout_text() const { return read_file(out_dir_ / "stdout"); }

ProcessResult run_to_exit(ProcessOptions options, std::chrono::milliseconds timeout) {
  ChildProcess child(std::move(options));
  ProcessResult result;
  result.exit_code = child.wait(timeout);
  // The result's exit code stays empty after this kill, which is how the caller tells a time-out.
  // Killing before the read also means that no more text is added to stderr.
  if (!result.exit_code) child.kill();
  result.stderr_text = child.stderr_text();
  return result;
}

bool wait_for_text(const fs::path& path, const std::string& needle, ChildProcess* child,
                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (read_file(path).find(needle) != std::string::npos) return true;
    // Reads once more, because the child may have written the text and ended between the first
    // read and this check.
    if (child != nullptr && !child->running()) return read_file(path).find(needle) != std::string::npos;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace morvinta::harness
