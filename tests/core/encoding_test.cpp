// Windows-1252, UTF-16 and damaged UTF-8 conversions.
#include <gtest/gtest.h>

#include "core/encoding.hpp"

using namespace morvinta::core;

TEST(Encoding, Utf8ToWindows1252) {
  EXPECT_EQ(utf8_to_cp1252("Caf\xC3\xA9 \xE2\x82\xAC 5 \xE2\x80\x94 \xC5\xA0"), "Caf\xE9 \x80 5 \x97 \x8A");
  // Characters the code page lacks, controls and stray bytes become "?".
  EXPECT_EQ(utf8_to_cp1252("\xE6\x97\xA5\xF0\x9F\x98\x80"), "??");
  EXPECT_EQ(utf8_to_cp1252("a\tb\x01"), "a?b?");
  EXPECT_EQ(utf8_to_cp1252("x\xFFy\xC3"), "x?y?");
  EXPECT_EQ(utf8_to_cp1252("\xC0\xAF"), "??");  // overlong "/"
  EXPECT_EQ(utf8_to_cp1252("\xED\xA0\x80"), "???");  // a surrogate
}

TEST(Encoding, Windows1252ToUtf8) {
  EXPECT_EQ(cp1252_to_utf8("Caf\xE9 \x80\x9F"), "Caf\xC3\xA9 \xE2\x82\xAC\xC5\xB8");
  EXPECT_EQ(cp1252_to_utf8("\x81"), "\xEF\xBF\xBD");
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(byte)), byte) << b;
  }
}

TEST(Encoding, LossyUtf8AndUtf16) {
  EXPECT_EQ(utf8_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(utf8_lossy("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");  // a cut-off character is one
  EXPECT_EQ(utf16_to_utf8(std::string("A\0\xE9\0", 4), false), "A\xC3\xA9");
  EXPECT_EQ(utf16_to_utf8(std::string("\xD8\x3D\xDE\x00", 4), true), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_to_utf8(std::string("\x00\xD8" "A", 3), false), "\xEF\xBF\xBD\xEF\xBF\xBD");
  std::string out;
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD");
}
