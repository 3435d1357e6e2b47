#pragma once
// Password hashing for users and API keys: Argon2id in the PHC string format.
#include <string>
#include <string_view>

namespace morvinta::core {

// Argon2id v19, m=19456 KiB, t=2, p=1, 16-byte random salt, 32-byte hash, as
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>". Throws ApiError::Internal
// ("Password hashing failed: " + the library's text) when hashing fails.
std::string hash_password(std::string_view password);

// True when `password` matches a PHC string of any Argon2 variant; the
// parameters and salt are read from the string. A malformed hash is false.
bool verify_password(std::string_view password, std::string_view phc_hash);

}  // namespace morvinta::core
