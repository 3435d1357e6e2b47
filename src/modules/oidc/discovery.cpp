/*
 * Turns an issuer address into a ready ProviderClient with two guarded requests, one for the
 * metadata and one for the key set. Both caller-supplied addresses are parsed before anything is
 * sent, and the metadata is checked, issuer included, before its jwks_uri is followed. Inner
 * helpers report trouble as http::FetchError, which discover_oidc_client turns into a
 * DiscoveryError with the common prefix. The PKCE pair comes last, once the provider has passed
 * every check.
 */
#include "modules/oidc/discovery.hpp"

#include <array>
#include <string_view>

#include "core/codec.hpp"
#include "core/crypto.hpp"
#include "core/digest.hpp"
#include "core/url.hpp"

namespace morvinta::oidc {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kDiscoveryPrefix = "OIDC discovery error: ";
constexpr const char* kDecodeError = "error decoding response body";

// The metadata members of OpenID Connect Discovery (plus the session,
// introspection and PKCE members) by their JSON type.
constexpr std::array<std::string_view, 11> kUrlMembers = {
    "issuer",          "authorization_endpoint", "token_endpoint",       "userinfo_endpoint",
    "jwks_uri",        "registration_endpoint",  "service_documentation", "op_policy_uri",
    "op_tos_uri",      "end_session_endpoint",   "introspection_endpoint"};
constexpr std::array<std::string_view, 23> kTextListMembers = {
    "scopes_supported",
    "response_types_supported",
    "response_modes_supported",
    "grant_types_supported",
    "acr_values_supported",
    "subject_types_supported",
    "id_token_signing_alg_values_supported",
    "id_token_encryption_alg_values_supported",
    "id_token_encryption_enc_values_supported",
    "userinfo_signing_alg_values_supported",
    "userinfo_encryption_alg_values_supported",
    "userinfo_encryption_enc_values_supported",
    "request_object_signing_alg_values_supported",
    "request_object_encryption_alg_values_supported",
    "request_object_encryption_enc_values_supported",
    "token_endpoint_auth_methods_supported",
    "token_endpoint_auth_signing_alg_values_supported",
    "display_values_supported",
    "claim_types_supported",
    "claims_supported",
    "claims_locales_supported",
    "ui_locales_supported",
    "code_challenge_methods_supported"};
constexpr std::array<std::string_view, 4> kFlagMembers = {"claims_parameter_supported", "request_parameter_supported",
                                                          "request_uri_parameter_supported",
                                                          "require_request_uri_registration"};
// This list settles presence only. The types are checked by the loops over the URL and list
// members, which contain all five names.
constexpr std::array<std::string_view, 5> kRequired = {"issuer", "authorization_endpoint", "token_endpoint",
                                                       "jwks_uri", "response_types_supported"};

// Throws FetchError, not DiscoveryError, because discover_oidc_client adds the prefix: the final
// text is "OIDC discovery error: error decoding response body".
[[noreturn]] void undecodable() { throw http::FetchError(kDecodeError); }

// No base address is given to the parser, so a relative reference such as "/token" does not pass.
bool is_absolute_url(const std::string& text) {
  try {
    core::parse_url(text);
    return true;
  } catch (const core::UrlError&) {
    return false;
  }
}

// Accepts any JSON value; the caller must check the shape.
Json fetch_json(const std::string& url, const http::FetchPolicy& policy) {
  core::OutboundRequest request;
  request.url = url;
  const auto response = http::guarded_fetch(std::move(request), policy);
  http::require_success_status(response);
  // With the last argument false, bad JSON gives a discarded value instead of a json exception,
  // which the FetchError handler of discover_oidc_client would not catch.
  Json value = Json::parse(response.body, nullptr, false);
  if (value.is_discarded()) undecodable();
  return value;
}

}  // namespace

PkcePair make_pkce_pair() {
  // 32 bytes give 43 characters without padding: ten groups of 3 bytes make 40, and the 2 bytes
  // left over make 3.
  const auto bytes = core::random_bytes(32);
  PkcePair pair;
  pair.verifier = core::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The hash is taken over the 43 characters of the verifier, not over the 32 random bytes,
  // because the provider hashes the text it receives.
  pair.challenge = core::base64url_encode(core::sha256_raw(pair.verifier));
  return pair;
}

