/*
 * Gives each error kind its name and builds the debug form from that name and the quoted text.
 */
#include "storage-sqlite/integration_error.hpp"

#include "core/api_error.hpp"

namespace morvinta::storage {

const char* kind_name(IntegrationError::Kind kind) {
  using K = IntegrationError::Kind;
  switch (kind) {
    case K::UnknownProvider: return "UnknownProvider";
    case K::NotFound: return "NotFound";
    case K::InvalidCredentials: return "InvalidCredentials";
    case K::Crypto: return "Crypto";
    case K::Network: return "Network";
    case K::Provider: return "Provider";
    case K::Config: return "Config";
    case K::Storage: return "Storage";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "Config";
}

std::string IntegrationError::debug() const {
  return std::string(kind_name(kind)) + "(" + core::debug_quote(text) + ")";
}

}  // namespace morvinta::storage
