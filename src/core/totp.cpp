/*
 * Makes and checks one-time codes and the texts that carry their secrets. totp_matching_step turns
 * a time into a step with totp_step, feeds that step and its neighbours to hotp_code as the
 * counter, and compares each result with the code given. otpauth_uri joins a secret already in
 * base32 with percent-encoded names. Nothing is remembered between calls, so a caller that must
 * refuse a reused code has to keep the step returned.
 */
#include "core/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

#include "core/crypto.hpp"

namespace morvinta::core {

namespace {
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
}

std::string base32_encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // Rounds up to whole characters: 20 bytes are 160 bits and give 32 characters, 1 byte gives 2.
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    // At most 4 bits wait here from the byte before. Older bits shifted out at the top were
    // already written, so the overflow does no harm.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out += kBase32Alphabet[(buffer >> (bits - 5)) & 0x1f];
      bits -= 5;
    }
  }
  // Pads the last bits with zeros on the right. The byte FF gives 31, "7", then the three bits
  // left become 11100, 28, "4": "74".
  if (bits > 0) out += kBase32Alphabet[(buffer << (5 - bits)) & 0x1f];
  return out;
}

std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text) {
  // Lengths of 1, 3 and 6 characters modulo 8 hold no whole byte.
  const std::size_t rest = text.size() % 8;
  if (rest == 1 || rest == 3 || rest == 6) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= '2' && c <= '7') {
      value = c - '2' + 26;
    } else {
      return std::nullopt;
    }
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    // Each character adds 5 bits, so at most one byte is ready at a time. Bits that fill no byte
    // at the end are dropped.
    if (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>((buffer >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

std::string hotp_code(const std::vector<std::uint8_t>& secret, std::uint64_t counter) {
  std::array<unsigned char, 8> message{};
  // The counter is hashed as eight bytes with the highest first, so the array is filled from its
  // end.
  for (int i = 7; i >= 0; --i) {
    message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), message.data(), message.size(), mac,
           &mac_len) == nullptr ||
      mac_len < 20) {
    throw std::runtime_error("HMAC-SHA-1 failed");
  }
  // The low four bits of the last byte pick where to read. The offset is at most 15, so the four
  // bytes end at index 18, within the 20 bytes checked above.
  const unsigned offset = mac[mac_len - 1] & 0x0f;
  // The mask 0x7f clears the top bit, which leaves a 31-bit number with no question of sign.
  const std::uint32_t number = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                               (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                               (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                               static_cast<std::uint32_t>(mac[offset + 3]);
  std::string code = std::to_string(number % 1'000'000);
  // The modulus must stay ten to the power kTotpDigits, or the padding length would be wrong. A
  // remainder of 287 becomes "000287".
  return std::string(static_cast<std::size_t>(kTotpDigits) - code.size(), '0') + code;
}

std::int64_t totp_step(std::int64_t unix_seconds) {
  // Floor division, so instants before the epoch fall into earlier steps.
  std::int64_t step = unix_seconds / kTotpStepSeconds;
  // Division rounds toward zero: for -1 it gives 0 with remainder -1, and the correction makes the
  // step -1.
  if (unix_seconds % kTotpStepSeconds < 0) --step;
  return step;
}

std::optional<std::int64_t> totp_matching_step(const std::vector<std::uint8_t>& secret, std::string_view code,
                                               std::int64_t unix_seconds) {
  const std::int64_t now_step = totp_step(unix_seconds);
  std::optional<std::int64_t> match;
  // All three are computed, so the time taken does not tell which matched.
  for (std::int64_t step = now_step - 1; step <= now_step + 1; ++step) {
    // A negative step would turn into a huge counter when cast to unsigned.
    if (step < 0) continue;
    const bool equal = constant_time_equal(hotp_code(secret, static_cast<std::uint64_t>(step)), code);
    // Keeps the earliest match should two steps give the same code. At second 59 the steps tried
    // are 0, 1 and 2.
    if (equal && !match) match = step;
  }
  return match;
}

std::string otpauth_uri(std::string_view issuer, std::string_view account, std::string_view secret_base32) {
  if (account.find(':') != std::string_view::npos) {
    throw std::invalid_argument("Account name must not contain a colon");
  }
  std::string uri = "otpauth://totp/";
  uri += percent_encode(issuer);
  uri += ':';
  uri += percent_encode(account);
  uri += "?secret=";
  // Goes in as given, since base32 characters need no escaping; raw secret bytes must be passed
  // through base32_encode first.
  uri += secret_base32;
  uri += "&issuer=";
  uri += percent_encode(issuer);
  return uri;
}

}  // namespace morvinta::core
