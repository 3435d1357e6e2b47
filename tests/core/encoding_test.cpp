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

// The text a verdict gives, or none where the file is refused.
std::optional<std::string> read_as_judged(const std::string& bytes) {
  const TextEncodingVerdict verdict = judge_text_encoding(bytes);
  if (verdict.encoding == TextEncoding::Utf8) return bytes;
  if (verdict.encoding == TextEncoding::Windows1252) return cp1252_file_to_utf8(bytes);
  return std::nullopt;
}

// One plain rule: valid UTF-8 is UTF-8 unless it holds a C1 control; other
// bytes are Windows-1252, unless they hold UTF-8's own sequences (a Latin-1
// letter of two bytes, a curly quote or the euro sign, a byte-order mark)
// beside a stray byte, or a byte Windows-1252 has no character for.
TEST(Encoding, TextEncodingIsJudgedByOnePlainRule) {
  struct Case {
    std::string bytes;
    TextEncoding encoding;
    std::size_t first_bad;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9 Zo\xC3\xAB", TextEncoding::Utf8, 0},
      {"\xEF\xBB\xBF" "Caf\xC3\xA9", TextEncoding::Utf8, 0},
      // Valid UTF-8 whatever its scripts, letters or case.
      {"REN\xC9\x92S BAR", TextEncoding::Utf8, 0},
      {"H\xC3\xB4TEL \xCE\xBB-sonde \xD0\x96 Zhuk", TextEncoding::Utf8, 0},
      // Nothing of UTF-8's own: Windows-1252, pairs that happen to form
      // UTF-8 included.
      {"Caf\xE9 M\xFCller \x80 5", TextEncoding::Windows1252, 3},
      {"S\xC3O PAULO", TextEncoding::Windows1252, 1},
      {"CH\xC2TEAU", TextEncoding::Windows1252, 2},
      {"CONCEI\xC7\xC3O", TextEncoding::Windows1252, 6},
      {"\x93" "CAF\xC9\x94 Caf\xE9", TextEncoding::Windows1252, 0},
      {"REN\xC9\x92S caf\xE9", TextEncoding::Windows1252, 10},
      {"Jos\xE9\r\n\x96Maria", TextEncoding::Windows1252, 3},
      {"caf\xE9\xA0\x80 12,50 Caf\xE9", TextEncoding::Windows1252, 16},
      {"\xC2ngela \x93" "CAF\xC9\x94", TextEncoding::Windows1252, 0},
      {"Caf\xE9\x85 Zo\xEB", TextEncoding::Windows1252, 3},
      // (A capital letter of UTF-8 that lost a byte between capitals is
      // Windows-1252 "\u00c3" as in "S\u00c3O": nothing tells them apart.)
      {"CAF\xC3 NOORD", TextEncoding::Windows1252, 3},
      // A Windows-1252 letter before a sign or a no-break space whose bytes
      // happen to form a character of UTF-8, or the first bytes of one,
      // beside a stray byte: "REN\u00c9\u2019\u00ffS", "\u00ffREN\u00c9\u2019S",
      // "REN\u00c9\u2019\u00e9S", "Jan\u00e2\u2122s", "P\u00e2\u2019s",
      // "MEN\u00dc\u00a0\u20ac 12".
      {"REN\xC9\x92\xE9S", TextEncoding::Windows1252, 5},
      {"\xE9REN\xC9\x92S", TextEncoding::Windows1252, 0},
      {"Jan\xE2\x99s", TextEncoding::Windows1252, 3},
      {"PRIJS \xC2\xA3 12 caf\xE9", TextEncoding::Windows1252, 15},
      {"P\xE2\x92s", TextEncoding::Windows1252, 1},
      {"Tha\xEF\x92s \xABHano\xEF\xBB", TextEncoding::Windows1252, 3},
      {"\x84Gar\xF0\x93 Gu\xF0\x92s", TextEncoding::Windows1252, 0},
      {"Caf\xE9\r\nMEN\xDC\xA0\x80 12", TextEncoding::Windows1252, 3},
      {"2\xA0stuks\xA0\xE0\xA0\x80\xA0" "3,50", TextEncoding::Windows1252, 1},
      // A C1 control is no text: its bytes are Windows-1252.
      {"\xC2\x80 5", TextEncoding::Windows1252, 0},
      // UTF-8's own sequences beside a stray byte or a C1 control: damaged
      // UTF-8, named where the first stray byte stands.
      {"Caf\xC3 Zo\xC3\xAB", TextEncoding::DamagedUtf8, 3},
      {"Caf\xC3\xA9\xFF", TextEncoding::DamagedUtf8, 5},
      {"Caf\xC3\r\n\xA9 Zo\xC3\xAB", TextEncoding::DamagedUtf8, 3},
      {"Jan\xE2\x80\x99s\xFF", TextEncoding::DamagedUtf8, 7},
      {"\xEF\xBB\xBF" "caf\xE9", TextEncoding::DamagedUtf8, 6},
      {"Zo\xC3\xAB \xC2\x85", TextEncoding::DamagedUtf8, 5},
      // A character of UTF-8 cut by a line end or beside a stray byte, the
      // first byte of a Latin-1 letter beside a small letter, a sign or a
      // byte-order mark cut short.
      {"REN\xC9\r\n\x92S", TextEncoding::DamagedUtf8, 3},
      {"M\xC3ller", TextEncoding::DamagedUtf8, 1},
      {"Belgi\xC3 retour", TextEncoding::DamagedUtf8, 5},
      {"Jan\xE2\x80s", TextEncoding::DamagedUtf8, 3},
      {"\xEF\xBF:20:", TextEncoding::DamagedUtf8, 0},
      {"x\r\n\xEF\xBF:20:", TextEncoding::DamagedUtf8, 3},
      {"-\xEF\xBF:20:", TextEncoding::DamagedUtf8, 1},
      {"x\r\n\xEF\xBB:20:", TextEncoding::DamagedUtf8, 3},
      // 0xFF, no byte of UTF-8, beside a character of UTF-8.
      {"REN\xC9\x92\xFFS", TextEncoding::DamagedUtf8, 5},
      {"REN\xFF\xC9\x92S", TextEncoding::DamagedUtf8, 3},
      // A stray byte beside a word of another script (each of its letters
      // two bytes or more), or beside a character of four bytes: named
      // where it stands, after Windows-1252 that is sound.
      {"P\xE2\x92s\r\n\xD0\x98\xD0\xB2\xD0\xD0\xBD", TextEncoding::DamagedUtf8, 10},
      {"\xD0\x98\xD0\xB2\xFF", TextEncoding::DamagedUtf8, 4},
      {"\xFF\xE7\x8E\x8B\xE5\xB0\x8F", TextEncoding::DamagedUtf8, 0},
      {"a\xF0\x9F\x98\x80\x80", TextEncoding::DamagedUtf8, 5},
      // A byte Windows-1252 has no character for.
      {"Caf\xE9 \x81", TextEncoding::NotWindows1252, 5},
      {"\x90\xC2\x80", TextEncoding::NotWindows1252, 0},
      {"\xC2\x81", TextEncoding::NotWindows1252, 1},
  };
  for (const auto& c : cases) {
    const TextEncodingVerdict verdict = judge_text_encoding(c.bytes);
    EXPECT_EQ(verdict.encoding, c.encoding) << c.bytes;
    if (verdict.encoding != TextEncoding::Utf8) EXPECT_EQ(verdict.first_bad, c.first_bad) << c.bytes;
  }
}

