#pragma once
// The installation-wide key that seals integration credentials.
#include <array>
#include <cstdint>
#include <optional>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

using MasterKey = std::array<std::uint8_t, 32>;

// No row: nullopt. Throws IntegrationError (Storage, Crypto).
std::optional<MasterKey> load_integrations_master_key(storage::Pool& pool);
// Reads the key or creates and stores a new random one. Throws IntegrationError.
MasterKey init_integrations_master_key(storage::Pool& pool);

}  // namespace morvinta::storage
