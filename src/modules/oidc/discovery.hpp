#pragma once
// Provider discovery: the metadata document at the issuer's well-known
// address, then its key set, then a fresh PKCE pair. Nothing is cached:
// every call fetches both documents again.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "http/guarded_fetch.hpp"

namespace morvinta::oidc {

// What the sign-on uses of the metadata.
struct ProviderMetadata {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string jwks_uri;
};

struct PkcePair {
  std::string verifier;   // 43 characters of base64url
  std::string challenge;  // base64url(SHA-256(verifier))
  static constexpr const char* method = "S256";
};

// A ready client for one provider, dropped after the request.
struct ProviderClient {
  ProviderMetadata metadata;
  std::string client_id;
  std::string client_secret;
  std::string redirect_uri;  // normalised
  nlohmann::json key_set;
  PkcePair pkce;
  http::FetchPolicy policy;
};

// A failed discovery; what() is the whole text ("Invalid issuer URL: ...",
// "OIDC discovery error: ...").
struct DiscoveryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// 32 random bytes as the verifier and its S256 challenge.
PkcePair make_pkce_pair();

// "https://idp/realms/x" -> "https://idp/realms/x/.well-known/openid-configuration".
// Throws DiscoveryError for an issuer that cannot be a base.
std::string discovery_address(const std::string& issuer_url);

// Reads a metadata document: one JSON object (white space after it only),
// the five required members, every known member of its type and each
// address absolute. Throws http::FetchError("error decoding response body").
ProviderMetadata read_provider_metadata(const std::string& body);

// Throws DiscoveryError. The metadata's issuer must equal `issuer_url`
// exactly ("OIDC discovery error: issuer mismatch").
ProviderClient discover_oidc_client(const std::string& issuer_url, const std::string& client_id,
                                    const std::string& client_secret, const std::string& redirect_uri,
                                    const http::FetchPolicy& policy);

}  // namespace morvinta::oidc