// Each text in UTF-8 and in Windows-1252, alone, beside other accented
// words of its encoding and after a byte-order mark: UTF-8 reads as UTF-8
// whatever its letters, Windows-1252 as Windows-1252, except where its
// every byte happens to form valid UTF-8 (then it is that UTF-8).
TEST(Encoding, EachTextReadsAsWrittenBesideItsNeighbourInTheOtherEncoding) {
  const std::string texts[] = {
      // Letters alone in their file: other scripts, small letters between
      // capitals.
      "\u03bb-sonde", "\u0394-meting", "\u0416 Zhuk", "\u0634 Shop", "Dupont S\u00e0RL", "H\u00f4TEL DE LA PLACE",
      "MAR\u00edA GARC\u00edA", "CR\u00eaPERIE", "2 stuks \u00e0 5",
      // Windows-1252's quotes and signs beside capitals, Portuguese and
      // French capitals.
      "Lunch bij \u201cCAF\u00c9\u201d Noord", "\u2018JOS\u00c9\u2019", "\u00abCAF\u00c9\u00bb",
      "\u201cANDR\u00c9\u201d BV", "Borrel CAF\u00c9\u2019s", "CAF\u00c9\u2122", "CAF\u00c9\u00ae", "OL\u00c9\u00a1",
      "NO\u00cb\u201d", "S\u00c3O PAULO", "CH\u00c2TEAU MARGAUX", "JO\u00c3O SILVA", "CONCEI\u00c7\u00c3O",
      "REN\u00c9\u2019S BAR", "Jan\u2019s \u20ac 5"};
  const std::string mark = "\xEF\xBB\xBF";
  for (const std::string& text : texts) {
    const std::string line = ":86:/NAME/" + text + "/REMI/Factuur 12\r\n";
    for (const std::string& utf8 : {line, line + ":86:Caf\u00e9 Zo\u00eb\r\n", mark + line}) {
      EXPECT_EQ(read_as_judged(utf8), utf8) << utf8;
    }
    const std::string single = utf8_to_cp1252(line);
    if (cp1252_to_utf8(single) != line) continue;  // not all in Windows-1252
    const std::string beside = single + utf8_to_cp1252(":86:Caf\u00e9 Zo\u00eb\r\n");
    EXPECT_EQ(read_as_judged(beside), line + ":86:Caf\u00e9 Zo\u00eb\r\n") << beside;
    // Alone, it reads as written unless its every byte forms UTF-8: then
    // it is that UTF-8 ("REN\u00c9\u2019S" is "REN\u0252S"), as valid UTF-8 always is.
    const bool valid = read_as_judged(single) == single;
    EXPECT_EQ(read_as_judged(single), valid ? single : line) << single;
  }
  // The withdrawn reading: such Windows-1252 alone in its file is UTF-8.
  for (const std::string bytes : {"REN\xC9\x92S BAR", "CAF\xC9\x99", "NO\xCB\x94", "Borrel CAF\xC9\x92s"}) {
    EXPECT_EQ(judge_text_encoding(bytes).encoding, TextEncoding::Utf8) << bytes;
  }
}

