#pragma once
// Password hashing for users and API keys: Argon2id in the PHC string format.
#include <cstddef>
#include <string>
#include <string_view>

namespace morvinta::core {

inline constexpr std::size_t kMinPasswordCharacters = 6;

// The one rule for every password a person is given (the first
// administrator's from the environment, set-up, creation, set, reset,
// change, invitation): at least kMinPasswordCharacters characters (not
// bytes: "€€" is two) and not only white space. Text that is not valid
// UTF-8 fails it.
bool meets_password_rule(std::string_view password);

// Argon2id v19, m=19456 KiB, t=2, p=1, 16-byte random salt, 32-byte hash, as
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>". Throws ApiError::Internal
// ("Password hashing failed: " + the library's text) when hashing fails.
std::string hash_password(std::string_view password);

// True when `password` matches a PHC string of any Argon2 variant; the
// parameters and salt are read from the string. A malformed hash is false.
bool verify_password(std::string_view password, std::string_view phc_hash);

}  // namespace morvinta::core
