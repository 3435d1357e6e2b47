// The letters of a statement read as its sender wrote them, through the
// upload, by the one rule of uploaded text: valid UTF-8 is UTF-8 whatever
// its letters (alone in its file, with a byte-order mark, in MT940 and CSV);
// Windows-1252 is Windows-1252, its quotes after capitals and its
// Portuguese and French capitals included, alone and beside other
// accented words; a CAMT.053 is read as its declaration says.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"
#include "core/encoding.hpp"

namespace morvinta::bank_test {
namespace {

std::string mt940_with(const std::vector<std::string>& fields) {
  std::string out = ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += ":61:25030" + std::to_string(i + 1) + "D1,00NTRFNONREF\r\n:86:" + fields[i] + "\r\n";
  }
  return out + ":62F:C250331EUR" + std::to_string(1000 - fields.size()) + ",00\r\n";
}

std::string bunq_with(const std::vector<std::string>& descriptions) {
  std::string out = "Datum,Omschrijving,Rentedatum,Naam,Tegenrekening,Bedrag,Balance\r\n";
  for (const auto& d : descriptions) out += "2025-03-05," + d + ",2025-03-05,Winkel,NL42RABO0114164838,-1.00,99.00\r\n";
  return out;
}

std::vector<std::string> read_descriptions(const HttpResult& r) {
  std::vector<std::string> out;
  if (r.status != 200) {
    ADD_FAILURE() << r.status << ": " << r.body.substr(0, 300);
    return out;
  }
  const Json read = Json::parse(r.body);
  for (const auto& s : read["statements"]) {
    for (const auto& e : s["entries"]) out.push_back(e["description"]);
  }
  return out;
}

std::vector<std::string> as_windows_1252(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(core::utf8_to_cp1252(t));
  return out;
}

// Letters that are the only ones beyond ASCII in their file: scripts
// other than Latin beside Latin words, small letters between capitals.
const std::vector<std::string> kLettersAlone = {
    "\u03bb-sonde", "\u0394-meting", "\u0416 Zhuk", "\u0634 Shop", "Dupont S\u00e0RL", "H\u00f4TEL DE LA PLACE",
    "MAR\u00edA GARC\u00edA", "CR\u00eaPERIE", "2 stuks \u00e0 5"};

// Windows-1252's quotes and signs after capitals, and the capitals of
// Portuguese and French.
const std::vector<std::string> kWindows1252Texts = {
    "Lunch bij \u201cCAF\u00c9\u201d Noord", "\u2018JOS\u00c9\u2019", "\u00abCAF\u00c9\u00bb",
    "\u201cANDR\u00c9\u201d BV", "Borrel CAF\u00c9\u2019s", "CAF\u00c9\u2122", "CAF\u00c9\u00ae", "OL\u00c9\u00a1",
    "NO\u00cb\u201d", "S\u00c3O PAULO", "CH\u00c2TEAU MARGAUX", "JO\u00c3O SILVA", "CONCEI\u00c7\u00c3O"};

TEST(StatementEncodings, ValidUtf8ReadsAsWrittenWhateverItsLetters) {
  BankWorld w;
  for (const auto& text : kLettersAlone) {
    for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")}) {
      EXPECT_EQ(read_descriptions(w.upload("", "afschrift.sta", mark + mt940_with({"Koffie", text}))),
                (std::vector<std::string>{"Koffie", text}))
          << text;
      EXPECT_EQ(read_descriptions(w.upload("?format=bunq", "bunq.csv", mark + bunq_with({"Koffie", text}))),
                (std::vector<std::string>{"Koffie", text}))
          << text;
    }
    // The same letters beside other accented words, and the Windows-1252
    // neighbour where the code page has them.
    EXPECT_EQ(read_descriptions(w.upload("", "afschrift.sta", mt940_with({"Caf\u00e9 Zo\u00eb", text}))),
              (std::vector<std::string>{"Caf\u00e9 Zo\u00eb", text}))
        << text;
    if (core::cp1252_to_utf8(core::utf8_to_cp1252(text)) == text) {
      EXPECT_EQ(read_descriptions(w.upload("", "afschrift.sta", mt940_with(as_windows_1252({"Koffie", text})))),
                (std::vector<std::string>{"Koffie", text}))
          << text;
    }
  }
}

