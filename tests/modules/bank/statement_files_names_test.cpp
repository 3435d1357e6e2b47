// Statement files naming people in other scripts, fields whose first line
// recurs, and fields cut at widths of their own: each beside its neighbour
// that must read the same on every build (the same name in Windows-1252,
// a line at the file's width, the same field beside others).
#include "statement_files_readings_test.hpp"

#include "bank_world_test.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {

namespace names_files {

std::string rabo_statement(const std::string& lines) {
  return ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n" + lines +
         ":62F:C250331EUR1000,00\r\n";
}

std::string entry(int day) {
  const std::string dd = (day < 10 ? "0" : "") + std::to_string(day);
  return ":61:2503" + dd + "D10,00NTRFNONREF\r\n";
}

// The text cut in lines of `width` characters, the tag counted in the
// first (`with_tag`) or not.
std::string cut_field(const std::string& text, std::size_t width, bool with_tag) {
  const std::string whole = with_tag ? ":86:" + text : text;
  std::string out;
  for (std::size_t at = 0; at < whole.size(); at += width) {
    out += (at == 0 && !with_tag ? ":86:" : "") + whole.substr(at, width) + "\r\n";
  }
  return out;
}

// One ING message in its SWIFT envelope with the fields given.
std::string ing_envelope(const std::vector<std::string>& fields) {
  std::string out =
      "{1:F01INGBNL2AXXXX0000000000}{2:O9401200250305INGBNL2AXXXX00000000002503051200N}{4:\r\n:20:P250301\r\n"
      ":25:NL20INGB0001234567EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n";
  for (std::size_t i = 0; i < fields.size(); ++i) out += entry(static_cast<int>(1 + i)) + fields[i];
  return out + ":62F:C250301EUR1000,00\r\n-}";
}

// Every line of a text filled with blanks to `width`.
std::string padded_lines(const std::string& text, std::size_t width) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end - at);
    if (line.size() < width) line.append(width - line.size(), ' ');
    out += line + "\r\n";
    at = end + 2;
  }
  return out;
}

const std::string kIngHeader =
    "\"Datum\";\"Naam / Omschrijving\";\"Rekening\";\"Tegenrekening\";\"Code\";\"Af Bij\";\"Bedrag (EUR)\";"
    "\"Mutatiesoort\";\"Mededelingen\"\r\n";

std::string ing_csv(const std::string& name, const std::string& description) {
  return kIngHeader + "\"20250303\";\"" + name +
         "\";\"NL20INGB0001234567\";\"NL91ABNA0417164300\";\"GT\";\"Af\";\"12,50\";\"Betaalautomaat\";\"Lunch " +
         description + "\"\r\n";
}

}  // namespace names_files

const std::vector<std::string>& script_names() {
  static const std::vector<std::string> names = {"Tr\u01b0\u01a1ng", "K\u0254fi", "O\u02bcNEILL", "\u018fliyev",
                                                 "L\u01d0", "\u0181ello", "\u01c5uro Kova\u010d"};
  return names;
}

const std::string kTermijnText =
    "/EREF/NOTPROVIDED/ORDP//NAME/Cafe De Zon BV/ADDR/Dorpsstraat 1 1234 AB Amsterdam/REMI/USTD//Factuur 2026-17 "
    "en 2026-18 betaling termijn januari";

const std::vector<std::string>& termijn_neighbours() {
  static const std::vector<std::string> texts = {
      "/EREF/NOTPROVIDED/ORDP//NAME/Bakkerij Van Dam/ADDR/Kerkstraat 12 3512 AB Utrecht/REMI/USTD//Bestelling "
      "2026-03 brood en banket voor de kantine",
      "/EREF/NOTPROVIDED/ORDP//NAME/Drukkerij Noord BV/ADDR/Havenweg 8 9711 AA Groningen/REMI/USTD//Drukwerk "
      "folders en visitekaartjes voorjaar 2026"};
  return texts;
}

std::string recurring_first_line(std::size_t length) {
  return "Pinbetaling " + std::string(length - 26, '1') + " kaartdiensten";
}

std::string first_line_ended_short(std::size_t length, int which) {
  return which == 0 ? recurring_first_line(length) : "Contributie " + std::string(length - 26, '7') + " ledenbijdrage";
}

