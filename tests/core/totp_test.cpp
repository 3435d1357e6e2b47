// One-time codes against the published vectors, base32, and the key URI.
#include <gtest/gtest.h>

#include "core/totp.hpp"

using namespace morvinta::core;

namespace {

// Copies the characters one for one into bytes, so ASCII test text can serve both as a secret and
// as base32 input.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Both RFC tests use this 20-byte ASCII secret, so their tables have to agree: time 59 falls in
// step 1, and its code 287082 is also the HOTP value for counter 1.
const std::vector<std::uint8_t> kRfcSecret = bytes("12345678901234567890");

}  // namespace

TEST(Totp, HotpValuesOfRfc4226) {
  const std::vector<std::string> expected{"755224", "287082", "359152", "969429", "338314",
                                          "254676", "287922", "162583", "399871", "520489"};
  for (std::uint64_t counter = 0; counter < expected.size(); ++counter) {
    EXPECT_EQ(hotp_code(kRfcSecret, counter), expected[counter]) << counter;
  }
}

TEST(Totp, TimeStepsOfRfc6238) {
  // The last six digits of the RFC's eight-digit SHA-1 values.
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {59, "287082"}, {1111111109, "081804"}, {1111111111, "050471"}, {1234567890, "005924"},
      {2000000000, "279037"}, {20000000000, "353130"},
  };
  for (const auto& [seconds, code] : cases) {
    EXPECT_EQ(hotp_code(kRfcSecret, static_cast<std::uint64_t>(totp_step(seconds))), code) << seconds;
    // Searching by code must give back the step the code was made from, not merely report a match.
    EXPECT_EQ(totp_matching_step(kRfcSecret, code, seconds), totp_step(seconds)) << seconds;
  }
}

TEST(Totp, OneStepOfSkewEachWay) {
  // This moment is 20 seconds into 30-second step 56666666, so the neighbouring steps are real
  // past and future ones.
  const std::int64_t now = 1'700'000'000;
  const std::int64_t step = totp_step(now);
  for (std::int64_t offset = -3; offset <= 3; ++offset) {
    const std::string code = hotp_code(kRfcSecret, static_cast<std::uint64_t>(step + offset));
    const auto match = totp_matching_step(kRfcSecret, code, now);
    if (offset >= -1 && offset <= 1) {
      // The result is the step that matched, which differs from the current one at offsets -1 and
      // 1.
      EXPECT_EQ(match, step + offset) << offset;
    } else {
      EXPECT_FALSE(match.has_value()) << offset;
    }
  }
  const std::string code = hotp_code(kRfcSecret, static_cast<std::uint64_t>(step));
  // Nothing is trimmed, padded or matched by prefix: a space on either side, a missing digit, an
  // extra digit and an empty code all fail.
  for (const std::string& near : {" " + code, code + " ", code.substr(1), code + "0", std::string()}) {
    EXPECT_FALSE(totp_matching_step(kRfcSecret, near, now).has_value()) << near;
  }
}

TEST(Totp, Base32OfRfc4648) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},         {"f", "MY"},          {"fo", "MZXQ"},        {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base32_encode(bytes(plain)), encoded);
    // The empty text must decode to an empty vector; an absent result would not compare equal to
    // it.
    EXPECT_EQ(base32_decode(encoded), bytes(plain)) << encoded;
  }
  // Refused in turn: padding, lower case, the digit 1 (outside the alphabet), and lengths of 1, 3
  // and 6 characters, which no whole number of bytes encodes to.
  for (const std::string bad : {"MZXW6===", "mzxw6", "MZXW1", "M", "MZX", "MZXW6Y"}) {
    EXPECT_FALSE(base32_decode(bad).has_value()) << bad;
  }
  // 32 characters of 5 bits are 160 bits, which ties the secret length to 20 bytes.
  EXPECT_EQ(base32_encode(std::vector<std::uint8_t>(kTotpSecretBytes, 0xff)).size(), 32u);
}

TEST(Totp, KeyUri) {
  // The space becomes %20, not a plus sign, and the two UTF-8 bytes of the accented letter are
  // escaped separately.
  EXPECT_EQ(otpauth_uri("Morvinta", "an na\xc3\xa9", "ABC"),
            "otpauth://totp/Morvinta:an%20na%C3%A9?secret=ABC&issuer=Morvinta");
  EXPECT_EQ(percent_encode("a-b.c_d~e/f+g"), "a-b.c_d~e%2Ff%2Bg");
  // The colon separates issuer from account in the label, so an account that contains one is
  // refused.
  EXPECT_THROW(otpauth_uri("Morvinta", "a:b", "ABC"), std::invalid_argument);
}