std::string discovery_address(const std::string& issuer_url) {
  // Expects text that parses: a UrlError from this line is not translated. discover_oidc_client
  // parses the same text before it calls here.
  auto url = core::parse_url(issuer_url);
  try {
    core::push_path_segment(url, ".well-known");
    core::push_path_segment(url, "openid-configuration");
  } catch (const core::UrlError& e) {
    throw DiscoveryError(std::string(kDiscoveryPrefix) + e.what());
  }
  return url.serialize();
}

ProviderMetadata read_provider_metadata(const std::string& body) {
  const Json doc = Json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) undecodable();
  for (const auto name : kRequired) {
    const auto it = doc.find(std::string(name));
    // A null member counts as absent, here and in the loops below.
    if (it == doc.end() || it->is_null()) undecodable();
  }
  for (const auto name : kUrlMembers) {
    const auto it = doc.find(std::string(name));
    if (it == doc.end() || it->is_null()) continue;
    // An optional member may be missing, but one of the wrong type refuses the whole document,
    // even if the sign-on does not use it.
    if (!it->is_string() || !is_absolute_url(it->get<std::string>())) undecodable();
  }
  for (const auto name : kTextListMembers) {
    const auto it = doc.find(std::string(name));
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_array()) undecodable();
    for (const auto& v : *it) {
      if (!v.is_string()) undecodable();
    }
  }
  for (const auto name : kFlagMembers) {
    const auto it = doc.find(std::string(name));
    if (it != doc.end() && !it->is_null() && !it->is_boolean()) undecodable();
  }
  // The const operator[] must not be given an absent key, so the kRequired loop has to run first;
  // the URL loop has shown that these four are strings.
  return {doc["issuer"].get<std::string>(), doc["authorization_endpoint"].get<std::string>(),
          doc["token_endpoint"].get<std::string>(), doc["jwks_uri"].get<std::string>()};
}

ProviderClient discover_oidc_client(const std::string& issuer_url, const std::string& client_id,
                                    const std::string& client_secret, const std::string& redirect_uri,
                                    const http::FetchPolicy& policy) {
  core::Url issuer;
  try {
    // Parsed up front so that a bad issuer gets its own message, without the discovery prefix,
    // before any request goes out.
    issuer = core::parse_url(issuer_url);
  } catch (const core::UrlError& e) {
    throw DiscoveryError(std::string("Invalid issuer URL: ") + e.what());
  }
  ProviderClient client;
  try {
    // The serialized form is kept and may differ from the text passed in.
    client.redirect_uri = core::parse_url(redirect_uri).serialize();
  } catch (const core::UrlError& e) {
    throw DiscoveryError(std::string("Invalid redirect URI: ") + e.what());
  }
  client.client_id = client_id;
  client.client_secret = client_secret;
  client.policy = policy;
  const std::string address = discovery_address(issuer_url);
  try {
    core::OutboundRequest request;
    request.url = address;
    const auto response = http::guarded_fetch(std::move(request), policy);
    http::require_success_status(response);
    client.metadata = read_provider_metadata(response.body);
    // Discovery 4.3: a document claiming another issuer is not this one's.
    if (client.metadata.issuer != issuer_url) throw http::FetchError("issuer mismatch");
    // This address comes from the provider's document, so it is fetched under the same policy as
    // the discovery address.
    client.key_set = fetch_json(client.metadata.jwks_uri, policy);
    // An empty "keys" array passes; select_key then finds no key for a token.
    if (!client.key_set.is_object() || !client.key_set.contains("keys") || !client.key_set["keys"].is_array()) {
      undecodable();
    }
  } catch (const http::FetchError& e) {
    throw DiscoveryError(std::string(kDiscoveryPrefix) + e.what());
  }
  client.pkce = make_pkce_pair();
  return client;
}

}  // namespace morvinta::oidc