const std::vector<std::pair<std::string, std::vector<std::string>>>& ended_three_lines() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> fields = {
      {"the first two as long",
       {"Ouderbijdrage schoolreis en excursies groep zeven januari",
        "Factuurnummer 2026-0117 leerling M. Jansen betaling in de",
        "twee termijnen volgens de brief van de ouderraad van december 2025"}},
      {"the first two four apart",
       {"Ouderbijdrage schoolreis en excursies groep zeven januari",
        "Factuurnummer 2026-00117 leerling M. Jansen, betaling in twee",
        "termijnen volgens de brief van de ouderraad van december 2025 en"}},
  };
  return fields;
}

const std::vector<std::pair<std::string, std::vector<std::string>>>& ended_later_lines() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> fields = {
      {"agreeing on no width", {"jeugdafdeling van de hockeyvereniging De Zwaluwen seizoen", "Lidnummer 4021"}},
      {"four apart, a last line longer",
       {"jeugdafdeling van de hockeyvereniging De Zwaluwen seizoen 25",
        "Lidnummer 4021 bijdrage clubhuis en kantine voor het seizoen 2025"}},
  };
  return fields;
}

void add_names_and_recurring(std::vector<StatementFile>& out) {
  using namespace names_files;
  // Names in other scripts, in UTF-8 with and without a byte-order mark,
  // in MT940 and the ING layout; beside them the same Latin-1 name in
  // UTF-8 and in Windows-1252.
  for (std::size_t i = 0; i < script_names().size(); ++i) {
    const std::string& name = script_names()[i];
    const std::string n = std::to_string(i + 1);
    const std::string mt940 = rabo_statement(entry(5) + ":86:/NAME/" + name + "/REMI/Factuur 12 Caf\u00e9\r\n");
    out.push_back({"mt940 names: script name " + n + " in UTF-8", "", "afschrift.sta", mt940});
    out.push_back({"mt940 names: script name " + n + " with a byte-order mark", "", "afschrift.sta", "\xEF\xBB\xBF" + mt940});
    out.push_back({"csv names: script name " + n + " in UTF-8", "?format=ing", "ing.csv", ing_csv(name, "Caf\u00e9")});
  }
  const std::string zoe = rabo_statement(entry(5) + ":86:/NAME/Zo\u00eb M\u00fcller/REMI/Factuur 12\r\n");
  out.push_back({"mt940 names: a Latin-1 name in UTF-8", "", "afschrift.sta", zoe});
  out.push_back({"mt940 names: a Latin-1 name in Windows-1252", "", "afschrift.sta",
                 rabo_statement(entry(5) + ":86:/NAME/Zo\xEB M\xFCller/REMI/Factuur 12\r\n")});
  out.push_back({"csv names: a Latin-1 name in Windows-1252", "?format=ing", "ing.csv", ing_csv("Zo\xEB M\xFCller", "Caf\xE9")});
  // (Windows-1252 whose bytes happen to be valid UTF-8 is read by the
  // names test from files of its own.) The same letters in UTF-8, beside a
  // Latin-1 letter (so that their Windows-1252 copies are no valid UTF-8):
  const char* const in_utf8[] = {"MEN\u00dc\u2019S KAART", "D\u00d6\u2013 12 STUKS", "BUIS \u00d8\u00a040 MM",
                                 "caf\u00e9\u00a0\u20ac 12,50", "Koffie \u00e0\u00a0\u20ac 3,50"};
  for (std::size_t i = 0; i < std::size(in_utf8); ++i) {
    out.push_back({"mt940 names: letters in UTF-8 " + std::to_string(i + 1), "", "afschrift.sta",
                   rabo_statement(entry(5) + ":86:" + in_utf8[i] + "\r\n" + entry(6) + ":86:Caf\u00e9\r\n")});
  }
  // A first line ended short by its sender, the same in three entries (a
  // card merchant), beside two fields cut at the file's width of 65: a word
  // break at every length, padded to 65 or not; beside it a first line cut
  // at the width itself.
  const std::string fields_at_65 =
      entry(8) + cut_field(long_texts()[0], 65, false) + entry(9) + cut_field(long_texts()[1], 65, false);
  for (const std::size_t length : {50u, 55u, 60u}) {
    const std::string field = ":86:" + recurring_first_line(length) + "\r\n00000001 Amsterdam pas 1234\r\n";
    const std::string file = rabo_statement(entry(5) + field + entry(6) + field + entry(7) + field + fields_at_65);
    out.push_back({"mt940 recurring: a first line of " + std::to_string(length) + " ended short", "", "afschrift.sta", file});
  }
  // First lines of one length, ended short, that differ in their digits
  // (a card payment's terminal, a monthly reference), in three entries
  // beside the two fields cut at 65.
  {
    std::string file;
    for (int k = 0; k < 3; ++k) {
      file += entry(5 + k) + ":86:" + recurring_first_line(50) + " 402" + std::to_string(k) +
              "\r\n00000001 Amsterdam pas 1234\r\n";
    }
    out.push_back({"mt940 recurring: first lines of one length, their digits differing", "", "afschrift.sta",
                   rabo_statement(file + fields_at_65)});
  }
  // Two different first lines of one length under 50, ended short by
  // their sender, nothing longer in the file: word breaks; beside them
  // three fields cut at 50 and the tag, nothing longer: a width the file shows.
  for (const std::size_t length : {46u, 49u}) {
    out.push_back({"mt940 ended short: two first lines of " + std::to_string(length) + ", nothing longer", "",
                   "afschrift.sta",
                   rabo_statement(entry(5) + ":86:" + first_line_ended_short(length, 0) + "\r\nFactuur 2025-17\r\n" +
                                  entry(6) + ":86:" + first_line_ended_short(length, 1) + "\r\nLidnummer 4021\r\n")});
  }
  out.push_back({"mt940 ended short: three fields cut at 50 and the tag, nothing longer", "", "afschrift.sta",
                 rabo_statement(entry(5) + cut_field(long_texts()[0], 54, true) + entry(6) +
                                cut_field(long_texts()[1], 54, true) + entry(7) + cut_field(long_texts()[2], 54, true))});
  // Two such fields: where one's first line is ended short and the field
  // repeated, the other's first line and its second line still show the
  // width between them (the tag counted).
  out.push_back({"mt940 ended short: two fields cut at 50 and the tag, nothing longer", "", "afschrift.sta",
                 rabo_statement(entry(5) + cut_field(long_texts()[0], 54, true) + entry(6) +
                                cut_field(long_texts()[1], 54, true))});
  const std::string at_width = cut_field(long_texts()[2], 65, false);
  out.push_back({"mt940 recurring: a first line at the file's width", "", "afschrift.sta",
                 rabo_statement(entry(5) + at_width + entry(6) + at_width + entry(7) + at_width + fields_at_65)});
}


