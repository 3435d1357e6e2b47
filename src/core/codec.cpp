/*
 * One template does the standard encoding for both input types, and one strict decoder does the
 * decoding. The URL-safe pair only translates the two differing symbols and the padding around
 * them, so both alphabets share the same rules on length and trailing bits. Decoding validates
 * symbols, length and padding before it builds any byte.
 */
#include "core/codec.hpp"

#include <array>

#include <fmt/format.h>

namespace morvinta::core {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet at compile time: a symbol's byte value indexes its 6-bit value, and -1
// marks a byte outside the alphabet.
constexpr std::array<int, 256> make_reverse() {
  std::array<int, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kReverse = make_reverse();

template <typename Bytes>
std::string encode(const Bytes& in) {
  std::string out;
  // Each started group of three bytes takes four symbols: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // The cast through uint8_t keeps a negative char from spreading its sign bits over the group.
    const std::uint32_t n = (std::uint32_t(std::uint8_t(in[i])) << 16) | (std::uint32_t(std::uint8_t(in[i + 1])) << 8) |
                            std::uint8_t(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = in.size() - i;
  // One byte fills two symbols: "M" is 0x4D, so n is 0x4D0000 and the symbols are 19 and 16,
  // giving "TQ==".
  if (rest == 1) {
    const std::uint32_t n = std::uint32_t(std::uint8_t(in[i])) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (std::uint32_t(std::uint8_t(in[i])) << 16) | (std::uint32_t(std::uint8_t(in[i + 1])) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes); }
std::string base64_encode(const std::vector<std::uint8_t>& bytes) { return encode(bytes); }

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  // Symbols first, so that the first bad byte is the one reported.
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') continue;  // placement is checked below
    if (kReverse[c] < 0) throw DecodeError(fmt::format("Invalid symbol {}, offset {}.", int(c), i));
  }
  if (text.size() % 4 != 0) throw DecodeError("Invalid input length.");
  if (!text.empty()) {
    if (text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    // Catches "=" followed by a symbol at the end, as in "ab=c", where only the second-to-last
    // test counted.
    if (padding == 1 && text[text.size() - 2] == '=') throw DecodeError("Invalid padding.");
    // Refuses "=" ahead of the padding: "a===" counts two as padding and fails at offset 1.
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
      if (text[i] == '=') throw DecodeError(fmt::format("Invalid symbol {}, offset {}.", int('='), i));
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t pad = last ? padding : 0;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      // Padding positions shift in zeros, as kReverse holds -1 for "=".
      n = (n << 6) | (k < 4 - pad ? static_cast<std::uint32_t>(kReverse[c]) : 0u);
    }
    out.push_back(std::uint8_t(n >> 16));
    if (pad < 2) out.push_back(std::uint8_t(n >> 8));
    if (pad < 1) out.push_back(std::uint8_t(n));
    if (last && pad > 0) {
      // Canonical form: the bits behind the last byte must be zero.
      const std::uint32_t unused = pad == 2 ? (n & 0xFFFF) : (n & 0xFF);
      if (unused != 0) {
        const std::size_t at = i + 3 - pad;
        throw DecodeError(fmt::format("Invalid last symbol {}, offset {}.", int(static_cast<unsigned char>(text[at])), at));
      }
    }
  }
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  std::string out = encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::vector<std::uint8_t> base64url_decode(std::string_view text) {
  // A single leftover symbol carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) throw DecodeError("Invalid input length.");
  std::string standard(text);
  for (std::size_t i = 0; i < standard.size(); ++i) {
    char& c = standard[i];
    // These must be refused before the translation, after which they could not be told from "-"
    // and "_" or from the padding added below.
    if (c == '+' || c == '/' || c == '=') throw DecodeError(fmt::format("Invalid symbol {}, offset {}.", int(c), i));
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (standard.size() % 4 != 0) standard += '=';
  return base64_decode(standard);
}

}  // namespace morvinta::core
