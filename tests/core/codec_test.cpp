/*
 * Checks Base64 in both directions on fixed pairs, then that the decoder throws on anything but
 * the exact padded form.
 */
#include <gtest/gtest.h>

#include "core/codec.hpp"

using namespace morvinta::core;

TEST(Base64, RoundTripsRfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded);
    const auto decoded = base64_decode(encoded);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
  }
}

TEST(Base64, StrictDecodingRefuses) {
  // "Zh==" would give "f" just as "Zg==" does, but its unused low bits are not zero; it is
  // refused, so one value has one spelling. The last two use the URL alphabet.
  for (const char* text : {"Zg", "Zg=", "Zm9v=", "Zm9vY", "Zm 9v", "Zm9v\n", "Z===", "=Zg=", "Zh==", "Zm9=",
                           "Zg==Zg==", "Zm-v", "Zm_v"}) {
    EXPECT_THROW(base64_decode(text), DecodeError) << text;
  }
}