// A Windows-1252 letter before a sign or a no-break space reads as written,
// alone and beside other Windows-1252 lines (a thirty-row export), though
// its bytes form other characters of UTF-8 or the first bytes of one; the
// same letters in UTF-8 that lost a byte (each of its characters of more
// than one byte in turn loses its second) are damaged, named on their line.
TEST(Encoding, Windows1252LettersBeforeSignsReadBesideTheirDamagedNeighbour) {
  const std::string texts[] = {
      "MEN\u00dc\u00a0\u20ac 12", "Wei\u00df\u00a0\u20ac 5", "MEN\u00dc\u00a0\u00e0 la carte",
      "\u201eGar\u00f0\u201c", "Gu\u00f0\u2019s", "Gar\u00f0\u2013H\u00fas", "\u00abHano\u00ef\u00bb",
      "Tha\u00ef\u2019s", "P\u00e2\u2019s", "2 stuks \u00e0 \u20ac 3,50", "2\u00a0stuks\u00a0\u00e0\u00a0\u20ac\u00a03,50",
      "CAF\u00c9\u00a0\u20ac\u00a05", "\u00ab\u00a0CAF\u00c9\u00a0\u00bb", "Lunch MEN\u00dc\u2019S \u00e0 \u20ac 3"};
  // Each line in Windows-1252, its line ends kept.
  const auto windows_1252 = [](const std::string& utf8) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
      const std::size_t end = std::min(utf8.find("\r\n", at), utf8.size());
      out += utf8_to_cp1252(utf8.substr(at, end - at));
      if (end < utf8.size()) out += "\r\n";
      at = end + 2;
    }
    return out;
  };
  std::string before;
  for (int i = 0; i < 30; ++i) before += ":86:Caf\u00e9 M\u00fcller " + std::to_string(i) + "\r\n";
  for (const std::string& text : texts) {
    const std::string line = ":86:" + text + "\r\n";
    for (const std::string& file : {line, ":86:Koffie\r\n" + line, before + line + ":86:Zo\u00eb\r\n"}) {
      EXPECT_EQ(read_as_judged(windows_1252(file)), file) << line;
      EXPECT_EQ(read_as_judged(file), file) << file;
      const std::size_t begin = file.find(line);
      for (std::size_t i = begin; i < begin + line.size(); ++i) {
        const auto ch = decode_utf8_at(file, i);
        if (!ch || ch->second == 1) continue;
        const std::string lost = file.substr(0, i + 1) + file.substr(i + 2);
        const TextEncodingVerdict verdict = judge_text_encoding(lost);
        EXPECT_EQ(verdict.encoding, TextEncoding::DamagedUtf8) << line << " lost byte " << i - begin + 1;
        EXPECT_GE(verdict.first_bad, begin) << line << " lost byte " << i - begin + 1;
        EXPECT_LT(verdict.first_bad, begin + line.size() - 1) << line << " lost byte " << i - begin + 1;
      }
    }
  }
}

// Valid UTF-8 is never refused for its encoding: names in every script, alone
// and beside other accented words, with or without a byte-order mark; each
// beside its Windows-1252 bytes, which read as such where they are not
// valid UTF-8.
TEST(Encoding, ValidUtf8IsReadAsWritten) {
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
}

// The judge reads each byte once: a word of a million letters is judged
// like a short one (its cost is measured in bench/, not here).
TEST(Encoding, OneLongWordIsJudgedLikeAShortOne) {
  std::string utf8, single;
  for (int i = 0; i < 1'000'000; ++i) {
    utf8 += "\xC3\xA9";
    single += "\xE9";
  }
  EXPECT_EQ(judge_text_encoding(utf8).encoding, TextEncoding::Utf8);
  EXPECT_EQ(judge_text_encoding(single).encoding, TextEncoding::Windows1252);
  EXPECT_EQ(judge_text_encoding(utf8 + "\xFF").first_bad, utf8.size());
}
