// MT940 files in the shapes the Dutch banks write their :86: fields (the
// lengths of the lines that go on and that end a field, measured on real
// exports): one field and many, the tag counted in the first line's 65 or
// not, lines never cut, a blank after every line, exports joined in one
// file with and without SWIFT envelopes; and files in Windows-1252 whose
// bytes hold a valid UTF-8 pair by chance.
#include "statement_files_shapes_test.hpp"

#include <stdexcept>

#include "statement_files_test.hpp"

namespace morvinta::bank_test {

std::vector<std::string> cut_characters(const std::string& text, std::size_t first, std::size_t next) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t width = first;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) {
      length = 4;
    } else if (c >= 0xE0) {
      length = 3;
    } else if (c >= 0xC0) {
      length = 2;
    }
    if (count == width) {
      lines.push_back(line);
      line.clear();
      count = 0;
      width = next;
    }
    line += text.substr(i, length);
    ++count;
    i += length;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string field86(const std::vector<std::string>& lines, const std::string& after_each) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? ":86:" : "") + lines[i] + after_each + "\r\n";
  return out;
}

std::string cut86(const std::string& text, std::size_t first, const std::string& after_each) {
  return field86(cut_characters(text, first, 65), after_each);
}

namespace {

// A statement of one account with the given lines (":61:" and its field).
std::string message(const std::string& reference, const std::string& account, const std::string& lines) {
  return ":20:" + reference + "\r\n:25:" + account + "\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n" + lines +
         ":62F:C250331EUR1000,00\r\n";
}

std::string shapes_line61(int day, const std::string& rest = "NTRFNONREF") {
  return ":61:2503" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "D10,00" + rest + "\r\n";
}

const std::string kAbnHeader = "ABNANL2A\r\n940\r\nABNANL2A\r\n";
const std::string kShapesIngHeader = "0000 01INGBNL2AXXXX00001\r\n940 00\r\n";
const std::string kRaboHeader = ":940:\r\n";

// ABN AMRO's iDEAL payment: one field, lines of 65 (with the tag), 65 and
// 50 characters; the bank wrote the name "NAAMXXX 1", the next line
// beginning with its space.
const std::string kIdealField =
    "/TRTP/iDEAL/IBAN/NL12ABNA0123456789/BIC/ANDLNL20/NAME/NAAMXXX 1/REMI/0050001234567890 1234567890 "
    "Bestelling 42/EREF/02-01-2014 12:00 0050001234567890/ORDP//ID/12345678";

const std::string kBouwbedrijfField =
    "/TRTP/iDEAL/IBAN/NL39RABO0300065264/BIC/RABONL2U/NAME/Bouwbedrijf Jansen/REMI/Factuur 2025-"
    "44/EREF/NOTPROVIDED";
const std::string kBouwbedrijfLongField =
    "/TRTP/iDEAL/IBAN/NL39RABO0300065264/BIC/RABONL2U/NAME/Bouwbedrijf Jansen/REMI/Factuur 2025-"
    "44 termijn 3 van 4, aanneemsom verbouwing Dorpsstraat 12 te Utrecht/EREF/NOTPROVIDED";

void add_one_field(std::vector<StatementFile>& out) {
  const auto add = [&](const std::string& name, const std::string& content) {
    out.push_back({"mt940 shape: " + name, "", "afschrift.sta", content});
  };
  add("ABN AMRO iDEAL, one field",
      kAbnHeader + message("ABN AMRO BANK NV", "417164300", shapes_line61(2, "N944NONREF") + cut86(kIdealField, 61)));
  // The same field in a statement that does not say its bank: the field's
  // own lines show the tag counted (a full line of 65 further on).
  add("iDEAL field, bank unknown", message("1", "0001234567", shapes_line61(2) + cut86(kIdealField, 61)));
  // A name cut by a first line of 61 characters, in a field of two lines
  // (the bank tells) and of three (the field tells).
  add("ABN AMRO name cut, two lines",
      kAbnHeader + message("ABN AMRO BANK NV", "417164300", shapes_line61(3, "N658NONREF") + cut86(kBouwbedrijfField, 61)));
  add("name cut, three lines, bank unknown", message("1", "0001234567", shapes_line61(3) + cut86(kBouwbedrijfLongField, 61)));
  // Rabobank: a line of 61 characters that ends at a word, alone in its file.
  add("Rabobank line of 61 ending at a word, one field",
      kRaboHeader + message("940S250305", "NL02RABO0123456789 EUR",
                            shapes_line61(5, "N102EREF") +
                                ":86:/EREF/20250305-441//BENM//NAME/Jansen BV/REMI/Bonen en Koffie\r\nHuis maart/\r\n"));
}

// Rabobank's SEPA export: 65 characters of text after the tag, words and
// references cut wherever a line is full, and one continuation line of 68
// that the bank did not cut.
std::string rabobank_sepa() {
  const std::vector<std::string> fields = {
      "/EREF/20250301-0001//MARF/M-2025-0001//CSID/NL00ZZZ000000000000//CNTP/NL39RABO0300065264/RABONL2U/"
      "Stichting Kinderopvang De Boomhut///REMI/USTD//Maandbijdrage maart KINDEROPVANG/",
      "/EREF/861835-574631143//CNTP/NL12RABO0123456789/RABONL2U/Certified Accountants BV///REMI/USTD//"
      "Factuur ce-2025-0312 certified accounts/",
      "/EREF/20250303-7777//MARF/ABC-9//CSID/NL11ZZZ111111111111//CNTP/NL44RABO0111111111/RABONL2U/"
      "Energie Noord BV///REMI/USTD//INCASSO termijn maart/",
  };
  std::string lines;
  int day = 1;
  for (const auto& text : fields) lines += shapes_line61(day++, "N541EREF") + cut86(text, 65);
  // The field with a line of 68: cut at 65, the line of 68 ended by the bank.
  lines += shapes_line61(day++, "N541EREF") +
           ":86:/EREF/20250304-042//CNTP/NL55RABO0222222222/RABONL2U/Drukkerij Ve\r\n"
           "ldhoven BV///REMI/USTD//Drukwerk folders en visitekaartjes voor deze\r\n"
           "beurs van april/\r\n";
  return kRaboHeader + message("940S250305", "NL02RABO0123456789 EUR", lines);
}

// ING's own export: 65 characters of text after the tag, a blank after
// every line.
std::string ing_with_blanks() {
  const std::vector<std::string> fields = {
      "/EREF/E2E-20250305-000000000000000000012//CNTP/NL91ABNA0417164300/ABNANL2A/Jansen Installatie BV/"
      "Utrecht//REMI/USTD//Factuur F-2025-12 en F-2025-13/",
      // The 65th character a blank: the line ends in two.
      "/EREF/NOTPROVIDED//CNTP/NL12RABO0123456789/RABONL2U/Bakkerij Zon De Bol//REMI/USTD//"
      "Brood en banket/",
  };
  std::string lines;
  int day = 5;
  for (const auto& text : fields) lines += shapes_line61(day++, "NTRFEREF") + cut86(text, 65, " ");
  return kShapesIngHeader + message("INGEB", "NL20INGB0001234567EUR", lines);
}

// ING's business export counts the tag: one field of three lines.
std::string ing_business_one_field() {
  return kShapesIngHeader + message("INGEB", "NL20INGB0001234567EUR",
                              shapes_line61(6, "NTRFEREF//00000000021") + cut86(kBouwbedrijfLongField, 61));
}

// An unwrapped export (ING's SEPA export: lines ended where the bank ended
// them, one longer than SWIFT's, one of exactly 65).
std::string ing_unwrapped() {
  std::string lines = shapes_line61(7, "NTRFEREF//00000000031") +
                      ":86:/CNTP/NL91ABNA0417164300/ABNANL2A/Jansen Installatie BV///REMI/USTD//Factuur F-2025-31 "
                      "maart/\r\n" +
                      shapes_line61(8, "NTRFEREF//00000000032") +
                      ":86:/CNTP/NL12RABO0123456789/RABONL2U/De Bol BV///REMI/USTD//Brood en\r\n"
                      "banket week 10/\r\n";
  return kShapesIngHeader + message("INGSEPA", "NL20INGB0007654321EUR", lines);
}

std::string abn_name_cut() {
  return kAbnHeader + message("ABN AMRO BANK NV", "417164300", shapes_line61(3, "N658NONREF") + cut86(kBouwbedrijfField, 61));
}

// ASN and SNS (de Volksbank): the counterparty on a short first line, then
// the text in pieces of 65 characters, the last one filled up with blanks,
// a piece beginning with the blank the text was cut at.
std::string volksbank(const std::string& account, const std::string& name) {
  const std::string text =
      "Factuur 2025-017 termijn maart en april voor de verbouwing van de keuken aan de Dorpsstraat 12 te Utrecht";
  std::vector<std::string> lines{"NL91ABNA0417164300 " + name};
  for (auto& piece : cut_characters(text, 65, 65)) lines.push_back(piece + std::string(65 - piece.size(), ' '));
  return message("0000000000", account, shapes_line61(5, "NOVBNONREF") + field86(lines));
}

void add_many_fields(std::vector<StatementFile>& out) {
  out.push_back({"mt940 shape: ASN pieces of 65", "", "asn.sta", volksbank("NL12ASNB0123456789", "J. Jansen")});
  out.push_back({"mt940 shape: SNS pieces of 65", "", "sns.sta", volksbank("NL12SNSB0123456789", "Bakkerij de Bol")});
  const auto add = [&](const std::string& name, const std::string& content) {
    out.push_back({"mt940 shape: " + name, "", "afschrift.sta", content});
  };
  add("Rabobank SEPA with a line of 68", rabobank_sepa());
  add("ING with a blank after every line", ing_with_blanks());
  add("ING business, one field", ing_business_one_field());
  add("ING unwrapped", ing_unwrapped());
  // Exports of other widths joined in one file, without byte-order marks.
  add("joined: ABN AMRO counting the tag and Rabobank", abn_name_cut() + "-\r\n" + rabobank_sepa());
  add("joined: ING unwrapped and ING with blanks", ing_unwrapped() + "-\r\n" + ing_with_blanks());
}

// A message in SWIFT envelopes (ING's business example) and a plain
// statement (Rabobank's) in one file, either order, nothing between.
void add_envelopes(std::vector<StatementFile>& out) {
  const std::string envelope =
      "{1:F01INGBNL2AXXXX0000000000}{2:O9401200250305INGBNL2AXXXX00000000002503051200N}{3:}{4:\r\n" +
      message("INGENV", "NL20INGB0001234567EUR",
              shapes_line61(5, "NTRFEREF//00000000041") +
                  ":86:/EREF/F2025-41//CNTP/NL91ABNA0417164300/ABNANL2A/Jansen BV///REMI/USTD//Factuur 41/\r\n" +
                  shapes_line61(6, "NTRFEREF//00000000042") + ":86:/REMI/USTD//Rente maart/\r\n") +
      "-}{5:{CHK:0123456789AB}}";
  const std::string plain = kRaboHeader + message("940S250306", "NL02RABO0123456789 EUR",
                                                  shapes_line61(7, "N541EREF") +
                                                      ":86:/EREF/R-7//CNTP/NL44RABO0111111111/RABONL2U/Energie Noord "
                                                      "BV///REMI/USTD//Termijn maart/\r\n" +
                                                      shapes_line61(8, "N541EREF") + ":86:/REMI/USTD//Huur maart/\r\n");
  out.push_back({"mt940 shape: envelope, then a plain statement", "", "afschrift.sta", envelope + "\r\n" + plain});
  out.push_back({"mt940 shape: envelope, then a plain statement on its line", "", "afschrift.sta", envelope + plain});
  out.push_back({"mt940 shape: plain statement, then an envelope", "", "afschrift.sta", plain + envelope});
  // An envelope whose text block is never closed, a statement after it.
  std::string open = envelope.substr(0, envelope.find("-}"));
  out.push_back({"mt940 shape: envelope not closed, then a plain statement", "", "afschrift.sta", open + plain});
}

}  // namespace

