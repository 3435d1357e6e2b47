// Windows-1252, UTF-16 and damaged UTF-8 conversions.
#include <gtest/gtest.h>

#include "core/encoding.hpp"

#include <string>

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

// The form a file was saved in: by its mark, or by the NUL bytes of UTF-16
// text; UTF-16 read as its text whatever the piece size, UTF-32 refused.
TEST(Encoding, SavedUnicodeForm) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view head;
    SavedForm form;
    std::size_t mark;
  } cases[] = {
      {"<?xml", SavedForm::Plain, 0},
      {"\xEF\xBB\xBF<?xml", SavedForm::Plain, 0},
      {"\xFF\xFE<\0?\0"sv, SavedForm::Utf16LittleEndian, 2},
      {"\xFE\xFF\0<\0?"sv, SavedForm::Utf16BigEndian, 2},
      {"<\0?\0x\0m\0l\0"sv, SavedForm::Utf16LittleEndian, 0},
      {"\0:\0002\0000\0:"sv, SavedForm::Utf16BigEndian, 0},
      {"\xFF\xFE\0\0<\0\0\0"sv, SavedForm::Utf32LittleEndian, 4},
      {"\0\0\xFE\xFF\0\0\0<"sv, SavedForm::Utf32BigEndian, 4},
      {"<\0\0\0?\0\0\0"sv, SavedForm::Utf32LittleEndian, 0},
      {"a,\0b"sv, SavedForm::Plain, 0},
  };
  for (const auto& c : cases) {
    const auto saved = saved_unicode_form(c.head);
    EXPECT_EQ(saved.form, c.form) << c.head;
    EXPECT_EQ(saved.mark_bytes, c.mark) << c.head;
  }
  EXPECT_FALSE(saved_text_as_utf8("caf\xC3\xA9").has_value());
  // "é€😀" in UTF-16 little-endian: the pieces never split the surrogate pair.
  const std::string utf16("\xFF\xFE\xE9\x00\xAC\x20\x3D\xD8\x00\xDE", 10);
  EXPECT_EQ(saved_text_as_utf8(utf16), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  for (std::size_t chunk : {4u, 6u, 8u}) {
    std::string text;
    EXPECT_TRUE(decode_saved_text(utf16, chunk, [&](std::string_view piece, std::size_t) { text.append(piece); }));
    EXPECT_EQ(text, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << chunk;
  }
  try {
    saved_text_as_utf8("\0\0\xFE\xFF\0\0\0<"sv);
    ADD_FAILURE() << "UTF-32 read";
  } catch (const UnreadUnicodeForm& e) {
    EXPECT_STREQ(e.what(), "The file is in UTF-32 (big-endian), which is not read: save it as UTF-8");
  }
}

// A file's bytes are read as UTF-8 where something says UTF-8 (and refused
// where damaged), as Windows-1252 where nothing does or where UTF-8 would
// give letters no European text holds, and neither where both are said.
TEST(Encoding, TextEncodingIsJudgedByWhatTheBytesSay) {
  struct Case {
    std::string bytes;
    TextEncoding encoding;
    std::size_t first_bad;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9 Zo\xC3\xAB", TextEncoding::Utf8, 0},
      // Nothing says UTF-8.
      {"Caf\xE9 M\xFCller \x80 5", TextEncoding::Windows1252, 3},
      // Pairs that UTF-8 reads as phonetic letters: C9 92 "\u0252", C9 A0.
      {"REN\xC9\x92S REN\xC9\x92S REN\xC9\x92S caf\xE9", TextEncoding::Windows1252, 24},
      {"CAF\xC9\xA0" "DE HOEK caf\xE9", TextEncoding::Windows1252, 16},
      // A European pair after a blank beside Windows-1252 letters.
      {"BESTELLING \xC3\xA9 caf\xE9", TextEncoding::Windows1252, 17},
      // A byte-order mark, a character of three bytes, a pair inside a word,
      // a lone first byte of a Latin-1 letter, a letter cut by a line end,
      // a quote cut short: damaged UTF-8.
      {"\xEF\xBB\xBF" "caf\xE9", TextEncoding::DamagedUtf8, 6},
      {"Jan\xE2\x80\x99s caf\xE9", TextEncoding::DamagedUtf8, 11},
      {"Caf\xC3\xA9 caf\xE9", TextEncoding::DamagedUtf8, 9},
      {"Belgi\xC3 retour", TextEncoding::DamagedUtf8, 5},
      {"Zo\xC3\r\n\xAB", TextEncoding::DamagedUtf8, 2},
      {"Jan\xE2\x80s", TextEncoding::DamagedUtf8, 3},
      // Windows-1252 "\u00e9" at a line end before a dash: no UTF-8 letter.
      {"Jos\xE9\r\n\x96Maria", TextEncoding::Windows1252, 3},
      // A European pair beside a byte that is no Windows-1252 letter, and
      // UTF-8 said beside a phonetic pair: neither reading is clear.
      {"BESTELLING \xC3\xA9 \xFF", TextEncoding::Unclear, 14},
      {"REN\xC9\x92S \xE2\x82\xAC \xE9", TextEncoding::Unclear, 11},
  };
  for (const auto& c : cases) {
    const TextEncodingVerdict verdict = judge_text_encoding(c.bytes);
    EXPECT_EQ(verdict.encoding, c.encoding) << c.bytes;
    if (verdict.encoding != TextEncoding::Utf8) EXPECT_EQ(verdict.first_bad, c.first_bad) << c.bytes;
  }
}

// Valid UTF-8 is never refused for its encoding: it is read as UTF-8, with
// or without a byte-order mark, alone and beside other accented words;
// only where its UTF-8 reading gives letters that fit no word (by script
// and case) while the Windows-1252 reading gives words is it Windows-1252.
// Each name stands beside its Windows-1252 bytes, which must read as such.
TEST(Encoding, ValidUtf8IsReadAsWrittenUnlessOnlyWindows1252GivesWords) {
  const std::string names[] = {
      "Tr\u01b0\u01a1ng", "K\u0254fi", "O\u02bcNEILL", "\u018fliyev", "L\u01d0", "\u0181ello", "\u01c5uro Kova\u010d",
      "Ph\u1ea1m Th\u1ecb H\u01b0\u01a1ng", "NGUY\u1ec4N TH\u1eca LAN", "Zh\u0101ng L\u01dc", "\u01c4AFER TRGOVINA",
      "\u018fl\u0259kb\u0259rov Nicat", "\u0181o\u0257\u0257o Jallo", "Nana \u0186sei Tutu", "Mbaye \u014aom",
      "Kaʻiulani Akana", "Saʼdullayev Aziz", "Γιώργος Παπαδόπουλος", "Олена Шевченко", "محمد العلي", "דוד כהן",
      "王小明", "ヤマダ タロウ", "주식회사 한빛", "De €-winkel BV", "Van der\u00a0Berg Bouw", "Straßenbau Groß KG",
      "STRAßE", "Bjørn Østergaard", "KAPSALON RENÉE", "Ştefănescu Ion", "Ioana Țăranu", "10 μm", "Weerstand 10 Ω"};
  for (const auto& name : names) {
    for (const std::string& beside : {std::string(), std::string(" Caf\u00e9"), std::string(" Zo\u00eb"),
                                      std::string(" \u20ac 5")}) {
      const std::string line = ":86:/NAME/" + name + "/REMI/Factuur 12" + beside + "\r\n";
      EXPECT_EQ(judge_text_encoding(line).encoding, TextEncoding::Utf8) << line;
      EXPECT_EQ(judge_text_encoding("\xEF\xBB\xBF" + line).encoding, TextEncoding::Utf8) << line;
      const std::string single = utf8_to_cp1252(line);
      if (cp1252_to_utf8(single) == line && single != line) {
        EXPECT_EQ(judge_text_encoding(single).encoding, TextEncoding::Windows1252) << line;
      }
    }
  }
  // Windows-1252 whose bytes happen to be valid UTF-8: the UTF-8 reading
  // gives a small phonetic letter between capitals, a Syriac letter or a
  // Hebrew accent in a Latin word, an Arabic or Samaritan letter alone
  // among Latin words, a CJK letter glued to a Latin word.
  const std::string windows_1252[] = {
      ":86:REN\xC9\x92S BAR\r\n", ":86:MEN\xDC\x92S KAART\r\n", ":86:D\xD6\x96 12 STUKS\r\n",
      ":86:BUIS \xD8\xA0" "40 MM\r\n", ":86:caf\xE9\xA0\x80 12,50\r\n", ":86:Koffie \xE0\xA0\x80 3,50\r\n",
      ":86:CAF\xC9\xA0NOORD\r\n"};
  for (const auto& bytes : windows_1252) {
    const TextEncodingVerdict verdict = judge_text_encoding(bytes);
    EXPECT_EQ(verdict.encoding, TextEncoding::Windows1252) << bytes;
    EXPECT_GE(verdict.first_bad, 4u) << bytes;
  }
  // Both readings fit no word: valid UTF-8 stays UTF-8.
  EXPECT_EQ(judge_text_encoding(":86:REN\xC9\x92S \xE2\x82\xAC 5\r\n").encoding, TextEncoding::Utf8);
  // A declaration of Windows-1252 decides, unless only UTF-8 gives words.
  EXPECT_EQ(judge_text_encoding("REN\xC9\x92S BAR", TextEncoding::Windows1252).encoding, TextEncoding::Windows1252);
  EXPECT_EQ(judge_text_encoding("Cr\xC3\xABme Caf\xC3\xA9", TextEncoding::Windows1252).encoding, TextEncoding::Utf8);
}
