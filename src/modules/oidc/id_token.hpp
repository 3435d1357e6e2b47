#pragma once
// Verification of an OpenID Connect ID token (a JWS in compact form)
// against the provider's key set, and of its claims. Only RS256 (RSA keys
// of 2048 bits or more) and ES256 (P-256) are accepted: "none", HMAC and
// every other algorithm are refused, so a key set can never be used as a
// shared secret.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace morvinta::oidc {

// Why a token was refused; what() describes it.
struct TokenRejected : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct IdTokenExpectations {
  std::string issuer;     // the metadata's issuer
  std::string client_id;  // must be in "aud"; "azp" when present
  std::string nonce;      // sent with the authorization request
  std::int64_t now = 0;   // Unix seconds
};

// How far "iat" may lie in the future (clock skew).
inline constexpr std::int64_t kIssuedAtSkewSeconds = 60;

// The verified claims. Throws TokenRejected.
nlohmann::json verify_id_token(const std::string& token, const nlohmann::json& key_set,
                               const IdTokenExpectations& expected);

}  // namespace morvinta::oidc
