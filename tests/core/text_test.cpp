// The query-string decoding that the authentication layer and the handlers
// share: both must read a company name to the same text.
#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"

using namespace morvinta::core;

TEST(Text, FormDecode) {
  struct Case {
    std::string raw, decoded;
  };
  const Case cases[] = {
      {"acme", "acme"},
      {"a+b", "a b"},
      {"%61cme", "acme"},
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%2B", "+"},
      {"100%", "100%"},                         // an unfinished escape stays as written
      {"%zz", "%zz"},
      {"%E9t%E9", "\xEF\xBF\xBDt\xEF\xBF\xBD"},  // Latin-1 bytes are no UTF-8
      {"%E2%82A", "\xEF\xBF\xBD" "A"},           // a cut-off character is one replacement
      {"%F0%9F%98", "\xEF\xBF\xBD"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate: each byte
  };
  for (const auto& c : cases) EXPECT_EQ(form_decode(c.raw), c.decoded) << c.raw;
}

TEST(Text, AsciiCaseInsensitiveEquality) {
  EXPECT_TRUE(iequals_ascii("Content-Type", "content-type"));
  EXPECT_FALSE(iequals_ascii("content-type", "content-typ"));
  // Only ASCII letters fold: "É" and "é" stay different.
  EXPECT_FALSE(iequals_ascii("\xC3\x89", "\xC3\xA9"));
}
