#pragma once
// The installation-wide key that seals integration credentials.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "api/integrations/registry.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::api::integrations {

using MasterKey = std::array<std::uint8_t, 32>;

// No row: nullopt. Throws IntegrationError (Storage, Crypto).
std::optional<MasterKey> load_integrations_master_key(storage::Pool& pool);
// Reads the key or creates and stores a new random one. Throws IntegrationError.
MasterKey init_integrations_master_key(storage::Pool& pool);

// What the integrations code shares: pool, key and providers.
struct IntegrationsContext {
  storage::PoolPtr pool;
  MasterKey master_key{};
  std::shared_ptr<const ProviderRegistry> registry;
};

}  // namespace morvinta::api::integrations
