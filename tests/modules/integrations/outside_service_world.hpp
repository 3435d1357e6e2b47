#pragma once
// A server allowed to reach test doubles on this machine, one fake outside
// service, and short ways to create, test and sync an integration against it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integrations_world.hpp"
#include "payment_world.hpp"
#include "support/fake_provider.hpp"

namespace morvinta::integrations_test {

class OutsideServiceWorld {
 public:
  MockProviderEnvironment environment;
  harness::FakeProvider fake;
  IntegrationsWorld w;

  // An integration of acme whose "mock_base_url" is the fake (unless the
  // configuration names one itself).
  std::string add(const std::string& provider, const Json& credentials, Json config = Json::object()) {
    if (!config.contains("mock_base_url")) config["mock_base_url"] = fake.url();
    return w.create({{"provider", provider}, {"name", provider + std::to_string(++added_)}, {"credentials", credentials},
                     {"config", config}, {"sync_journal_id", "MEM"}});
  }
  HttpResult sync(const std::string& id) {
    return w.post("/api/v1/integrations/sync?company_id=acme&id=" + id, Json::object());
  }
  HttpResult test(const std::string& id) {
    return w.post("/api/v1/integrations/test?company_id=acme&id=" + id, Json::object());
  }
  // The answer's body, after asserting status 200.
  Json synced(const std::string& id) {
    const auto r = sync(id);
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r);
  }
  // The targets (path and query) the fake received, in order.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) out.push_back(r.target);
    return out;
  }

 private:
  int added_ = 0;
};

}  // namespace morvinta::integrations_test
