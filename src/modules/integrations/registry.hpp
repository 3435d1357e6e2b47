#pragma once
// The table of outside services the integrations framework can talk to.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "storage-sqlite/master_key.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {

// One outside service. The providers' operations arrive with their
// integrations; the registry only stores them.
class IntegrationProvider {
 public:
  virtual ~IntegrationProvider() = default;
  virtual std::string_view kind() const = 0;
};

class ProviderRegistry {
 public:
  // Registers a provider under its kind; a kind registered twice replaces the
  // earlier entry and is logged.
  void insert(std::shared_ptr<const IntegrationProvider> provider);
  const IntegrationProvider* find(std::string_view kind) const;
  std::size_t size() const { return providers_.size(); }
  const std::map<std::string, std::shared_ptr<const IntegrationProvider>, std::less<>>& all() const {
    return providers_;
  }

 private:
  std::map<std::string, std::shared_ptr<const IntegrationProvider>, std::less<>> providers_;
};

// The eleven providers, each stateless.
ProviderRegistry build_provider_registry();

// What the integrations code shares: pool, key and providers.
struct IntegrationsContext {
  storage::PoolPtr pool;
  storage::MasterKey master_key{};
  std::shared_ptr<const ProviderRegistry> registry;
};

}  // namespace morvinta::integrations
