/*
 * Runs an OpenID Connect provider on a loopback port, with discovery, key set, authorization and
 * token routes and keys made per instance. The authorize route keeps the client id and nonce under
 * a new code, and the token route puts them into a signed ID token when that code comes back.
 * Setters and handlers share their state under one mutex, as requests are answered on other
 * threads. The edit callbacks run while a handler holds it, so they must not call the provider's
 * locking methods.
 */
#include "support/fake_oidc_provider.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <chrono>
#include <stdexcept>

#include <httplib.h>

#include "core/codec.hpp"

namespace morvinta::harness {

using Json = nlohmann::json;

namespace {

std::string b64url(const std::string& bytes) { return core::base64url_encode(bytes); }

// Big-endian bytes of one key parameter. Without pad they take the shortest length, as the RSA
// modulus and exponent need; with pad they are filled with zeros on the left, so a coordinate of
// 31 significant bytes still takes 32.
std::string bn_bytes(EVP_PKEY* key, const char* name, int pad = 0) {
  // Starting from null makes OpenSSL allocate the number, which is then this function's to free.
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("key parameter missing");
  std::string out(pad > 0 ? static_cast<std::size_t>(pad) : static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  if (pad > 0) {
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), pad);
  } else {
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  }
  BN_free(bn);
  return out;
}

std::string sign_sha256(EVP_PKEY* key, const std::string& input) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t length = 0;
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
  // The first call, without a buffer, only asks for the largest size. The second signs and sets
  // the real length, which for ECDSA can be shorter because DER drops leading zeros; hence the
  // resize at the end.
  EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  std::string sig(length, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &length,
                 reinterpret_cast<const unsigned char*>(input.data()), input.size());
  EVP_MD_CTX_free(ctx);
  sig.resize(length);
  return sig;
}

// OpenSSL gives an ECDSA signature as DER, while a JWT carries r and s side by side at 32 bytes
// each. Padding keeps s at offset 32 even when r is short.
std::string der_to_raw(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // r and s still belong to sig, so they are copied out before it is freed and not freed on their
  // own.
  ECDSA_SIG_get0(sig, &r, &s);
  std::string out(64, '\0');
  BN_bn2binpad(r, reinterpret_cast<unsigned char*>(out.data()), 32);
  BN_bn2binpad(s, reinterpret_cast<unsigned char*>(out.data()) + 32, 32);
  ECDSA_SIG_free(sig);
  return out;
}

std::string public_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer, so the copy must come before BIO_free.
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

// The decoded value of one query parameter; empty when the URL has no query or lacks the name.
std::string query_value(const std::string& url, const std::string& name) {
  const auto q = url.find('?');
  if (q == std::string::npos) return {};
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(q + 1), params);
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

}  // namespace

// Owns one RSA and one P-256 key. They are new for each provider, so a token of one instance
// doesn't verify against the key set of another.
struct FakeOidcProvider::Keys {
  EVP_PKEY* rsa = nullptr;
  EVP_PKEY* ec = nullptr;
  Keys() : rsa(EVP_RSA_gen(2048)), ec(EVP_EC_gen("P-256")) {
    if (rsa == nullptr || ec == nullptr) throw std::runtime_error("key generation failed");
  }
  ~Keys() {
    EVP_PKEY_free(rsa);
    EVP_PKEY_free(ec);
  }
};

