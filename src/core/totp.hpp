#pragma once
// Time-based one-time codes (RFC 6238 over RFC 4226): HMAC-SHA-1, six digits,
// 30-second steps from the Unix epoch, one step of skew each way; the
// base32 text the secrets travel in, and the otpauth key URI that
// authenticator apps read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::core {

inline constexpr int kTotpDigits = 6;
inline constexpr std::int64_t kTotpStepSeconds = 30;
inline constexpr std::size_t kTotpSecretBytes = 20;
inline constexpr std::size_t kTotpMinSecretBytes = 16;

// RFC 4648 base32, upper-case alphabet, no "=" padding.
std::string base32_encode(const std::vector<std::uint8_t>& bytes);
// Upper-case alphabet without padding; none for any other character or for
// a length no encoder writes.
std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text);

// Every byte except A-Z, a-z, 0-9, "-", ".", "_", "~" as "%XX" (upper case).
std::string percent_encode(std::string_view text);

// The RFC 4226 value of one counter, as six digits with leading zeros.
std::string hotp_code(const std::vector<std::uint8_t>& secret, std::uint64_t counter);

// The time step of an instant given as whole seconds since the epoch.
std::int64_t totp_step(std::int64_t unix_seconds);

// The step (of T-1, T, T+1, tried in that order) whose code equals `code`
// byte for byte, compared in constant time; none when no step matches.
std::optional<std::int64_t> totp_matching_step(const std::vector<std::uint8_t>& secret, std::string_view code,
                                               std::int64_t unix_seconds);

// "otpauth://totp/<issuer>:<account>?secret=<secret>&issuer=<issuer>", label
// parts and issuer percent-encoded. The generator refuses an account name
// holding ":" (std::invalid_argument), since it would split the label.
std::string otpauth_uri(std::string_view issuer, std::string_view account, std::string_view secret_base32);

}  // namespace morvinta::core
