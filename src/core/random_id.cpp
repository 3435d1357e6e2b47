/*
 * Draws 16 bytes from OpenSSL's RAND_bytes, sets the UUID version and variant bits and spells them
 * in hex, which the public functions hyphenate or prefix. A failed draw throws, so no identifier
 * is made from the zeroed array.
 */
#include "core/random_id.hpp"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace morvinta::core {

namespace {

std::string uuid_hex() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("secure random source failed");
  // The masks keep the random low bits: 0xff becomes 0x4f here and 0xbf below.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (unsigned char c : b) {
    hex += digits[c >> 4];
    hex += digits[c & 0x0f];
  }
  return hex;
}

}  // namespace

std::string random_uuid_v4() {
  const std::string h = uuid_hex();
  return h.substr(0, 8) + '-' + h.substr(8, 4) + '-' + h.substr(12, 4) + '-' + h.substr(16, 4) + '-' + h.substr(20);
}

std::string random_prefixed_id(std::string_view prefix) { return std::string(prefix) + uuid_hex(); }

}  // namespace morvinta::core