FakeOidcProvider::FakeOidcProvider(std::string issuer_path)
    : issuer_path_(std::move(issuer_path)), keys_(std::make_unique<Keys>()),
      server_(std::make_unique<httplib::Server>()) {
  // The leading ".*" lets the route answer below whatever issuer path is in use. Hits are counted
  // under the fixed ending, and the full target is kept for tests that care about the prefix.
  server_->Get(R"(.*/\.well-known/openid-configuration)", [this](const httplib::Request& req, httplib::Response& res) {
    // count locks mutex_ itself, so it must run before the handler takes the lock.
    count("/.well-known/openid-configuration");
    std::lock_guard lock(mutex_);
    discovery_targets_.push_back(req.target);
    // A redirect goes before the status and body settings and is used up by one request; the next
    // one gets the usual answer.
    if (metadata_redirect_) {
      res.status = 302;
      res.set_header("Location", *metadata_redirect_);
      metadata_redirect_.reset();
      return;
    }
    res.status = metadata_status_;
    if (metadata_status_ >= 400) return;
    // A raw body replaces the generated document whole, so the metadata edit has no effect on it.
    res.set_content(metadata_body_ ? *metadata_body_ : metadata().dump(), "application/json");
  });
  server_->Get(R"(.*/jwks)", [this](const httplib::Request&, httplib::Response& res) {
    count("/jwks");
    std::lock_guard lock(mutex_);
    res.status = jwks_status_;
    if (jwks_status_ < 400) res.set_content(key_set().dump(), "application/json");
  });
  server_->Get(R"(.*/authorize)", [this](const httplib::Request& req, httplib::Response& res) {
    count("/authorize");
    std::lock_guard lock(mutex_);
    const std::string code = "code-" + std::to_string(next_code_++);
    // Nothing is checked here: the parameters are stored as sent, and an absent one becomes an
    // empty string.
    grants_[code] = {req.get_param_value("client_id"), req.get_param_value("nonce"),
                     req.get_param_value("redirect_uri")};
    const std::string redirect = req.get_param_value("redirect_uri");
    res.status = 302;
    // The redirect URI may carry a query of its own: "/cb?x=1" goes on with "&code=", "/cb" with
    // "?code=". httplib has decoded the state, so it is encoded again for the client to get back
    // the same value.
    res.set_header("Location", redirect + (redirect.find('?') == std::string::npos ? "?" : "&") + "code=" + code +
                                   "&state=" + httplib::detail::encode_query_param(req.get_param_value("state")));
  });
  server_->Post(R"(.*/token)", [this](const httplib::Request& req, httplib::Response& res) {
    count("/token");
    std::lock_guard lock(mutex_);
    // Recorded before the answer is chosen, so refused requests are listed too.
    token_requests_.push_back({req.body, req.get_header_value("Authorization"), req.get_header_value("Content-Type"),
                               req.get_header_value("Accept")});
    res.status = 200;
    // A set reply goes out with status 200 without looking at the code, which therefore stays
    // valid.
    if (token_reply_) {
      res.set_content(*token_reply_, "application/json");
      return;
    }
    // The form body has the syntax of a query string; the "?" in front lets query_value find where
    // it starts.
    const auto grant = grants_.find(query_value("?" + req.body, "code"));
    if (grant == grants_.end()) {
      res.status = 400;
      res.set_content(R"({"error":"invalid_grant"})", "application/json");
      return;
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    Json claims = {{"iss", issuer()},
                   {"sub", "sub-1"},
                   {"aud", grant->second.client_id},
                   {"exp", now + 300},
                   {"iat", now},
                   {"nonce", grant->second.nonce},
                   {"email", "ann@example.com"},
                   {"name", "Ann Example"}};
    // A code works once, and a second try gets invalid_grant. The erase must follow the claims,
    // which read through the iterator it invalidates.
    grants_.erase(grant);
    // Runs before signing, so edited claims still carry a matching signature.
    if (claims_edit_) claims_edit_(claims);
    const Json reply = {{"access_token", "access-1"}, {"token_type", "Bearer"}, {"expires_in", 300},
                        {"id_token", id_token(std::move(claims))}};
    res.set_content(reply.dump(), "application/json");
  });
  // Binding here sets port_ before the thread starts. The wait below keeps a test from calling too
  // early and the destructor from calling stop on a server that isn't running yet.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeOidcProvider::~FakeOidcProvider() {
  server_->stop();
  thread_.join();
}

// Built anew for each call, so the edit starts from the plain document each time and its changes
// don't pile up. It takes no lock; the discovery handler already holds it.
Json FakeOidcProvider::metadata() const {
  const std::string root = issuer();
  Json doc = {{"issuer", root},
              {"authorization_endpoint", root + "/authorize"},
              {"token_endpoint", root + "/token"},
              {"jwks_uri", root + "/jwks"},
              {"response_types_supported", {"code"}},
              {"subject_types_supported", {"public"}},
              {"id_token_signing_alg_values_supported", {"RS256", "ES256"}}};
  if (metadata_edit_) metadata_edit_(doc);
  return doc;
}

// Both public keys are listed whatever the signing mode. The kid values must match those id_token
// writes into its headers, or clients can't find the key.
Json FakeOidcProvider::key_set() const {
  return {{"keys",
           {{{"kty", "RSA"},
             {"kid", "rsa-1"},
             {"use", "sig"},
             {"alg", "RS256"},
             {"n", b64url(bn_bytes(keys_->rsa, OSSL_PKEY_PARAM_RSA_N))},
             {"e", b64url(bn_bytes(keys_->rsa, OSSL_PKEY_PARAM_RSA_E))}},
            {{"kty", "EC"},
             {"kid", "ec-1"},
             {"use", "sig"},
             {"alg", "ES256"},
             {"crv", "P-256"},
             {"x", b64url(bn_bytes(keys_->ec, OSSL_PKEY_PARAM_EC_PUB_X, 32))},
             {"y", b64url(bn_bytes(keys_->ec, OSSL_PKEY_PARAM_EC_PUB_Y, 32))}}}}};
}

// Builds the header for the signing mode, then signs header and payload joined by a dot. The first
// switch must finish before input is formed, since the signature covers the header. Modes without
// a case of their own are signed with the RSA key under an RS256 header.
std::string FakeOidcProvider::id_token(Json claims) const {
  Json header = {{"typ", "JWT"}, {"alg", "RS256"}, {"kid", "rsa-1"}};
  switch (signing_) {
    case TokenSigning::es256: header = {{"typ", "JWT"}, {"alg", "ES256"}, {"kid", "ec-1"}}; break;
    case TokenSigning::none: header = {{"typ", "JWT"}, {"alg", "none"}}; break;
    case TokenSigning::hs256_with_public_key: header = {{"typ", "JWT"}, {"alg", "HS256"}, {"kid", "rsa-1"}}; break;
    // Only the header says ES256: the signature comes from the default case below, made with the
    // RSA key.
    case TokenSigning::rsa_under_es256: header = {{"typ", "JWT"}, {"alg", "ES256"}, {"kid", "rsa-1"}}; break;
    // The signature is a real one by the RSA key, but key_set lists no "rsa-9".
    case TokenSigning::unknown_kid: header["kid"] = "rsa-9"; break;
    default: break;
  }
  const std::string input = b64url(header.dump()) + "." + b64url(claims.dump());
  std::string signature;
  switch (signing_) {
    case TokenSigning::es256: signature = der_to_raw(sign_sha256(keys_->ec, input)); break;
    // The signature stays empty, so the token ends in its second dot.
    case TokenSigning::none: break;
    case TokenSigning::hs256_with_public_key: {
      // The MAC key is the PEM text of the public key, so the token verifies only where that exact
      // text is taken as an HMAC secret.
      const std::string key = public_pem(keys_->rsa);
      unsigned char mac[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
           input.size(), mac, &length);
      signature.assign(reinterpret_cast<char*>(mac), length);
      break;
    }
    default: signature = sign_sha256(keys_->rsa, input); break;
  }
  // The signature was made over the first payload, so swapping the subject now yields a
  // well-formed token whose signature doesn't match.
  if (signing_ == TokenSigning::changed_payload) {
    claims["sub"] = "someone-else";
    return b64url(header.dump()) + "." + b64url(claims.dump()) + "." + b64url(signature);
  }
  return input + "." + b64url(signature);
}

void FakeOidcProvider::count(const std::string& ending) {
  std::lock_guard lock(mutex_);
  ++hits_[ending];
}

void FakeOidcProvider::set_metadata_status(int status) {
  std::lock_guard lock(mutex_);
  metadata_status_ = status;
}
void FakeOidcProvider::redirect_next_metadata(std::string location) {
  std::lock_guard lock(mutex_);
  metadata_redirect_ = std::move(location);
}
// An empty optional brings back the generated document; set_token_reply works the same way for
// tokens.
void FakeOidcProvider::set_metadata_body(std::optional<std::string> raw) {
  std::lock_guard lock(mutex_);
  metadata_body_ = std::move(raw);
}
void FakeOidcProvider::edit_metadata(std::function<void(Json&)> edit) {
  std::lock_guard lock(mutex_);
  metadata_edit_ = std::move(edit);
}
void FakeOidcProvider::set_jwks_status(int status) {
  std::lock_guard lock(mutex_);
  jwks_status_ = status;
}
void FakeOidcProvider::set_token_reply(std::optional<std::string> raw) {
  std::lock_guard lock(mutex_);
  token_reply_ = std::move(raw);
}
void FakeOidcProvider::edit_claims(std::function<void(Json&)> edit) {
  std::lock_guard lock(mutex_);
  claims_edit_ = std::move(edit);
}
void FakeOidcProvider::set_signing(TokenSigning signing) {
  std::lock_guard lock(mutex_);
  signing_ = signing;
}

// Looks up with find, as operator[] would insert and can't be used on a const map. An ending not
// requested yet gives 0.
int FakeOidcProvider::hits(const std::string& ending) const {
  std::lock_guard lock(mutex_);
  const auto it = hits_.find(ending);
  return it == hits_.end() ? 0 : it->second;
}

// Returns a copy made under the lock, so the test can read it while the server goes on recording.
std::vector<std::string> FakeOidcProvider::discovery_targets() const {
  std::lock_guard lock(mutex_);
  return discovery_targets_;
}

std::vector<FakeTokenRequest> FakeOidcProvider::token_requests() const {
  std::lock_guard lock(mutex_);
  return token_requests_;
}

// Plays the browser's part of a login: requests the URL and returns where the provider redirects,
// with code and state in it. The result is empty for a URL that doesn't start with base() or when
// the request fails.
std::string FakeOidcProvider::authorize(const std::string& authorization_url) const {
  const std::string prefix = base();
  if (authorization_url.rfind(prefix, 0) != 0) return {};
  httplib::Client client("127.0.0.1", port_);
  const auto res = client.Get(authorization_url.substr(prefix.size()).c_str());
  if (!res) return {};
  // httplib doesn't follow redirects by default, so the client's callback address is read here but
  // not called.
  return res->get_header_value("Location");
}

}  // namespace morvinta::harness
