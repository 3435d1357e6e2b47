// Sealing with AES-256-GCM: the blob layout, and that nothing opens what was
// changed, sealed under another key or bound to other data.
#include <gtest/gtest.h>

#include "core/crypto.hpp"

using namespace morvinta::core;

namespace {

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
    EXPECT_EQ(blob.size(), kSealNonceBytes + text.size() + kSealTagBytes);
    EXPECT_EQ(open_aes256gcm(key, blob, "totp:user-1"), std::optional<std::string>(text));
  }
  // A fresh nonce every time.
  EXPECT_NE(seal_aes256gcm(key, "same"), seal_aes256gcm(key, "same"));
}

TEST(Crypto, RefusesAnythingChanged) {
  const SealKey key = key_of(7);
  const auto blob = seal_aes256gcm(key, "secret text", "totp:user-1");
  for (std::size_t i = 0; i < blob.size(); ++i) {
    auto changed = blob;
    changed[i] ^= 0x01;
    EXPECT_FALSE(open_aes256gcm(key, changed, "totp:user-1").has_value()) << i;
  }
  EXPECT_FALSE(open_aes256gcm(key_of(8), blob, "totp:user-1").has_value());
  EXPECT_FALSE(open_aes256gcm(key, blob, "totp:user-2").has_value());
  EXPECT_FALSE(open_aes256gcm(key, blob).has_value());
  EXPECT_FALSE(open_aes256gcm(key, std::vector<std::uint8_t>(27, 0)).has_value());
}

TEST(Crypto, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_TRUE(constant_time_equal("123456", "123456"));
  EXPECT_FALSE(constant_time_equal("123456", "123457"));
  EXPECT_FALSE(constant_time_equal("123456", "12345"));
}
