#pragma once
#include <stdexcept>
#include <string>

namespace morvinta::storage {

// The integrations framework's error.
struct IntegrationError : std::runtime_error {
  enum class Kind { UnknownProvider, NotFound, InvalidCredentials, Crypto, Network, Provider, Config, Storage };

  IntegrationError(Kind kind, std::string text) : std::runtime_error(text), kind(kind), text(std::move(text)) {}

  // Variant name with its text in debug quotes, e.g. Crypto("bad key").
  std::string debug() const;

  Kind kind;
  std::string text;
};

const char* kind_name(IntegrationError::Kind kind);

}  // namespace morvinta::storage
