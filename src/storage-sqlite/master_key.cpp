/*
 * Keeps one 32-byte key as base64 text in the settings row of company 'default'. Initialisation
 * loads first, generates only when no row exists, and on a lost insert race loads again, so that
 * callers end up with the same stored key.
 */
#include "storage-sqlite/master_key.hpp"

#include <openssl/rand.h>

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>

#include "storage-sqlite/integration_error.hpp"
#include "core/codec.hpp"
#include "core/text.hpp"

namespace morvinta::storage {

namespace {
constexpr const char* kKey = "integrations_master_key";
}

std::optional<MasterKey> load_integrations_master_key(storage::Pool& pool) {
  std::optional<std::string> stored;
  try {
    auto conn = pool.acquire();
    auto stmt = conn.cached("SELECT value FROM settings WHERE company_id = 'default' AND key = ?1");
    stmt->bind(1, kKey);
    if (stmt->executeStep()) stored = stmt->getColumn(0).getString();
    stmt->reset();
  } catch (const std::exception& e) {
    throw IntegrationError(IntegrationError::Kind::Storage, e.what());
  }
  // Only a missing row gives nullopt. A damaged value throws instead, which keeps init from
  // generating a new key over it.
  if (!stored) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = core::base64_decode(core::trim_unicode(*stored));
  } catch (const core::DecodeError& e) {
    throw IntegrationError(IntegrationError::Kind::Crypto, std::string("base64 decode: ") + e.what());
  }
  // Guards the copy below, which would overrun the fixed array with more bytes and leave part of
  // it unset with fewer.
  if (bytes.size() != 32) {
    throw IntegrationError(IntegrationError::Kind::Crypto,
                           fmt::format("master-key has wrong length {} (expected 32)", bytes.size()));
  }
  MasterKey key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

MasterKey init_integrations_master_key(storage::Pool& pool) {
  if (auto key = load_integrations_master_key(pool)) return *key;
  MasterKey key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  try {
    auto conn = pool.acquire();
    // A plain INSERT, so that a key stored meanwhile makes it fail; replacing that row would
    // strand whatever was already sealed with it.
    auto stmt = conn.cached("INSERT INTO settings (company_id, key, value) VALUES ('default', ?1, ?2)");
    stmt->bind(1, kKey);
    stmt->bind(2, core::base64_encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())));
    stmt->exec();
    return key;
  } catch (const std::exception& e) {
    // Only the uniqueness failure falls through to the second load; any other is thrown as a
    // Storage error.
    if (std::string_view(e.what()).find("UNIQUE constraint failed") == std::string_view::npos) {
      throw IntegrationError(IntegrationError::Kind::Storage, e.what());
    }
  }
  // Another process stored its key first: adopt that one.
  if (auto key_again = load_integrations_master_key(pool)) return *key_again;
  throw IntegrationError(IntegrationError::Kind::Crypto, "master-key disappeared after race");
}

}  // namespace morvinta::storage