TEST(StatementEncodings, Windows1252ReadsAsWrittenBesideItsUtf8Neighbour) {
  BankWorld w;
  for (const auto& text : kWindows1252Texts) {
    // Beside other Windows-1252 words, in MT940 and CSV; the same in UTF-8.
    const std::vector<std::string> beside = {"Caf\u00e9 M\u00fcller", text};
    EXPECT_EQ(read_descriptions(w.upload("", "afschrift.sta", mt940_with(as_windows_1252(beside)))), beside) << text;
    EXPECT_EQ(read_descriptions(w.upload("?format=bunq", "bunq.csv", bunq_with(as_windows_1252(beside)))), beside) << text;
    EXPECT_EQ(read_descriptions(w.upload("", "afschrift.sta", mt940_with(beside))), beside) << text;
    EXPECT_EQ(read_descriptions(w.upload("", "afschrift.sta", "\xEF\xBB\xBF" + mt940_with(beside))), beside) << text;
    // Alone: as written, unless its every byte happens to form UTF-8; then
    // the file is valid UTF-8 and read as such.
    const std::string single = core::utf8_to_cp1252(text);
    const std::string as_read = core::judge_text_encoding(single).encoding == core::TextEncoding::Utf8 ? single : text;
    EXPECT_EQ(read_descriptions(w.upload("", "afschrift.sta", mt940_with({"Koffie", single}))),
              (std::vector<std::string>{"Koffie", as_read}))
        << text;
  }
  // A Windows-1252 export of thirty rows, one of them a quoted name.
  std::vector<std::string> rows;
  for (int i = 0; i < 30; ++i) rows.push_back("Caf\u00e9 M\u00fcller " + std::to_string(i));
  rows.insert(rows.begin() + 17, "Lunch bij \u201cCAF\u00c9\u201d Noord");
  EXPECT_EQ(read_descriptions(w.upload("?format=bunq", "bunq.csv", bunq_with(as_windows_1252(rows)))), rows);
}

// A Windows-1252 letter before a sign or a no-break space, whose bytes
// happen to form another character of UTF-8 or the first bytes of one, in
// a Windows-1252 export of thirty rows: every row reads as written. The
// same rows in UTF-8 with a byte lost in that row are refused naming it.
TEST(StatementEncodings, AWindows1252LetterBeforeASignReadsInAThirtyRowExport) {
  BankWorld w;
  const std::vector<std::string> texts = {
      "MEN\u00dc\u00a0\u20ac 12", "Wei\u00df\u00a0\u20ac 5", "MEN\u00dc\u00a0\u00e0 la carte", "\u201eGar\u00f0\u201c",
      "Gu\u00f0\u2019s", "\u00abHano\u00ef\u00bb", "Tha\u00ef\u2019s", "P\u00e2\u2019s", "2 stuks \u00e0 \u20ac 3.50",
      "CAF\u00c9\u00a0\u20ac\u00a05", "\u00ab\u00a0CAF\u00c9\u00a0\u00bb"};
  for (const auto& text : texts) {
    std::vector<std::string> rows;
    for (int i = 0; i < 30; ++i) rows.push_back("Caf\u00e9 M\u00fcller " + std::to_string(i));
    rows.insert(rows.begin() + 17, text);
    // (A no-break space may read as a blank.)
    const auto blanks = [](std::vector<std::string> descriptions) {
      for (auto& d : descriptions) {
        for (std::size_t at; (at = d.find("\u00a0")) != std::string::npos;) d.replace(at, 2, " ");
      }
      return descriptions;
    };
    EXPECT_EQ(blanks(read_descriptions(w.upload("?format=bunq", "bunq.csv", bunq_with(as_windows_1252(rows))))),
              blanks(rows))
        << text;
    EXPECT_EQ(read_descriptions(w.upload("", "afschrift.sta", mt940_with(as_windows_1252({"Koffie", text})))).size(), 2u)
        << text;
    // In UTF-8, the row's first character of more than one byte lost its
    // second: refused naming the row's line (the header is line 1).
    std::string damaged = bunq_with(rows);
    const std::size_t row = damaged.find(text);
    std::size_t at = row;
    while (static_cast<unsigned char>(damaged[at]) < 0x80) ++at;
    damaged.erase(at + 1, 1);
    const std::int64_t staged = w.count("SELECT COUNT(*) FROM bank_staging_lines");
    const auto refused = w.upload("?format=bunq", "bunq.csv", damaged);
    EXPECT_EQ(refused.status, 400) << text;
    EXPECT_NE(refused.body.find("Invalid UTF-8: invalid utf-8 sequence in the uploaded file on line 19"),
              std::string::npos)
        << text << ": " << refused.body;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), staged) << text;
  }
}

