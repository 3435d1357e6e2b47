#pragma once
// A stand-in OpenID Connect provider on 127.0.0.1: metadata, key set, an
// authorization endpoint that sends the browser back with a code, and a
// token endpoint that signs real ID tokens with an RSA-2048 or a P-256 key
// made for this run. Switches make it misbehave; it counts what it serves
// and keeps the token requests it received.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace morvinta::harness {

// How the next ID tokens are signed.
enum class TokenSigning {
  rs256,
  es256,
  none,                   // alg "none", no signature
  hs256_with_public_key,  // HMAC keyed with the RSA public key's PEM text
  rsa_under_es256,        // signed with the RSA key, header says ES256 and names the EC key
  unknown_kid,            // RS256 with a kid the key set lacks
  changed_payload,        // RS256, then a claim changed after signing
};

struct FakeTokenRequest {
  std::string body;
  std::string authorization;
  std::string content_type;
  std::string accept;
};

class FakeOidcProvider {
 public:
  explicit FakeOidcProvider(std::string issuer_path = "/realms/acme");
  ~FakeOidcProvider();
  FakeOidcProvider(const FakeOidcProvider&) = delete;
  FakeOidcProvider& operator=(const FakeOidcProvider&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string issuer() const { return base() + issuer_path_; }

  // Fault switches (each stays until changed).
  void set_metadata_status(int status);
  // The next metadata fetch is answered 302 with this Location (once).
  void redirect_next_metadata(std::string location);
  void set_metadata_body(std::optional<std::string> raw);  // served as is
  void edit_metadata(std::function<void(nlohmann::json&)> edit);
  void set_jwks_status(int status);
  void set_token_reply(std::optional<std::string> raw);  // served instead of a token
  void edit_claims(std::function<void(nlohmann::json&)> edit);
  void set_signing(TokenSigning signing);

  // Served requests of a path ending ("/.well-known/openid-configuration",
  // "/jwks", "/authorize", "/token").
  int hits(const std::string& ending) const;
  // The request targets (path and query) of the metadata fetches.
  std::vector<std::string> discovery_targets() const;
  std::vector<FakeTokenRequest> token_requests() const;

  // The browser's visit to the authorization address: the address the
  // provider sends it back to (with code and state).
  std::string authorize(const std::string& authorization_url) const;

 private:
  struct Grant {
    std::string client_id;
    std::string nonce;
    std::string redirect_uri;
  };
  struct Keys;

  nlohmann::json metadata() const;
  nlohmann::json key_set() const;
  std::string id_token(nlohmann::json claims) const;
  void count(const std::string& ending);

  std::string issuer_path_;
  std::unique_ptr<Keys> keys_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  int metadata_status_ = 200;
  std::optional<std::string> metadata_body_;
  std::optional<std::string> metadata_redirect_;
  std::function<void(nlohmann::json&)> metadata_edit_;
  int jwks_status_ = 200;
  std::optional<std::string> token_reply_;
  std::function<void(nlohmann::json&)> claims_edit_;
  TokenSigning signing_ = TokenSigning::rs256;
  std::map<std::string, int> hits_;
  std::vector<std::string> discovery_targets_;
  std::vector<FakeTokenRequest> token_requests_;
  std::map<std::string, Grant> grants_;
  int next_code_ = 1;
};

}  // namespace morvinta::harness
