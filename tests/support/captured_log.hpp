#pragma once
// Routes the process log into a temporary file for the length of a test.
#include <string>

#include "support/process.hpp"

namespace morvinta::harness {

class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  // Everything logged so far.
  std::string text() const;

 private:
  TempDir dir_;
};

}  // namespace morvinta::harness
