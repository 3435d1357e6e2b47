#pragma once
// A server with every route module mounted and the installation
// administrator signed in, for sending request bodies exactly as written and
// telling the body reader's refusals from what the handlers answer.
#include <string>

#include "support/api_harness.hpp"

namespace morvinta::core_bodies_test {

// What became of one body: "accepted" when it reached its handler (whatever
// the handler answered), else the reader's message without the fixed prefix
// and the position, with "syntax: " in front of a syntax refusal.
struct BodyOutcome {
  int status = 0;
  std::string text;
  std::string raw;
};

class CoreBodiesWorld {
 public:
  CoreBodiesWorld();

  harness::ApiHarness& api() { return api_; }
  const std::string& admin() const { return admin_; }
  // Sends `body` as written, with the JSON content type, as the administrator.
  harness::HttpResult send(const std::string& method, const std::string& path, const std::string& body);
  BodyOutcome outcome(const std::string& method, const std::string& path, const std::string& body);
  // One text of the database ("<none>" for no row, "<null>" for NULL).
  std::string text(const std::string& sql);

 private:
  harness::ApiHarness api_;
  std::string admin_;
  harness::HeaderList headers_;
};

// The message of a refusal text without its " at line N column M" suffix.
std::string without_position(const std::string& text);

}  // namespace morvinta::core_bodies_test