// A CAMT.053's declaration decides, also where its bytes happen to form
// valid UTF-8; one without a declared encoding is judged as every text is.
TEST(StatementEncodings, ACamtDeclarationDecides) {
  BankWorld w;
  for (const std::string text : {"CAF\u00c9\u2122", "CAF\u00c9\u00ae", "OL\u00c9\u00a1", "REN\u00c9\u2019S BAR"}) {
    const std::string single = core::utf8_to_cp1252(text);
    EXPECT_EQ(read_descriptions(w.upload("", "afschrift.xml", camt_declaring("windows-1252", single))),
              std::vector<std::string>{text})
        << text;
    EXPECT_EQ(read_descriptions(w.upload("", "afschrift.xml", camt_declaring("ISO-8859-1", single))),
              std::vector<std::string>{text})
        << text;
    EXPECT_EQ(read_descriptions(w.upload("", "afschrift.xml", camt_declaring("UTF-8", text))), std::vector<std::string>{text})
        << text;
  }
  // Without a declared encoding: Windows-1252 where nothing of UTF-8's own
  // stands beside its bytes, damaged UTF-8 refused naming its line.
  std::string undeclared = camt_declaring("UTF-8", "\x93" "CAF\xC9\x94 Caf\xE9");
  undeclared.replace(0, undeclared.find("?>") + 2, "<?xml version=\"1.0\"?>");
  EXPECT_EQ(read_descriptions(w.upload("", "afschrift.xml", undeclared)),
            std::vector<std::string>{"\u201cCAF\u00c9\u201d Caf\u00e9"});
  std::string damaged = camt_declaring("UTF-8", "Caf\xC3\xA9 \xFF");
  damaged.replace(0, damaged.find("?>") + 2, "<?xml version=\"1.0\"?>\n");
  const std::int64_t staged = w.count("SELECT COUNT(*) FROM bank_staging_lines");
  const auto refused = w.upload("", "afschrift.xml", damaged);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_NE(refused.body.find("line 2"), std::string::npos) << refused.body;
  const auto declared_utf8 = w.upload("", "afschrift.xml", camt_declaring("UTF-8", "Caf\xE9"));
  EXPECT_EQ(declared_utf8.status, 400) << declared_utf8.body;
  EXPECT_NE(declared_utf8.body.find("Failed to read CAMT.053 file: stream did not contain valid UTF-8 (invalid utf-8 "
                                    "sequence in the uploaded file on line 1"),
            std::string::npos)
      << declared_utf8.body;
  // US-ASCII holds no byte above 0x7F: refused naming the line that holds
  // one, whatever it would be in UTF-8 or Windows-1252; ASCII reads.
  for (const std::string text : {"Caf\u00e9", "Caf\xE9"}) {
    std::string ascii = camt_declaring("US-ASCII", text);
    ascii.insert(ascii.find("<Ntry>"), "\n\n");
    const auto r = w.upload("", "afschrift.xml", ascii);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(r.body.find("Failed to read CAMT.053 file: stream did not contain valid US-ASCII (byte 0x"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("on line 3 is no US-ASCII character"), std::string::npos) << r.body;
  }
  EXPECT_EQ(read_descriptions(w.upload("", "afschrift.xml", camt_declaring("US-ASCII", "Cafe &#233;"))),
            std::vector<std::string>{"Cafe \u00e9"});
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), staged + 1);
}

}  // namespace
}  // namespace morvinta::bank_test
