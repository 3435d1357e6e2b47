#pragma once
// Runs an outside program with an argument vector (never a shell), collects
// its standard output and error, and kills it when it runs too long.
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace morvinta::core {

struct ProgramResult {
  int exit_code = -1;   // the exit status; 128 + signal number for a signal
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct ProgramLaunchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// argv[0] is looked up on PATH when it holds no "/". Throws
// ProgramLaunchError with the system's text when the program cannot start.
// The child is killed (SIGKILL) once `limit` has passed. It inherits our
// environment with `extra_env` added (replacing variables of those names).
ProgramResult run_program(const std::vector<std::string>& argv, std::chrono::seconds limit,
                          const std::vector<std::pair<std::string, std::string>>& extra_env = {});

}  // namespace morvinta::core
