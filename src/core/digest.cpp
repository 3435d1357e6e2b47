/*
 * Both functions run OpenSSL's one-shot SHA256 over the whole input into a stack buffer and differ
 * only in how they return it.
 */
#include "core/digest.hpp"

#include <openssl/sha.h>

namespace morvinta::core {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

std::string sha256_raw(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // The explicit length keeps zero bytes inside the digest, where a C-string constructor would
  // stop.
  return std::string(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH);
}

}  // namespace morvinta::core
