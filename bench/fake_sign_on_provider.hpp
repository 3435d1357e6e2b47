#pragma once
// A stand-in OpenID Connect provider on 127.0.0.1 for benchmarks: metadata,
// key set and a token endpoint that signs RS256 ID tokens (an RSA-2048 key
// made for the run). The benchmark plays the browser: it reads the
// authorization address the server sent, grants a code for a subject of its
// choosing (grant), and brings the code back to the server's callback.
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/codec.hpp"

namespace morvinta::bench {

class FakeSignOnProvider {
 public:
  FakeSignOnProvider() : key_(EVP_RSA_gen(2048)) {
    if (key_ == nullptr) throw std::runtime_error("no RSA key");
    server_.Get(R"(.*/\.well-known/openid-configuration)", [this](const httplib::Request&, httplib::Response& res) {
      const std::string root = issuer();
      res.set_content(nlohmann::json{{"issuer", root},
                                     {"authorization_endpoint", root + "/authorize"},
                                     {"token_endpoint", root + "/token"},
                                     {"jwks_uri", root + "/jwks"},
                                     {"response_types_supported", {"code"}},
                                     {"subject_types_supported", {"public"}},
                                     {"id_token_signing_alg_values_supported", {"RS256"}}}
                          .dump(),
                      "application/json");
    });
    server_.Get(R"(.*/jwks)", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(nlohmann::json{{"keys",
                                      {{{"kty", "RSA"},
                                        {"kid", "rsa-1"},
                                        {"use", "sig"},
                                        {"alg", "RS256"},
                                        {"n", b64url(bn_bytes(OSSL_PKEY_PARAM_RSA_N))},
                                        {"e", b64url(bn_bytes(OSSL_PKEY_PARAM_RSA_E))}}}}}
                          .dump(),
                      "application/json");
    });
    server_.Post(R"(.*/token)", [this](const httplib::Request& req, httplib::Response& res) {
      Grant grant;
      {
        std::lock_guard lock(mutex_);
        const auto code = req.get_param_value("code");
        const auto it = grants_.find(code);
        if (it == grants_.end()) {
          res.status = 400;
          res.set_content(R"({"error":"invalid_grant"})", "application/json");
          return;
        }
        grant = it->second;
        grants_.erase(it);
      }
      const auto now =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      const nlohmann::json claims = {{"iss", issuer()},     {"sub", grant.subject}, {"aud", grant.client_id},
                                     {"exp", now + 300},    {"iat", now},           {"nonce", grant.nonce},
                                     {"email", grant.subject + "@example.test"},    {"name", "User " + grant.subject}};
      res.set_content(nlohmann::json{{"access_token", "access"},
                                     {"token_type", "Bearer"},
                                     {"expires_in", 300},
                                     {"id_token", id_token(claims)}}
                          .dump(),
                      "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeSignOnProvider() {
    server_.stop();
    thread_.join();
    EVP_PKEY_free(key_);
  }
  FakeSignOnProvider(const FakeSignOnProvider&) = delete;
  FakeSignOnProvider& operator=(const FakeSignOnProvider&) = delete;

  std::string issuer() const { return "http://127.0.0.1:" + std::to_string(port_) + "/realms/bench"; }

  // The code the provider would send the browser back with, for `subject`,
  // from the authorization address the server redirected to.
  std::string grant(const std::string& authorization_url, const std::string& subject) {
    const auto query = authorization_url.substr(authorization_url.find('?') + 1);
    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    const auto value = [&](const std::string& name) {
      const auto it = params.find(name);
      return it == params.end() ? std::string() : it->second;
    };
    std::lock_guard lock(mutex_);
    const std::string code = "code-" + std::to_string(++codes_);
    grants_[code] = Grant{value("client_id"), value("nonce"), subject};
    return code;
  }

 private:
  struct Grant {
    std::string client_id;
    std::string nonce;
    std::string subject;
  };

  static std::string b64url(const std::string& bytes) { return core::base64url_encode(bytes); }

  std::string bn_bytes(const char* name) const {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key_, name, &bn) != 1) throw std::runtime_error("key parameter missing");
    std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
  }

  std::string id_token(const nlohmann::json& claims) const {
    const std::string input =
        b64url(nlohmann::json{{"typ", "JWT"}, {"alg", "RS256"}, {"kid", "rsa-1"}}.dump()) + "." + b64url(claims.dump());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t length = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_);
    EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string signature(length, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EVP_MD_CTX_free(ctx);
    signature.resize(length);
    return input + "." + b64url(signature);
  }

  EVP_PKEY* key_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Grant> grants_;
  int codes_ = 0;
};

}  // namespace morvinta::bench
