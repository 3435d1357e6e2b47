#pragma once
// Points TMPDIR of this process at a folder while it lives, and gives the
// earlier value back after, so that a test sees exactly the temporary files
// the code under test makes there.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace morvinta::harness {

class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& dir) {
    if (const char* old = std::getenv("TMPDIR")) previous_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace morvinta::harness