// Files whose copies the variants tool cannot make as their senders would
// (a field alone in its file, no width shared; lines padded; a document
// declared Windows-1252 whose bytes the tool reads as UTF-8): read by the
// names test alone, outside the table.
std::vector<StatementFile> own_width_files() {
  using namespace names_files;
  std::vector<StatementFile> out;
  const std::string fields_at_65 =
      entry(8) + cut_field(long_texts()[0], 65, false) + entry(9) + cut_field(long_texts()[1], 65, false);
  for (const std::size_t length : {50u, 55u, 60u}) {
    const std::string field = ":86:" + recurring_first_line(length) + "\r\n00000001 Amsterdam pas 1234\r\n";
    const std::string file = rabo_statement(entry(5) + field + entry(6) + field + entry(7) + field + fields_at_65);
    out.push_back({"mt940 recurring: a first line of " + std::to_string(length) + " ended short, padded", "",
                   "afschrift.sta", padded_lines(file, 65)});
  }
  // A field its sender ended short, whole in two daily statements and
  // nothing longer: a word break, though the field recurs in another
  // message (only a field of subfields cut inside a value counts again).
  {
    const std::string field = ":86:" + recurring_first_line(55) + "\r\n00000001 Amsterdam pas 1234\r\n";
    std::string file;
    for (int day = 5; day <= 6; ++day) {
      const std::string dd = std::to_string(day);
      file += ":20:STMT0" + dd + "\r\n:25:NL02RABO0123456789EUR\r\n:28C:0000" + dd + "\r\n:60F:C25030" + dd +
              "EUR1000,00\r\n" + entry(day) + field + ":62F:C25030" + dd + "EUR990,00\r\n";
    }
    out.push_back({"mt940 recurring: a field ended short, whole in two statements", "", "afschrift.sta", file});
  }
  // A CAMT.053 that declares Windows-1252 and whose bytes are valid UTF-8:
  // the declaration decides; beside it the same declared UTF-8.
  std::string declared = camt("<Ntry><Amt Ccy=\"EUR\">10.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-04-02"
                              "</Dt></BookgDt><AddtlNtryInf>REN\xC9\x92S BAR</AddtlNtryInf></Ntry>");
  std::string as_utf8 = declared;
  as_utf8.replace(as_utf8.find("REN\xC9\x92S"), 6, "REN\u00c9\u2019S");
  declared.replace(declared.find("UTF-8"), 5, "windows-1252");
  out.push_back({"camt: declared windows-1252, valid UTF-8 by chance", "", "afschrift.xml", declared});
  out.push_back({"camt: the same declared UTF-8", "", "afschrift.xml", as_utf8});

  // One field of three lines its sender ended, alone, its first two
  // lines as long or four apart and its third longer than the second: no
  // width a line passes, so word breaks (the variants tool takes the
  // first two for cut at their length).
  for (const auto& [name, lines] : ended_three_lines()) {
    out.push_back({"mt940 ended short: three lines, " + name + ", the third longer", "", "afschrift.sta",
                   rabo_statement(entry(5) + ":86:" + lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n")});
  }
  // A first line that goes on and a later line of another field, both
  // ended by their sender, nothing else to measure from: lengths that
  // agree on no width, or agree (four apart) where a last line passes
  // them: word breaks.
  for (const auto& [name, later] : ended_later_lines()) {
    out.push_back({"mt940 ended short: a first line and a later line " + name, "", "afschrift.sta",
                   rabo_statement(entry(5) + ":86:Betaling huur maart kantoor Dorpsstraat 12 Utrecht Noord\r\n"
                                             "Factuur 2025-17\r\n" +
                                  entry(6) + ":86:Contributie 2025\r\n" + later[0] + "\r\n" + later[1] + "\r\n")});
  }
  // ING's field cut every 66 or 64 characters with the tag: alone in its
  // file, and beside two other fields cut the same way.
  out.push_back({"mt940 ING cut at 66: alone", "", "ing.sta", ing_envelope({cut_field(kTermijnText, 66, true)})});
  out.push_back({"mt940 ING cut at 64: alone", "", "ing.sta", ing_envelope({cut_field(kTermijnText, 64, true)})});
  out.push_back({"mt940 ING cut at 66: beside others", "", "ing.sta",
                 ing_envelope({cut_field(kTermijnText, 66, true), cut_field(termijn_neighbours()[0], 66, true),
                               cut_field(termijn_neighbours()[1], 66, true)})});
  // An IBAN in ING's free text cut by the first line of 61 characters and
  // the tag, alone in its export, at five places; beside it the IBAN whole.
  const std::string iban = "NL91ABNA0417164300";
  const std::string lead = "Overboeking naar rekening van de heer J. de Vries te Amsterdam via de bank";
  for (std::size_t k = 1; k <= 5; ++k) {
    const std::string text = lead.substr(0, 61 - 3 * k - 1) + " " + iban + " betreft huur maart 2025";
    out.push_back({"mt940 ING IBAN cut by the first line " + std::to_string(k), "", "ing.sta",
                   ing_envelope({":86:" + text.substr(0, 61) + "\r\n" + text.substr(61) + "\r\n"})});
  }
  // Knab's label cut across a line end, beside the label whole.
  const std::string knab_head =
      ":20:1\r\n:25:NL30KNAB0555123456\r\n:60F:C250301EUR0,00\r\n:61:250305D000000000112,40NTRFNONREF\r\n";
  const std::string knab_tail = ":62F:D250305EUR112,40\r\n";
  for (const auto& [name, cut] : {std::pair<std::string, std::string>{"after the label", "REK\r\n: "},
                                  {"inside the label", "RE\r\nK: "},
                                  {"before the label", "\r\nREK: "}}) {
    out.push_back({"mt940 Knab: a label cut " + name, "", "knab.sta",
                   knab_head + ":86:BESTELLING 2025-0312 KANTOORARTIKELEN EN PAPIER " + cut +
                       "NL46ABNA0499998748/NAAM: KANTOORSHOP NOORD BV\r\n" + knab_tail});
  }
  return out;
}

}  // namespace morvinta::bank_test
