#pragma once
// Small codecs with exact, strict behaviour.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::core {

// A decoder's refusal; what() describes the fault.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Standard base64 of RFC 4648 with "=" padding.
std::string base64_encode(std::string_view bytes);
std::string base64_encode(const std::vector<std::uint8_t>& bytes);
// Strict: padding required, no white space, no non-zero trailing bits.
std::vector<std::uint8_t> base64_decode(std::string_view text);

// base64url of RFC 4648 section 5 without padding (JOSE, PKCE).
std::string base64url_encode(std::string_view bytes);
// Strict: the URL-safe alphabet only, no padding, no non-zero trailing bits.
std::vector<std::uint8_t> base64url_decode(std::string_view text);

}  // namespace morvinta::core
