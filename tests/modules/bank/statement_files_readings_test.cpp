// Statement files that could be read a second way: damaged UTF-8 beside
// Windows-1252, lines padded with blanks, widths other than SWIFT's, a cut
// inside a BIC, records short of fields, files cut short. Each is read as
// its sender wrote it or refused naming its line.
#include "statement_files_readings_test.hpp"

#include "statement_files_test.hpp"

namespace morvinta::bank_test {

namespace {

std::string mt940(const std::string& account, const std::string& lines, const std::string& reference = "STMT") {
  return ":20:" + reference + "\r\n:25:" + account + "\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n" + lines +
         ":62F:C250331EUR1000,00\r\n";
}

std::string line61(int day) {
  const std::string dd = (day < 10 ? "0" : "") + std::to_string(day);
  return ":61:2503" + dd + "D10,00NTRFNONREF\r\n";
}

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The text cut in lines of `first` characters, then `next` (ASCII text).
std::string cut(const std::string& text, std::size_t first, std::size_t next) {
  std::string out = ":86:";
  std::size_t at = 0, width = first;
  while (at < text.size()) {
    out += text.substr(at, width) + "\r\n";
    at += width;
    width = next;
  }
  return out;
}

const std::string kBunqHeader = "Datum,Omschrijving,Rentedatum,Naam,Tegenrekening,Bedrag,Balance\r\n";
const std::string kIngHeader =
    "\"Datum\";\"Naam / Omschrijving\";\"Rekening\";\"Tegenrekening\";\"Code\";\"Af Bij\";\"Bedrag (EUR)\";"
    "\"Mutatiesoort\";\"Mededelingen\"\r\n";
const std::string kIngRecord =
    "\"20250303\";\"Jansen Installatie\";\"NL20INGB0001234567\";\"NL91ABNA0417164300\";\"GT\";\"Bij\";\"121,00\";"
    "\"Overschrijving\";\"Factuur 77\"\r\n";

}  // namespace

const std::string kIngBicText =
    "/EREF/E2E-20250305-0000000012/CNTP/NL91ABNA0417164300/ABNANL2A/Jansen Installatie BV///REMI/USTD//Factuur 12/";

const std::string kCutAt61Texts[2] = {
    "/EREF/F2025-12345678//CNTP/NL50RABO6820984817/RABONL2U/Koffiebranderij Vries Noord en///REMI/USTD//Factuur "
    "7973 Sorensen Bjork Jansen Keizer Accountants a a Kinderopvang/",
    "/EREF/F2025-7654321//CNTP/NL35TRIO4638372958/TRIONL2A/Koffiebranderij Installatie Francois///REMI/USTD//"
    "Factuur 7955 Dorpsstraat Jansen EUR 90,50 en nog meer tekst/"};

const std::vector<std::string>& long_texts() {
  static const std::vector<std::string> texts = {
      "Factuur 2025-044 termijn drie van vier voor de verbouwing van de keuken aan de Dorpsstraat 12 te Utrecht",
      "Contributie seizoen 2025 voor de jeugdafdeling van de hockeyvereniging en de bijdrage aan het clubhuis",
      "Huur bedrijfsruimte maart 2025 inclusief servicekosten en de voorschotnota voor energie en water",
  };
  return texts;
}

void add_readings(std::vector<StatementFile>& out) {
  const std::string rabo = "NL02RABO0123456789EUR";
  // Damaged UTF-8 is refused naming its first bad line; Windows-1252 is
  // read where nothing says UTF-8 or the UTF-8 reading gives letters no
  // European text holds.
  const auto encoded = [&](const std::string& name, const std::string& text) {
    out.push_back({name, "", "afschrift.sta", mt940(rabo, line61(5) + ":86:Koffie\r\n" + line61(6) + ":86:" + text + "\r\n")});
  };
  out.push_back({"refused: damaged utf-8: mt940 with a byte-order mark", "", "afschrift.sta",
                 "\xEF\xBB\xBF" + mt940(rabo, line61(5) + ":86:Koffie Zon\r\n" + line61(6) + ":86:Bar caf\xE9\r\n")});
  encoded("refused: damaged utf-8: mt940 \u00e9 in a word beside a bad byte", "Caf\xC3\xA9 Zon bar caf\xE9");
  encoded("refused: damaged utf-8: mt940 \u2019 beside a bad byte", "Jan\xE2\x80\x99s Bar caf\xE9");
  encoded("refused: damaged utf-8: mt940 \u00e9 cut across a line end",
          "Zo\xC3\xAB Belgi\xC3\xAB caf\xC3\r\n\xA9 Noord");
  encoded("refused: damaged utf-8: mt940 \u00e9 beside a stray byte", "BESTELLING \xC3\xA9 \xFF 12");
  // Bytes Windows-1252 has no character for.
  encoded("refused: no windows-1252: mt940 a byte 0x81", "Caf\xE9 \x81 Noord");
  out.push_back({"refused: no windows-1252: csv a byte 0x9D", "?format=bunq", "bunq.csv",
                 kBunqHeader + "2025-03-05,Bar 5,2025-03-05,Koffiebar Noord,NL42RABO0114164838,-5.00,95.00\r\n"
                               "2025-03-06,Caf\xE9 \x9D,2025-03-06,Koffiebar Noord,NL42RABO0114164838,-5.00,90.00\r\n"});
  encoded("mt940 1252: REN\u00c9\u2019S three times", "REN\xC9\x92S REN\xC9\x92S REN\xC9\x92S caf\xE9");
  out.push_back({"refused: damaged utf-8: csv \u20ac beside a bad byte", "?format=bunq", "bunq.csv",
                 kBunqHeader + "2025-03-05,Bar \xE2\x82\xAC 5,2025-03-05,Koffiebar Noord,NL42RABO0114164838,-5.00,95.00\r\n"
                               "2025-03-06,Caf\xE9,2025-03-06,Koffiebar Noord,NL42RABO0114164838,-5.00,90.00\r\n"});

  // Older Rabobank: one :86: line per line of the description, each padded
  // with blanks to 64.
  out.push_back({"mt940 padding: older Rabobank lines padded to 64", "", "rabo.sta",
                 mt940("0123456789EUR",
                       line61(5) + ":86:" + padded("Storno", 64) + "\r\n:86:" + padded("ONTERECHTE AFSCHRIJVING", 64) +
                           "\r\n" + line61(6) + ":86:" + padded("Huur maart", 64) + "\r\n:86:" +
                           padded("Bedrijfsruimte Dorpsstraat 12", 64) + "\r\n")});

  // Widths the file's own lines show: Rabobank's 64, and 70 and 80 as a
  // program re-wrapping a file writes them.
  for (const std::size_t width : {64, 70, 80}) {
    std::string lines;
    for (std::size_t i = 0; i < long_texts().size(); ++i) lines += line61(static_cast<int>(5 + i)) + cut(long_texts()[i], width, width);
    out.push_back({"mt940 widths: text cut at " + std::to_string(width), "", "afschrift.sta", mt940(rabo, lines)});
  }
  // One field that was never cut beside fields cut at 65.
  out.push_back({"mt940 widths: one unwrapped field beside wrapped ones", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:" + long_texts()[0] + "\r\n" + line61(6) + cut(long_texts()[1], 65, 65) +
                                 line61(7) + cut(long_texts()[2], 65, 65))});
  // ING's business export counts the tag in the first line's 65: a BIC
  // cut by a line of 61 characters is one word.
  out.push_back({"mt940 widths: ING business BIC cut at 61", "", "ing.sta",
                 mt940("NL20INGB0001234567EUR",
                       line61(5) + cut(kIngBicText, 61, 65))});

