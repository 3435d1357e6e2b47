#pragma once
// The code exchange at the provider's token endpoint (PKCE, HTTP Basic
// client authentication) and the identity its ID token proves.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "modules/oidc/discovery.hpp"

namespace morvinta::oidc {

struct OidcIdentity {
  std::string provider_id;
  std::string subject;
  std::optional<std::string> email;
  std::string display_name;
};

// The exchange failed; what() is the description after "Token exchange
// failed: ".
struct ExchangeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The token answer carried no "id_token".
struct NoIdToken : std::runtime_error {
  NoIdToken() : std::runtime_error("No ID token in response") {}
};

// "grant_type=authorization_code&code=..&code_verifier=..&redirect_uri=..".
std::string token_request_body(const std::string& code, const std::string& code_verifier,
                               const std::string& redirect_uri);

// Sends the token request, reads the answer and verifies its ID token
// (signature, issuer, audience, azp, expiry, issue time, nonce). Throws
// ExchangeError or NoIdToken.
OidcIdentity exchange_code(const ProviderClient& client, const std::string& provider_id, const std::string& code,
                           const std::string& code_verifier, const std::string& nonce, std::int64_t now_seconds);

}  // namespace morvinta::oidc
