#pragma once
// Sealing of secrets that must be read back (second-factor secrets,
// credentials): AES-256-GCM under a 32-byte key. A sealed blob is the 12-byte
// nonce, then the ciphertext, then the 16-byte tag, the layout the
// integration credentials use. Digests of secrets that are only compared are
// in digest.hpp.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::core {

using SealKey = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kSealNonceBytes = 12;
inline constexpr std::size_t kSealTagBytes = 16;

// A fresh nonce from the secure random source for every call. The
// associated data is authenticated, not stored: opening needs the same.
// Throws std::runtime_error when the random source or the cipher fails.
std::vector<std::uint8_t> seal_aes256gcm(const SealKey& key, std::string_view plaintext,
                                         std::string_view associated_data = {});

// None when the blob is too short, was sealed under another key or other
// associated data, or was changed in any byte.
std::optional<std::string> open_aes256gcm(const SealKey& key, const std::vector<std::uint8_t>& blob,
                                          std::string_view associated_data = {});

// AES-256-GCM with a nonce the caller supplies (12 bytes) and associated data
// that is authenticated, not encrypted: the ciphertext followed by the 16-byte
// tag. Large inputs are processed in pieces, giving the same bytes as one
// call. Throws std::runtime_error with the cipher's text when it refuses.
std::vector<std::uint8_t> gcm_encrypt(const SealKey& key, const std::uint8_t* nonce, std::string_view associated_data,
                                      const std::uint8_t* plaintext, std::size_t size);

// The inverse: writes the plaintext to `out` (size - 16 bytes) and answers
// true only when the tag verified; on false `out` holds zeros, so no
// unverified byte leaves.
bool gcm_decrypt(const SealKey& key, const std::uint8_t* nonce, std::string_view associated_data,
                 const std::uint8_t* sealed, std::size_t size, std::uint8_t* out);

// AES-256-GCM over input handed in pieces of any size, for data too large
// to hold at once: the pieces give the same bytes as one gcm_encrypt call.
// An opening stream's output is unverified until finish_open() answered
// true; the caller must not use it before. Not shared between threads.
class GcmStream {
 public:
  enum class Direction { Seal, Open };
  // Throws std::runtime_error with the cipher's text.
  GcmStream(Direction direction, const SealKey& key, const std::uint8_t* nonce, std::string_view associated_data);
  ~GcmStream();
  GcmStream(const GcmStream&) = delete;
  GcmStream& operator=(const GcmStream&) = delete;

  // Writes `size` bytes to `out`. Throws std::runtime_error.
  void update(const std::uint8_t* in, std::size_t size, std::uint8_t* out);
  // Sealing: writes the 16-byte tag. Throws std::runtime_error.
  void finish_seal(std::uint8_t* tag);
  // Opening: true only when the 16-byte tag verifies all that was fed.
  bool finish_open(const std::uint8_t* tag);

 private:
  void* ctx_;  // EVP_CIPHER_CTX
  Direction direction_;
};

// A 32-byte Argon2id (version 19) key from a password and salt, without
// secret or associated data. Throws std::invalid_argument with the library's
// message when it refuses the parameters.
SealKey argon2id_raw_key(std::string_view password, const std::uint8_t* salt, std::size_t salt_size,
                         std::uint32_t memory_kib, std::uint32_t passes, std::uint32_t lanes);

// `count` bytes from the secure random source; throws std::runtime_error.
std::vector<std::uint8_t> random_bytes(std::size_t count);

// Equal texts, compared in time that does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace morvinta::core