const std::vector<Windows1252Text>& windows_1252_texts() {
  static const std::vector<Windows1252Text> texts = {
      {"CAF\u00c9 and a no-break space", "CAF\xC9\xA0" "DE HOEK caf\xE9", "CAF\u00c9\u00a0DE HOEK caf\u00e9"},
      {"\u00c2\u00a3", "PRIJS \xC2\xA3 12 caf\xE9", "PRIJS \u00c2\u00a3 12 caf\u00e9"},
      {"\u00c4\u00b0", "KOELCEL \xC4\xB0 7 caf\xE9", "KOELCEL \u00c4\u00b0 7 caf\u00e9"},
      {"REN\u00c9\u2019S", "REN\xC9\x92S BLOEMEN caf\xE9", "REN\u00c9\u2019S BLOEMEN caf\u00e9"},
      {"JOS\u00c9\u2013MARIA", "JOS\xC9\x96MARIA \x80 12", "JOS\u00c9\u2013MARIA \u20ac 12"},
  };
  return texts;
}

void add_shapes(std::vector<StatementFile>& out) {
  add_one_field(out);
  add_many_fields(out);
  add_envelopes(out);
  for (const auto& t : windows_1252_texts()) {
    out.push_back({"mt940 1252: " + t.name, "", "afschrift.sta",
                   message("STMT", "NL02RABO0123456789EUR", shapes_line61(5) + ":86:" + t.bytes + "\r\n")});
  }
  // A Latin-1 letter of UTF-8 beside a stray byte is plainly UTF-8 with
  // damage, though its Windows-1252 reading ("\u00c3\u00a9") is a reading too:
  // refused naming its line, never read either way.
  for (const auto& [name, bytes] : {std::pair{"\u00c3\u00a9", "BESTELLING \xC3\xA9 caf\xE9"},
                                    std::pair{"\u00c3\u00ab", "CODE \xC3\xAB 9 caf\xE9"}}) {
    out.push_back({std::string("refused: damaged utf-8: mt940 1252 ") + name, "", "afschrift.sta",
                   message("STMT", "NL02RABO0123456789EUR", shapes_line61(5) + ":86:" + bytes + "\r\n")});
  }
}

}  // namespace morvinta::bank_test
