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

// A refused value as a reply shows it: at most 40 characters (whole ones),
// control characters, a backslash and stray bytes escaped.
TEST(Text, ExcerptCutsAndEscapes) {
  const struct {
    std::string value, shown;
  } cases[] = {
      {"1.234,56", "1.234,56"},
      {std::string(40, 'x'), std::string(40, 'x')},
      {std::string(41, 'x'), std::string(40, 'x') + "\u2026"},
      {std::string(39, 'x') + "\xC3\xA9\xC3\xA9", std::string(39, 'x') + "\xC3\xA9\u2026"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {std::string("1\0" "2", 3), "1\\u{0}2"},
      {"\x1b[2J\x7f", "\\u{1b}[2J\\u{7f}"},
      {"a\\b", "a\\\\b"},
      {"caf\xE9", "caf\\x{e9}"},
      {"\xE2\x82", "\\x{e2}\\x{82}"},
  };
  for (const auto& c : cases) EXPECT_EQ(excerpt(c.value), c.shown) << c.value;
  EXPECT_EQ(excerpt(std::string(100000, '\x01')).size(), 40 * 5 + 3);
}
