#include "core/password.hpp"

#include <argon2.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/api_error.hpp"
#include "core/text.hpp"

namespace morvinta::core {

namespace {

constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKiB = 19456;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kHashLength = 32;

[[noreturn]] void hashing_failed(const char* why) {
  throw ApiError::internal(std::string("Password hashing failed: ") + why);
}

}  // namespace

std::string hash_password(std::string_view password) {
  std::array<unsigned char, kSaltLength> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) hashing_failed("secure random source failed");
  std::vector<char> encoded(argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltLength, kHashLength, Argon2_id) + 1);
  const int rc = argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, password.data(), password.size(), salt.data(),
                                       salt.size(), kHashLength, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) hashing_failed(argon2_error_message(rc));
  return std::string(encoded.data());
}

bool verify_password(std::string_view password, std::string_view phc_hash) {
  argon2_type type;
  if (phc_hash.rfind("$argon2id$", 0) == 0) {
    type = Argon2_id;
  } else if (phc_hash.rfind("$argon2i$", 0) == 0) {
    type = Argon2_i;
  } else if (phc_hash.rfind("$argon2d$", 0) == 0) {
    type = Argon2_d;
  } else {
    return false;
  }
  const std::string encoded(phc_hash);  // the library wants a terminated string
  return argon2_verify(encoded.c_str(), password.data(), password.size(), type) == ARGON2_OK;
}

bool meets_password_rule(std::string_view password) {
  return is_valid_utf8(password) && utf8_length(password) >= kMinPasswordCharacters && !trim_unicode(password).empty();
}

}  // namespace morvinta::core
