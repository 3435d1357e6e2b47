/*
 * Verifies a three-part token and returns its claims. The header chooses the algorithm, the
 * algorithm and the optional "kid" choose one key from the set, and that key checks the signature
 * over the first two parts exactly as received. The claims are decoded and compared with the
 * expectations only after that. Refusals go through reject() as TokenRejected, and the OpenSSL
 * objects sit in unique_ptr holders so that such a throw releases them.
 */
#include "modules/oidc/id_token.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <vector>

#include "core/codec.hpp"

namespace morvinta::oidc {

namespace {

using Json = nlohmann::json;

// The free function is a template argument, so the deleter holds no state and needs no constructor
// argument.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

[[noreturn]] void reject(const std::string& why) { throw TokenRejected(why); }

// Any decoder failure becomes a TokenRejected that names the part, such as "malformed header".
std::string b64url_bytes(std::string_view text, const char* what) {
  try {
    const auto bytes = core::base64url_decode(text);
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    reject(std::string("malformed ") + what);
  }
}

Json json_part(std::string_view text, const char* what) {
  const std::string raw = b64url_bytes(text, what);
  Json value = Json::parse(raw, nullptr, false);
  if (value.is_discarded() || !value.is_object()) reject(std::string("malformed ") + what);
  return value;
}

// Absent, non-string and empty members all come back as empty text; a caller that must tell them
// apart has to look at the object itself.
std::string member_text(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Borrows the builder, which stays with the caller. The parameter array is needed only until the
// key is built and is freed on return.
PkeyPtr from_params(const char* type, OSSL_PARAM_BLD* bld) {
  ParamsPtr params(OSSL_PARAM_BLD_to_param(bld));
  if (!params) reject("unusable key");
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    reject("unusable key");
  }
  return PkeyPtr(raw);
}

// Reads the bytes as an unsigned big-endian number, as JWK writes them; leading zero bytes do not
// change the value.
BnPtr big_number(const std::string& bytes) {
  BnPtr bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
  if (!bn) reject("unusable key");
  return bn;
}

PkeyPtr rsa_key(const Json& jwk) {
  const std::string n = b64url_bytes(member_text(jwk, "n"), "key");
  const std::string e = b64url_bytes(member_text(jwk, "e"), "key");
  // A missing "n" or "e" arrives here as empty text from member_text.
  if (n.empty() || e.empty()) reject("unusable key");
  const auto bn_n = big_number(n);
  const auto bn_e = big_number(e);
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get())) {
    reject("unusable key");
  }
  auto key = from_params("RSA", bld.get());
  // Measured on the finished key, so leading zero bits do not count: a 256-byte modulus starting
  // with 0x80 has 2048 bits and passes, one starting with 0x7f has 2047 and is refused.
  if (EVP_PKEY_get_bits(key.get()) < 2048) reject("RSA key shorter than 2048 bits");
  return key;
}

PkeyPtr p256_key(const Json& jwk) {
  if (member_text(jwk, "crv") != "P-256") reject("EC key not on P-256");
  const std::string x = b64url_bytes(member_text(jwk, "x"), "key");
  const std::string y = b64url_bytes(member_text(jwk, "y"), "key");
  // JWK writes P-256 coordinates at full length, so a shorter one is refused rather than padded.
  if (x.size() != 32 || y.size() != 32) reject("unusable key");
  // The byte 0x04 marks an uncompressed point, giving 1 + 32 + 32 = 65 bytes.
  const std::string point = std::string(1, '\x04') + x + y;
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size())) {
    reject("unusable key");
  }
  auto key = from_params("EC", bld.get());
  // The length checks cannot tell whether x and y satisfy the curve equation; this check does. Any
  // result other than 1, errors included, refuses the key.
  PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) reject("EC key not on its curve");
  return key;
}

// The key for the token: by "kid" when the header names one, else the one
// key of the algorithm's type; its "kty", "crv", "alg" and "use" must agree
// with the algorithm.
PkeyPtr select_key(const Json& key_set, const std::string& alg, const Json& header) {
  // verify_id_token lets only RS256 and ES256 through, so anything but RS256 means EC here.
  const std::string kty = alg == "RS256" ? "RSA" : "EC";
  const auto keys = key_set.find("keys");
  if (keys == key_set.end() || !keys->is_array()) reject("no keys in the key set");
  const auto kid = header.find("kid");
  if (kid != header.end() && !kid->is_string()) reject("malformed header");
  const Json* chosen = nullptr;
  if (kid != header.end()) {
    for (const auto& k : *keys) {
      // The contains test matters for an empty "kid" in the header: member_text also gives empty
      // text for a key that has none, and the two would match. Among keys with the same kid the
      // first is taken.
      if (k.is_object() && member_text(k, "kid") == kid->get<std::string>() && k.contains("kid")) {
        chosen = &k;
        break;
      }
    }
    if (chosen == nullptr) reject("no key with the token's kid");
  } else {
    int matches = 0;
    for (const auto& k : *keys) {
      if (k.is_object() && member_text(k, "kty") == kty) {
        chosen = &k;
        ++matches;
      }
    }
    // Without a kid the choice must be unambiguous: for RS256, one RSA key beside one EC key
    // works, while two RSA keys are refused. Only "kty" is counted, so an RSA key marked for
    // encryption counts too.
    if (matches != 1) reject("no single key for the token's algorithm");
  }
  const Json& jwk = *chosen;
  if (member_text(jwk, "kty") != kty) reject("key type does not match the algorithm");
  // "alg" and "use" are optional, but when present they must agree; a value that is not a string
  // reads as empty and is refused.
  if (jwk.contains("alg") && member_text(jwk, "alg") != alg) reject("key algorithm does not match the token");
  if (jwk.contains("use") && member_text(jwk, "use") != "sig") reject("key not meant for signatures");
  return kty == "RSA" ? rsa_key(jwk) : p256_key(jwk);
}