  // Two fields of three lines cut at 61 characters after the tag, every
  // line: their lines after the first share that length, none longer, so
  // they are not at SWIFT's 65 (as ABN AMRO's after a first line of 61).
  out.push_back({"mt940 widths: two fields cut at 61 after the tag, every line", "", "ing.sta",
                 mt940("NL20INGB0001234567EUR", line61(5) + cut(kCutAt61Texts[0], 61, 61) + line61(6) +
                                                    cut(kCutAt61Texts[1], 61, 61))});

  // A field that repeats counts as often as it stands: two statements of
  // one ING export, each with the same field cut at 61 characters and the
  // tag, beside two statements with different fields cut the same way.
  const auto ing_envelopes = [](const std::vector<std::string>& fields, std::size_t first = 61,
                                 const std::string& beside =
                                     "/EREF/NOTPROVIDED//CNTP/NL91ABNA0417164300/ABNANL2A/Jansen BV///REMI/USTD//Huur/") {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      out += "{1:F01INGBNL2AXXXX0000000000}{2:O9401200250305INGBNL2AXXXX00000000002503051200N}{4:\r\n:20:P2503" + n +
             "\r\n:25:NL20INGB0001234567EUR\r\n:28C:0000" + n + "\r\n:60F:C25030" + n + "EUR1000,00\r\n" + line61(1 + i) +
             ":86:" + beside + "\r\n" + line61(1 + i) + cut(fields[i], first, 65) + ":62F:C25030" + n +
             "EUR980,00\r\n-}\r\n";
    }
    return out;
  };
  const std::string rent = "/EREF/2025030100001000000//CNTP/NL50INGB0007654321/INGBNL2A/ING Testrekening/AMSTERDAM//REMI/USTD//Periodieke overboeking/";
  out.push_back({"mt940 repeats: the same field cut at 61 in two statements", "", "ing.sta", ing_envelopes({rent, rent})});
  out.push_back({"mt940 repeats: two fields cut at 61 in two statements", "", "ing.sta",
                 ing_envelopes({rent, "/EREF/2025030200002000000//CNTP/NL50INGB0007654321/INGBNL2A/ING Testrekening/"
                                      "AMSTERDAM//REMI/USTD//Spaaropdracht maart/"})});
  // The same field cut at 65 characters of text in two statements, beside
  // a field of one line (ING's structured layout, as its two-message
  // example writes it): every copy cut at another width is read whole.
  out.push_back({"mt940 repeats: the same field cut at 65 in two statements, beside one line", "", "ing.sta",
                 ing_envelopes({rent, rent}, 65, "/CNTP/NL91ABNA0417164300/ABNANL2A/Jansen BV///REMI/USTD//Huur/")});

  // A line end joins a code without a blank only where its subfield or
  // label says it is one: a BIC cut inside /BIC/, beside names after an
  // IBAN whose letters happen to have the shape of a BIC.
  out.push_back({"mt940 codes: a BIC cut inside /BIC/", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:/TRTP/SEPA OVERBOEKING/IBAN/NL91ABNA0417164300/BIC/ABNANL2\r\n"
                                         "A/NAME/PIETERS/REMI/NOTA 2026-01 HUUR/EREF/NOTPROVIDED\r\n")});
  out.push_back({"mt940 codes: names ending where a code could begin", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:NL91ABNA0417164300 PIETERS\r\nNOTA 2026-01 HUUR\r\n" + line61(6) +
                                 ":86:NL39RABO0300065264 JANSEN\r\nBV HUUR MAART\r\n" + line61(7) +
                                 ":86:NL39RABO0300065264 JANSEN\r\nEN ZN BESTELLING 12\r\n")});

  // Windows-1252 whose only high bytes happen to be valid UTF-8: a capital
  // before a curly quote, a no-break space or an accent, which is valid
  // UTF-8 (phonetic letters) and read as such; beside a Windows-1252 letter
  // they read as Windows-1252; the same letters written in UTF-8.
  out.push_back({"mt940 1252 as valid UTF-8: one pair", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:REN\xC9\x92S BLOEMEN\r\n")});
  out.push_back({"mt940 1252 as valid UTF-8: two pairs", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:REN\xC9\x92S BLOEMEN\r\n" + line61(6) + ":86:CAF\xC9\xA0NOORD\r\n")});
  out.push_back({"mt940 1252 as valid UTF-8: three pairs", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:REN\xC9\x92S BLOEMEN\r\n" + line61(6) + ":86:CAF\xC9\xA0NOORD\r\n" +
                                 line61(7) + ":86:JOS\xC9\xB4S TAPAS\r\n")});
  out.push_back({"mt940 1252: the three pairs beside a Windows-1252 letter", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:REN\xC9\x92S BLOEMEN\r\n" + line61(6) + ":86:CAF\xC9\xA0NOORD\r\n" +
                                 line61(7) + ":86:JOS\xC9\xB4S TAPAS caf\xE9\r\n")});
  out.push_back({"mt940 utf-8: the same letters", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:REN\u00c9\u2019S BLOEMEN\r\n" + line61(6) + ":86:CAF\u00c9\u00a0NOORD\r\n" +
                                 line61(7) + ":86:JOS\u00c9\u00b4S TAPAS caf\u00e9\r\n")});
  out.push_back({"csv 1252 as valid UTF-8: one pair", "?format=bunq", "bunq.csv",
                 kBunqHeader + "2025-03-05,REN\xC9\x92S BLOEMEN,2025-03-05,Bloemen,114164838,-5.00,95.00\r\n"});
  out.push_back({"csv 1252: the pair beside a Windows-1252 letter", "?format=bunq", "bunq.csv",
                 kBunqHeader + "2025-03-05,REN\xC9\x92S BLOEMEN,2025-03-05,Bloemen,114164838,-5.00,95.00\r\n"
                               "2025-03-06,Caf\xE9,2025-03-06,Bloemen,114164838,-5.00,90.00\r\n"});
  out.push_back({"csv utf-8: the same letter", "?format=bunq", "bunq.csv",
                 kBunqHeader + "2025-03-05,REN\u00c9\u2019S BLOEMEN,2025-03-05,Bloemen,114164838,-5.00,95.00\r\n"
                               "2025-03-06,Caf\u00e9,2025-03-06,Bloemen,114164838,-5.00,90.00\r\n"});
  // Valid UTF-8 whose Windows-1252 reading fits no word either ("\u00e2\u201a\u00ac"): it
  // stays UTF-8, never refused for its encoding.
  out.push_back({"mt940 utf-8: a phonetic pair beside a euro sign", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:Koffie \xE2\x82\xAC 5\r\n" + line61(6) + ":86:REN\xC9\x92S BLOEMEN\r\n")});

  // Blanks the sender wrote stay text where a cut falls beside or inside
  // them; the neighbour holds the same blanks away from a cut.
  const auto filled = [](const std::string& head, const std::string& tail, std::size_t length) {
    return "Factuur " + std::string("20250000000000000000000000000000000000").substr(0, length - 9 - head.size() - tail.size()) +
           " " + head + tail;
  };
  const auto with_long_texts = [&](const std::string& text, std::size_t width) {
    std::string lines = line61(5) + cut(text, width, width);
    for (std::size_t i = 0; i < long_texts().size(); ++i) lines += line61(static_cast<int>(6 + i)) + cut(long_texts()[i], width, width);
    return mt940(rabo, lines);
  };
  out.push_back({"mt940 blanks: blanks at a cut at 65", "", "afschrift.sta",
                 with_long_texts(filled("totalen van maart, ", "TOTAAL   ", 65) + "  168 STUKS GELEVERD", 65)});
  out.push_back({"mt940 blanks: the same blanks away from a cut", "", "afschrift.sta",
                 with_long_texts("Factuur 2025-051 totalen van maart, TOTAAL     168 STUKS GELEVERD", 65)});
  out.push_back({"mt940 blanks: a blank ending a line cut at 66", "", "afschrift.sta",
                 with_long_texts(filled("verbouwing van de keuken aan de Dorpsstraat ", "betaling ", 66) +
                                     "termijn vier volgt in april", 66)});

  // Knab ends its lines where it likes: an IBAN after "REK:" that a line
  // end cuts is one account, beside fields whose lines end at a word.
  out.push_back({"mt940 Knab: an IBAN across a line end", "", "knab.sta",
                 ":20:1\r\n:25:NL30KNAB0555123456\r\n:60F:C250301EUR0,00\r\n:61:250303D000000000019,95NTRFNONREF\r\n"
                 ":86:ABONNEMENT TELEFOON MAART 25\r\nREK: NL69INGB0123456789/NAAM: TELE2 BV\r\n"
                 ":61:250304D000000000045,00NTRFNONREF\r\n"
                 ":86:CONTRIBUTIE 2025 VOOR DE HOCKEYVERENIGING,\r\nREK: NL39RABO0300065264/NAAM: MHC DE SCHAAR JEUGDAFDELING\r\n"
                 ":61:250305D000000000112,40NTRFNONREF\r\n"
                 ":86:BESTELLING 2025-0312 KANTOORARTIKELEN EN PAPIER REK: NL46ABNA04\r\n99998748/NAAM: KANTOORSHOP NOORD BV "
                 "AMSTERDAM NOORD\r\n:62F:D250305EUR177,35\r\n"});
  // A label that ends its line: its value is on the next line (lines
  // narrower than any width, each ended by its sender).
  out.push_back({"mt940 Knab: a label ending its line", "", "knab.sta",
                 ":20:1\r\n:25:NL30KNAB0555123456\r\n:60F:C250301EUR0,00\r\n:61:250303D000000000019,95NTRFNONREF\r\n"
                 ":86:ABONNEMENT TELEFOON MAART 25 REK:\r\nNL69INGB0123456789/NAAM: TELE2 BV\r\n"
                 ":61:250304D000000000045,00NTRFNONREF\r\n"
                 ":86:CONTRIBUTIE, REK: NL39RABO0300065264/NAAM:\r\nMHC DE SCHAAR JEUGDAFDELING\r\n"
                 ":61:250305D000000000112,40NTRFNONREF\r\n"
                 ":86:BESTELLING 2025-0312 KANTOORARTIKELEN\r\nREK: NL46ABNA0499998748/NAAM: KANTOORSHOP BV\r\n"
                 ":62F:D250305EUR177,35\r\n"});
  // A first line cut at 65 right before "REK:": the label glued to the word
  // before it (NOORDREK:, NEREK:) is still the label; beside it "REK:"
  // after a line its sender ended.
  out.push_back({"mt940 Knab: a label glued to the word before by a cut", "", "knab.sta",
                 ":20:1\r\n:25:NL30KNAB0555123456\r\n:60F:C250301EUR0,00\r\n:61:250303D000000000019,95NTRFNONREF\r\n"
                 ":86:ABONNEMENT TELEFOON MAART 2025 ZAKELIJK, 06-12345678 EDE NOORD NE\r\n"
                 "REK: NL69INGB0123456789/NAAM: TELE2 BV\r\n"
                 ":61:250304D000000000045,00NTRFNONREF\r\n"
                 ":86:CONTRIBUTIE 2025 VOOR DE HOCKEYVERENIGING,\r\nREK: NL39RABO0300065264/NAAM: MHC DE SCHAAR\r\n"
                 ":61:250305D000000000112,40NTRFNONREF\r\n"
                 ":86:BESTELLING 2025-0312 KANTOORARTIKELEN EN PAPIER KANTOORSHOP NOORD\r\n"
                 "REK: NL46ABNA0499998748/NAAM: KANTOORSHOP NOORD BV\r\n:62F:D250305EUR177,35\r\n"});
  // One field cut at 65 beside one that was never cut: the one unwrapped
  // field says nothing of the other.
  out.push_back({"mt940 widths: one wrapped field beside an unwrapped one", "", "afschrift.sta",
                 mt940(rabo, line61(5) + ":86:" + long_texts()[1] + "\r\n" + line61(6) +
                                 cut(filled("verbouwing van de keuken en de badkamer, ", "Factu", 65) + "ur volgt", 65, 65))});

  // A record short of a field the file's other records fill.
  out.push_back({"refused: short record: bunq one field left out in the middle", "?format=bunq", "bunq.csv",
                 kBunqHeader + "2025-03-05,Koffie,2025-03-05,Koffiebar Noord,NL42RABO0114164838,-12.50,987.50\r\n"
                               "2025-03-06,Huur,2025-03-06,NL39RABO0300065264,-20.00,967.50\r\n"
                               "2025-03-07,Factuur 12,2025-03-07,Jansen,NL91ABNA0417164300,100.00,1067.50\r\n"});
  out.push_back({"refused: short record: ING cut inside its last amount", "?format=ing", "ing.csv",
                 kIngHeader + kIngRecord + "20250304;Jansen Installatie;NL20INGB0001234567;NL91ABNA0417164300;GT;Bij;125"});
  out.push_back({"csv bunq: the last column left out where the export leaves it empty", "?format=bunq", "bunq.csv",
                 kBunqHeader + "2025-03-05,Koffie,2025-03-05,Koffiebar Noord,114164838,-12.50,\r\n"
                               "2025-03-06,Huur,2025-03-06,Verhuur BV,300065264,-20.00\r\n"});

  // Files cut short.
  const std::string first = mt940(rabo, line61(5) + ":86:Koffie\r\n", "STMT1");
  out.push_back({"refused: cut short: mt940 before its closing balance", "", "afschrift.sta",
                 first + ":20:STMT2\r\n:25:" + rabo + "\r\n:28C:00002\r\n:60F:C250331EUR1000,00\r\n" + line61(7) +
                     ":86:Huur april\r\n"});
  out.push_back({"refused: cut short: mt940 after the reference of its last statement", "", "afschrift.sta",
                 first + ":20:STMT2\r\n"});
  out.push_back({"refused: no header: ING first record's date unreadable",
                 "?format=ing&account_iban=NL20INGB0001234567", "ing.csv",
                 "\"2025030\";\"Jansen Installatie\";\"NL20INGB0001234567\";\"NL91ABNA0417164300\";\"GT\";\"Bij\";"
                 "\"121,00\";\"Overschrijving\";\"Factuur 77\"\r\n" +
                     kIngRecord});
}

}  // namespace morvinta::bank_test
