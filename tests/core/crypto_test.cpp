// Sealing with AES-256-GCM: the blob layout, and that nothing opens what was
// changed, sealed under another key or bound to other data.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/crypto.hpp"

using namespace morvinta::core;

namespace {

// Fills the key with one repeated byte, so two keys differ exactly when their fill values do.
SealKey key_of(std::uint8_t fill) {
  SealKey key;
  key.fill(fill);
  return key;
}

}  // namespace

TEST(Crypto, SealsAndOpens) {
  const SealKey key = key_of(7);
  for (const std::string text : {"", "x", "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"}) {
    const auto blob = seal_aes256gcm(key, text, "totp:user-1");
    // The ciphertext is as long as the text, so an empty text still gives a nonce and a tag.
    EXPECT_EQ(blob.size(), kSealNonceBytes + text.size() + kSealTagBytes);
    EXPECT_EQ(open_aes256gcm(key, blob, "totp:user-1"), std::optional<std::string>(text));
  }
  // A fresh nonce every time.
  EXPECT_NE(seal_aes256gcm(key, "same"), seal_aes256gcm(key, "same"));
}

TEST(Crypto, RefusesAnythingChanged) {
  const SealKey key = key_of(7);
  const auto blob = seal_aes256gcm(key, "secret text", "totp:user-1");
  // Flipping one bit at each position in turn reaches the nonce, the ciphertext and the tag. The
  // answer must be an empty optional, not an exception.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    auto changed = blob;
    changed[i] ^= 0x01;
    EXPECT_FALSE(open_aes256gcm(key, changed, "totp:user-1").has_value()) << i;
  }
  EXPECT_FALSE(open_aes256gcm(key_of(8), blob, "totp:user-1").has_value());
  EXPECT_FALSE(open_aes256gcm(key, blob, "totp:user-2").has_value());
  EXPECT_FALSE(open_aes256gcm(key, blob).has_value());
  // With GCM's usual 12-byte nonce and 16-byte tag even an empty text takes 28 bytes, so 27 must
  // be refused before the blob is split.
  EXPECT_FALSE(open_aes256gcm(key, std::vector<std::uint8_t>(27, 0)).has_value());
}

TEST(Crypto, StreamInPiecesGivesTheBytesOfOneCall) {
  const SealKey key = key_of(5);
  const std::vector<std::uint8_t> nonce(kSealNonceBytes, 9);
  std::vector<std::uint8_t> text(1000);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 7);
  const auto whole = gcm_encrypt(key, nonce.data(), "header", text.data(), text.size());
  // The sizes lie around the 16-byte AES block, and 999 leaves a last piece of one byte; state
  // must carry over between calls that end inside a block.
  for (const std::size_t piece : {1u, 15u, 16u, 17u, 999u}) {
    std::vector<std::uint8_t> out(text.size() + kSealTagBytes);
    GcmStream seal(GcmStream::Direction::Seal, key, nonce.data(), "header");
    for (std::size_t at = 0; at < text.size(); at += piece) {
      seal.update(text.data() + at, std::min(piece, text.size() - at), out.data() + at);
    }
    // The tag goes straight after the ciphertext, which is the layout gcm_encrypt returns.
    seal.finish_seal(out.data() + text.size());
    EXPECT_EQ(out, whole) << piece;

    std::vector<std::uint8_t> plain(text.size());
    GcmStream open(GcmStream::Direction::Open, key, nonce.data(), "header");
    for (std::size_t at = 0; at < text.size(); at += piece) {
      open.update(whole.data() + at, std::min(piece, text.size() - at), plain.data() + at);
    }
    std::vector<std::uint8_t> bad_tag(whole.end() - kSealTagBytes, whole.end());
    bad_tag[3] ^= 1;
    // update hands out plaintext before the tag has been checked, so a caller may not use it until
    // finish_open returns true.
    GcmStream refused(GcmStream::Direction::Open, key, nonce.data(), "header");
    refused.update(whole.data(), text.size(), plain.data());
    EXPECT_FALSE(refused.finish_open(bad_tag.data())) << piece;
    EXPECT_TRUE(open.finish_open(whole.data() + text.size())) << piece;
  }
}

// Texts of unequal length compare as different, and two empty ones as equal.
TEST(Crypto, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_TRUE(constant_time_equal("123456", "123456"));
  EXPECT_FALSE(constant_time_equal("123456", "123457"));
  EXPECT_FALSE(constant_time_equal("123456", "12345"));
}
