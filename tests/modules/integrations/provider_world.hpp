#pragma once
// A provider's integration against a fake of its service on 127.0.0.1: the
// server honours "mock_base_url" and gives each request one second, and the
// log is written to a file the test can read.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "integrations_world.hpp"
#include "support/fake_provider.hpp"

namespace morvinta::integrations_test {

// The server honours a test double's address on this machine and gives each
// request one second; both are read at each request.
struct MockProviderEnvironment {
  MockProviderEnvironment();
  ~MockProviderEnvironment();
};

class ProviderWorld {
 public:
  ProviderWorld();
  ~ProviderWorld();

  MockProviderEnvironment environment;

  harness::FakeProvider fake;
  IntegrationsWorld w;

  // Creates the integration in acme with "mock_base_url" on the fake.
  std::string add(const std::string& provider, const Json& credentials, Json config = Json::object(),
                  bool sandbox = false);
  HttpResult sync(const std::string& id);
  HttpResult test(const std::string& id);
  void set_cursor(const std::string& id, const std::optional<std::string>& cursor);
  std::string cursor(const std::string& id);
  // An active consent of the integration with this (plain) token.
  std::string add_consent(const std::string& id, const std::string& provider, const std::string& bank_id,
                          const std::string& token, const std::string& created_at = "2026-01-01T00:00:00+00:00",
                          const std::string& expires_at = "2100-01-01T00:00:00+00:00");
  // Everything logged since the world was made.
  std::string log() const;

 private:
  std::filesystem::path log_path_;
};

}  // namespace morvinta::integrations_test
