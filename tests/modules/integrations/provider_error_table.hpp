#pragma once
// One row of the outside providers' error table: what a fake answers, which
// route meets it and which error key comes back. A sync's failure is also
// checked where it is kept: the run row holds the key, the stored cursor
// stays, the answer's body reaches only the log (cut to 200 characters and
// "…") and no credential is logged.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_provider.hpp"

namespace morvinta::integrations_test {

struct ProviderErrorRow {
  std::string provider;
  nlohmann::ordered_json credentials;
  std::string secret;  // the credential that must never show in the log
  std::string route;   // "test" or "sync"
  std::string shape;   // "401", "429", "500", "malformed", "slow": see error_answer
  std::string key;     // the expected "error.integrations..." key
  nlohmann::ordered_json config = nlohmann::ordered_json::object();  // "mock_base_url" is added
};

// The fake's answer for a shape: 401, 429 with Retry-After 30, 500 with a
// 300-character body, 200 with a body that is not JSON, or one slower than
// the server's one-second time-out.
harness::FakeAnswer error_answer(const std::string& shape);

// Runs the rows, each with an integration of its own, against one server and
// fake; failures are reported as test failures naming the row.
void expect_provider_errors(const std::vector<ProviderErrorRow>& rows);

}  // namespace morvinta::integrations_test