// JOSE writes an ECDSA signature as r||s; OpenSSL reads DER.
std::string ecdsa_der(const std::string& raw) {
  // r and s take 32 bytes each on P-256.
  if (raw.size() != 64) reject("bad signature length");
  SigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr);
  BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr);
  // Once ECDSA_SIG_set0 succeeds, sig owns r and s. On every way into this branch they still
  // belong to this function, so they are freed here; BN_free accepts null.
  if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    reject("bad signature");
  }
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which must be released with
  // OPENSSL_free after the copy.
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) reject("bad signature");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return out;
}

void verify_signature(EVP_PKEY* key, std::string_view signing_input, const std::string& signature) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // Both accepted algorithms use SHA-256, and the key's type decides between RSA and ECDSA.
  // EVP_DigestVerify can return 0 or a negative value, so only exactly 1 counts as verified.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) != 1) {
    reject("signature does not verify");
  }
}

std::int64_t numeric_date(const Json& claims, const char* name) {
  const auto it = claims.find(name);
  if (it == claims.end() || !it->is_number()) reject(std::string("missing or malformed \"") + name + "\" claim");
  // Fractions are cut off: 1700000000.9 becomes 1700000000.
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    // A value above INT64_MAX is held at that limit; a plain cast would make it negative and turn
    // a far future date into a past one.
    return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
  }
  return it->get<std::int64_t>();
}

void check_claims(const Json& claims, const IdTokenExpectations& expected) {
  const auto sub = claims.find("sub");
  if (sub == claims.end() || !sub->is_string()) reject("missing \"sub\" claim");
  const auto iss = claims.find("iss");
  if (iss == claims.end() || !iss->is_string() || iss->get<std::string>() != expected.issuer) reject("issuer mismatch");
  const auto aud = claims.find("aud");
  if (aud == claims.end()) reject("missing \"aud\" claim");
  bool has_client = false;
  std::size_t audiences = 0;
  // "aud" may be one string or an array of strings; the count is kept for the "azp" rule below.
  if (aud->is_string()) {
    has_client = aud->get<std::string>() == expected.client_id;
    audiences = 1;
  } else if (aud->is_array()) {
    for (const auto& a : *aud) {
      if (!a.is_string()) reject("malformed \"aud\" claim");
      // The loop does not stop at a match, so a later entry that is not a string still refuses the
      // token.
      has_client = has_client || a.get<std::string>() == expected.client_id;
    }
    audiences = aud->size();
  } else {
    reject("malformed \"aud\" claim");
  }
  if (!has_client) reject("audience does not include this client");
  const auto azp = claims.find("azp");
  // With client "app", an "aud" of ["app"] needs no "azp", but ["app","api"] does. When "azp" is
  // present it must name this client, even for a single audience.
  if (audiences > 1 && azp == claims.end()) reject("\"azp\" missing for several audiences");
  if (azp != claims.end() && (!azp->is_string() || azp->get<std::string>() != expected.client_id)) {
    reject("\"azp\" is another client");
  }
  // Expiry gets no allowance for clock skew: with now at 1000, an "exp" of 1000 is refused and
  // 1001 passes.
  if (numeric_date(claims, "exp") <= expected.now) reject("ID token expired");
  // With now at 1000, an "iat" of 1060 passes and 1061 is refused.
  if (numeric_date(claims, "iat") > expected.now + kIssuedAtSkewSeconds) reject("ID token issued in the future");
  const auto nonce = claims.find("nonce");
  if (nonce == claims.end() || !nonce->is_string() || nonce->get<std::string>() != expected.nonce) {
    reject("nonce mismatch");
  }
}

}  // namespace

Json verify_id_token(const std::string& token, const Json& key_set, const IdTokenExpectations& expected) {
  const auto first = token.find('.');
  // The npos test is needed because npos + 1 wraps to 0 and would restart the search at the
  // beginning.
  const auto second = first == std::string::npos ? std::string::npos : token.find('.', first + 1);
  // Exactly two dots are required.
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) reject("malformed ID token");
  const std::string_view view(token);
  const Json header = json_part(view.substr(0, first), "header");
  const std::string alg = member_text(header, "alg");
  if (alg != "RS256" && alg != "ES256") reject("unsupported signing algorithm");
  const auto key = select_key(key_set, alg, header);
  std::string signature = b64url_bytes(view.substr(second + 1), "signature");
  // Only the ECDSA form needs converting; an RSA signature is used as decoded.
  if (alg == "ES256") signature = ecdsa_der(signature);
  // The signed text is the encoded header, the dot and the encoded claims, taken from the token
  // itself. Writing the JSON out again could change its bytes and break the signature.
  verify_signature(key.get(), view.substr(0, second), signature);
  // In "aa.bbb.cc" the dots are at 2 and 6, so the claims start at 3 and are 6 - 2 - 1 = 3
  // characters long.
  Json claims = json_part(view.substr(first + 1, second - first - 1), "claims");
  check_claims(claims, expected);
  return claims;
}

}  // namespace morvinta::oidc
