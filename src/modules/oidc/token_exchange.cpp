/*
 * Trades an authorization code for a user's identity at the provider's token endpoint. The request
 * goes out through the guarded fetch under the client's policy, and its JSON answer is checked in
 * a fixed order: error answer, required text fields, ID token. The identity is built only from the
 * claims that verify_id_token hands back. Fetch and verification errors are rethrown as
 * ExchangeError, while an absent ID token has its own type, NoIdToken.
 */
#include "modules/oidc/token_exchange.hpp"

#include "core/codec.hpp"
#include "core/url.hpp"
#include "modules/oidc/id_token.hpp"

namespace morvinta::oidc {

namespace {

using Json = nlohmann::json;

// A claim that is present and not null must be text.
std::optional<std::string> optional_text_claim(const Json& claims, const char* name) {
  // Absent and null both come back as nullopt, so the caller can try another claim; a number or
  // object in the claim's place fails the whole exchange.
  const auto it = claims.find(name);
  if (it == claims.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ExchangeError(std::string("malformed \"") + name + "\" claim");
  return it->get<std::string>();
}

// Needs "error" to be present and text, which exchange_code checks first. With error
// "invalid_grant" and description "Code expired" the text ends in "invalid_grant: Code expired"; a
// description that is not text is left out.
std::string error_description(const Json& answer) {
  std::string text = "Server returned error response: " + answer["error"].get<std::string>();
  const auto description = answer.find("error_description");
  if (description != answer.end() && description->is_string()) text += ": " + description->get<std::string>();
  return text;
}

}  // namespace

std::string token_request_body(const std::string& code, const std::string& code_verifier,
                               const std::string& redirect_uri) {
  // The values must be encoded: a bare "+" in a form body would be read as a space and "&" would
  // start a new field.
  return core::form_urlencode_pairs({{"grant_type", "authorization_code"},
                                     {"code", code},
                                     {"code_verifier", code_verifier},
                                     {"redirect_uri", redirect_uri}});
}

OidcIdentity exchange_code(const ProviderClient& client, const std::string& provider_id, const std::string& code,
                           const std::string& code_verifier, const std::string& nonce, std::int64_t now_seconds) {
  core::OutboundRequest request;
  request.method = "POST";
  request.url = client.metadata.token_endpoint;
  request.headers = {"Authorization: Basic " + core::base64_encode(client.client_id + ":" + client.client_secret),
                     "Accept: application/json", "Content-Type: application/x-www-form-urlencoded"};
  request.body = token_request_body(code, code_verifier, client.redirect_uri);
  core::OutboundResponse response;
  try {
    response = http::guarded_fetch(std::move(request), client.policy);
  } catch (const http::FetchError& e) {
    throw ExchangeError(std::string("Request failed: ") + e.what());
  }
  // The false turns parse exceptions off, so bad JSON comes back as a discarded value. Valid JSON
  // that is no object, such as an array, is refused as well, since the lookups below need an
  // object.
  const Json answer = Json::parse(response.body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) throw ExchangeError("Failed to parse server response");
  // Comes before the check of the required fields: an error answer need not carry them, and its
  // own description would be lost behind the general parse failure.
  if (answer.contains("error") && answer["error"].is_string()) throw ExchangeError(error_description(answer));
  for (const char* name : {"access_token", "token_type"}) {
    if (!answer.contains(name) || !answer[name].is_string()) throw ExchangeError("Failed to parse server response");
  }
  const auto id_token = answer.find("id_token");
  // NoIdToken does not derive from ExchangeError, so a caller must catch both.
  if (id_token == answer.end() || id_token->is_null()) throw NoIdToken();
  if (!id_token->is_string()) throw ExchangeError("Failed to parse server response");

  Json claims;
  try {
    claims = verify_id_token(id_token->get<std::string>(), client.key_set,
                             {client.metadata.issuer, client.client_id, nonce, now_seconds});
  } catch (const TokenRejected& e) {
    throw ExchangeError(std::string("ID token verification failed: ") + e.what());
  }
  OidcIdentity identity;
  identity.provider_id = provider_id;
  identity.subject = claims["sub"].get<std::string>();
  identity.email = optional_text_claim(claims, "email");
  // The display name falls back from "name" to "preferred_username" to the subject, so it is set
  // in each case. The second claim is read only when the first is absent, so its type goes
  // unchecked otherwise.
  if (auto name = optional_text_claim(claims, "name")) {
    identity.display_name = *name;
  } else if (auto preferred = optional_text_claim(claims, "preferred_username")) {
    identity.display_name = *preferred;
  } else {
    identity.display_name = identity.subject;
  }
  return identity;
}

}  // namespace morvinta::oidc
