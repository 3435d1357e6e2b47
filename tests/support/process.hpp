#pragma once
// Runs the built server executable as a child process with a chosen
// environment and working directory, for process-level tests.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvinta::harness {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::filesystem::path morvinta_binary();
// The server built with the tests' hooks (hooked_server_main.cpp):
// MORVINTA_HOOKED_BINARY when set, else this build's.
std::filesystem::path morvinta_hooked_binary();
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

struct ProcessOptions {
  std::filesystem::path binary = morvinta_binary();
  std::vector<std::string> args;  // after the program name
  std::filesystem::path cwd;
  // The whole environment of the child (plus PATH, and the statement-cache
  // and sanitizer settings of the test); nothing else is inherited.
  std::map<std::string, std::string> env;
  // Set as the child's soft and hard RLIMIT_NOFILE before it runs the binary,
  // so that it cannot raise it.
  std::optional<unsigned long> descriptor_limit;
};

class ChildProcess {
 public:
  explicit ChildProcess(ProcessOptions options);
  ~ChildProcess();  // kills the child when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status once the child has ended within `timeout` (a signal
  // gives 128 + its number).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running();
  void kill();
  std::string stderr_text() const;
  std::string stdout_text() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_dir_;
};

struct ProcessResult {
  std::optional<int> exit_code;  // nullopt: still running at the time-out (then killed)
  std::string stderr_text;
};
// Runs the child until it exits or `timeout` passes.
ProcessResult run_to_exit(ProcessOptions options, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Waits until `path` contains `needle` (or the child ends, or time is up).
bool wait_for_text(const std::filesystem::path& path, const std::string& needle, ChildProcess* child,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace morvinta::harness
