// A statement is read as its sender wrote it, or refused naming its line,
// through the upload route: damaged UTF-8 and bytes that could be read
// either way are refused, Windows-1252 read where its bytes say so; blanks
// that pad a line are no text; a file's own widths say where its lines were
// cut, and a BIC cut by a line end is one word; a record short of fields
// the other records fill, and a statement without its closing balance, are
// refused, and nothing of a refused file is staged.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "bank_world_test.hpp"
#include "modules/bank/readers.hpp"
#include "modules/bank/staging.hpp"
#include "statement_files_readings_test.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {

struct Refusal {
  std::string file;
  std::size_t line;
  std::string says;  // a part of the reason
};

TEST(StatementReadings, FilesThatCouldBeReadASecondWayAreRefusedNamingTheirLine) {
  BankWorld w;
  const Refusal refusals[] = {
      {"refused: damaged utf-8: mt940 with a byte-order mark", 8, "Invalid UTF-8"},
      {"refused: damaged utf-8: mt940 \u00e9 in a word beside a bad byte", 8, "Invalid UTF-8"},
      {"refused: damaged utf-8: mt940 \u2019 beside a bad byte", 8, "Invalid UTF-8"},
      {"refused: damaged utf-8: mt940 \u00e9 cut across a line end", 8, "Invalid UTF-8"},
      {"refused: damaged utf-8: mt940 \u00e9 beside a stray byte", 8, "Invalid UTF-8"},
      {"refused: damaged utf-8: mt940 1252 \u00c3\u00a9", 6, "Invalid UTF-8"},
      {"refused: damaged utf-8: mt940 1252 \u00c3\u00ab", 6, "Invalid UTF-8"},
      {"refused: no windows-1252: mt940 a byte 0x81", 8, "no Windows-1252 character"},
      {"refused: no windows-1252: csv a byte 0x9D", 3, "no Windows-1252 character"},
      {"refused: damaged utf-8: csv \u20ac beside a bad byte", 3, "Invalid UTF-8"},
      {"refused: short record: bunq one field left out in the middle", 3, "6 fields"},
      {"refused: short record: ING cut inside its last amount", 3, "cut short"},
      {"refused: cut short: mt940 before its closing balance", 8, "closing balance"},
      {"refused: cut short: mt940 after the reference of its last statement", 8, "closing balance"},
      {"refused: no header: ING first record's date unreadable", 1, "invalid date"},
  };
  // Something is staged already: a refusal must leave it as it is.
  const auto& kept = statement_file("mt940 widths: text cut at 64");
  ASSERT_EQ(w.upload(kept.query, kept.filename, kept.content).status, 200);
  const std::string before = w.state();
  for (const auto& [name, line, says] : refusals) {
    const auto& file = statement_file(name);
    const auto r = w.upload(file.query, file.filename, file.content);
    EXPECT_EQ(r.status, 400) << name << ": " << r.body.substr(0, 300);
    std::string lower = r.body;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("line " + std::to_string(line)), std::string::npos) << name << ": " << r.body;
    EXPECT_NE(r.body.find(says), std::string::npos) << name << ": " << r.body;
    EXPECT_EQ(w.state(), before) << name;
  }
}

std::vector<std::string> descriptions(const Json& statements) {
  std::vector<std::string> out;
  for (const auto& s : statements) {
    for (const auto& e : s["entries"]) out.push_back(e["description"]);
  }
  return out;
}

Json read(BankWorld& w, const std::string& name) {
  const auto& file = statement_file(name);
  const auto r = w.upload(file.query, file.filename, file.content);
  EXPECT_EQ(r.status, 200) << name << ": " << r.body.substr(0, 400);
  if (r.status != 200) return Json::array();
  return Json::parse(r.body)["statements"];
}

TEST(StatementReadings, EachFileIsReadAsItsSenderWroteIt) {
  BankWorld w;
  const std::vector<std::string> cut_texts = long_texts();
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      // Three pairs that UTF-8 would read as a phonetic letter.
      {"mt940 1252: REN\u00c9\u2019S three times", {"Koffie", "REN\u00c9\u2019S REN\u00c9\u2019S REN\u00c9\u2019S caf\u00e9"}},
      {"mt940 padding: older Rabobank lines padded to 64",
       {"Storno ONTERECHTE AFSCHRIJVING", "Huur maart Bedrijfsruimte Dorpsstraat 12"}},
      {"mt940 widths: text cut at 64", cut_texts},
      {"mt940 widths: text cut at 70", cut_texts},
      {"mt940 widths: text cut at 80", cut_texts},
      {"mt940 widths: one unwrapped field beside wrapped ones", cut_texts},
      {"csv bunq: the last column left out where the export leaves it empty", {"Koffie", "Huur"}},
      // A field that repeats counts each time it stands, beside two that differ.
      {"mt940 repeats: the same field cut at 61 in two statements",
       {"Huur", "Periodieke overboeking", "Huur", "Periodieke overboeking"}},
      {"mt940 repeats: two fields cut at 61 in two statements",
       {"Huur", "Periodieke overboeking", "Huur", "Spaaropdracht maart"}},
      // Words after an IBAN that have a BIC's shape keep their blank.
      {"mt940 codes: names ending where a code could begin",
       {"NL91ABNA0417164300 PIETERS NOTA 2026-01 HUUR", "NL39RABO0300065264 JANSEN BV HUUR MAART",
        "NL39RABO0300065264 JANSEN EN ZN BESTELLING 12"}},
      {"mt940 codes: a BIC cut inside /BIC/", {"NOTA 2026-01 HUUR"}},
      // Cut at 61 after the tag, every line: read whole.
      {"mt940 widths: two fields cut at 61 after the tag, every line",
       {"Factuur 7973 Sorensen Bjork Jansen Keizer Accountants a a Kinderopvang",
        "Factuur 7955 Dorpsstraat Jansen EUR 90,50 en nog meer tekst"}},
      // Windows-1252 whose every byte pair forms UTF-8 is valid UTF-8 and
      // read as such (one, two and three pairs); beside a Windows-1252
      // letter the same pairs read as Windows-1252; the same letters in
      // UTF-8.
      {"mt940 1252 as valid UTF-8: one pair", {"REN\u0252S BLOEMEN"}},
      {"mt940 1252 as valid UTF-8: two pairs", {"REN\u0252S BLOEMEN", "CAF\u0260NOORD"}},
      {"mt940 1252 as valid UTF-8: three pairs", {"REN\u0252S BLOEMEN", "CAF\u0260NOORD", "JOS\u0274S TAPAS"}},
      {"mt940 1252: the three pairs beside a Windows-1252 letter",
       {"REN\u00c9\u2019S BLOEMEN", "CAF\u00c9\u00a0NOORD", "JOS\u00c9\u00b4S TAPAS caf\u00e9"}},
      {"mt940 utf-8: the same letters",
       {"REN\u00c9\u2019S BLOEMEN", "CAF\u00c9\u00a0NOORD", "JOS\u00c9\u00b4S TAPAS caf\u00e9"}},
      {"csv 1252 as valid UTF-8: one pair", {"REN\u0252S BLOEMEN"}},
      {"csv 1252: the pair beside a Windows-1252 letter", {"REN\u00c9\u2019S BLOEMEN", "Caf\u00e9"}},
      {"csv utf-8: the same letter", {"REN\u00c9\u2019S BLOEMEN", "Caf\u00e9"}},
      // Valid UTF-8 whose Windows-1252 reading gives no words either.
      {"mt940 utf-8: a phonetic pair beside a euro sign", {"Koffie \u20ac 5", "REN\u0252S BLOEMEN"}},
      // Blanks the sender wrote, at a cut and away from one.
      {"mt940 blanks: blanks at a cut at 65",
       {"Factuur 2025000000000000000000000000 totalen van maart, TOTAAL     168 STUKS GELEVERD", cut_texts[0],
        cut_texts[1], cut_texts[2]}},
      {"mt940 blanks: the same blanks away from a cut",
       {"Factuur 2025-051 totalen van maart, TOTAAL     168 STUKS GELEVERD", cut_texts[0], cut_texts[1], cut_texts[2]}},
      {"mt940 blanks: a blank ending a line cut at 66",
       {"Factuur 2025 verbouwing van de keuken aan de Dorpsstraat betaling termijn vier volgt in april", cut_texts[0],
        cut_texts[1], cut_texts[2]}},
      // A field cut at 65 beside one never cut, and beside two cut ones.
      {"mt940 widths: one wrapped field beside an unwrapped one",
       {cut_texts[1], "Factuur 2025000000 verbouwing van de keuken en de badkamer, Factuur volgt"}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(descriptions(read(w, name)), expected) << name;

  // Who the lines name: a counterparty read whole across a line end, and
  // its neighbours that must not change.
  struct Party {
    std::string file;
    std::size_t statement, entry;
    std::optional<std::string> iban, bic, name;
  };
  const Party parties[] = {
      {"mt940 repeats: the same field cut at 61 in two statements", 1, 1, "NL50INGB0007654321", "INGBNL2A", "ING Testrekening"},
      {"mt940 repeats: two fields cut at 61 in two statements", 1, 1, "NL50INGB0007654321", "INGBNL2A", "ING Testrekening"},
      {"mt940 repeats: the same field cut at 65 in two statements, beside one line", 1, 1, "NL50INGB0007654321",
       "INGBNL2A", "ING Testrekening"},
      {"mt940 codes: a BIC cut inside /BIC/", 0, 0, "NL91ABNA0417164300", "ABNANL2A", "PIETERS"},
      {"mt940 codes: names ending where a code could begin", 0, 0, "NL91ABNA0417164300", std::nullopt, "PIETERS"},
      {"mt940 codes: names ending where a code could begin", 0, 1, "NL39RABO0300065264", std::nullopt, "JANSEN"},
      {"mt940 Knab: an IBAN across a line end", 0, 0, "NL69INGB0123456789", std::nullopt, "TELE2 BV"},
      {"mt940 Knab: an IBAN across a line end", 0, 1, "NL39RABO0300065264", std::nullopt, "MHC DE SCHAAR JEUGDAFDELING"},
      {"mt940 Knab: an IBAN across a line end", 0, 2, "NL46ABNA0499998748", std::nullopt,
       "KANTOORSHOP NOORD BV AMSTERDAM NOORD"},
      // "REK:" and "NAAM:" ending a line, beside "REK:" beginning one.
      {"mt940 Knab: a label ending its line", 0, 0, "NL69INGB0123456789", std::nullopt, "TELE2 BV"},
      {"mt940 Knab: a label ending its line", 0, 1, "NL39RABO0300065264", std::nullopt, "MHC DE SCHAAR JEUGDAFDELING"},
      {"mt940 Knab: a label ending its line", 0, 2, "NL46ABNA0499998748", std::nullopt, "KANTOORSHOP BV"},
      // "REK:" glued to the word before by a cut, beside "REK:" beginning a line.
      {"mt940 Knab: a label glued to the word before by a cut", 0, 0, "NL69INGB0123456789", std::nullopt, "TELE2 BV"},
      {"mt940 Knab: a label glued to the word before by a cut", 0, 1, "NL39RABO0300065264", std::nullopt, "MHC DE SCHAAR"},
      {"mt940 Knab: a label glued to the word before by a cut", 0, 2, "NL46ABNA0499998748", std::nullopt,
       "KANTOORSHOP NOORD BV"},
  };
  const auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  for (const auto& p : parties) {
    const Json statements = read(w, p.file);
    ASSERT_GT(statements.size(), p.statement) << p.file;
    ASSERT_GT(statements[p.statement]["entries"].size(), p.entry) << p.file;
    const Json& e = statements[p.statement]["entries"][p.entry];
    EXPECT_EQ(e["counterparty_iban"], text_or_null(p.iban)) << p.file << " " << p.entry;
    EXPECT_EQ(e["counterparty_bic"], text_or_null(p.bic)) << p.file << " " << p.entry;
    EXPECT_EQ(e["counterparty_name"], text_or_null(p.name)) << p.file << " " << p.entry;
  }
  const Json knab = read(w, "mt940 Knab: an IBAN across a line end");
  ASSERT_EQ(knab.size(), 1u);
  EXPECT_EQ(descriptions(knab), (std::vector<std::string>{"ABONNEMENT TELEFOON MAART 25",
                                                          "CONTRIBUTIE 2025 VOOR DE HOCKEYVERENIGING",
                                                          "BESTELLING 2025-0312 KANTOORARTIKELEN EN PAPIER"}));

  EXPECT_EQ(descriptions(read(w, "mt940 Knab: a label ending its line")),
            (std::vector<std::string>{"ABONNEMENT TELEFOON MAART 25", "CONTRIBUTIE", "BESTELLING 2025-0312 KANTOORARTIKELEN"}));

  EXPECT_EQ(descriptions(read(w, "mt940 Knab: a label glued to the word before by a cut")),
            (std::vector<std::string>{"ABONNEMENT TELEFOON MAART 2025 ZAKELIJK, 06-12345678 EDE NOORD NE",
                                      "CONTRIBUTIE 2025 VOOR DE HOCKEYVERENIGING",
                                      "BESTELLING 2025-0312 KANTOORARTIKELEN EN PAPIER KANTOORSHOP NOORD"}));

  const Json ing = read(w, "mt940 widths: ING business BIC cut at 61");
  ASSERT_EQ(ing.size(), 1u);
  ASSERT_EQ(ing[0]["entries"].size(), 1u);
  const Json& e = ing[0]["entries"][0];
  EXPECT_EQ(e["counterparty_bic"], "ABNANL2A");
  EXPECT_EQ(e["counterparty_iban"], "NL91ABNA0417164300");
  EXPECT_EQ(e["counterparty_name"], "Jansen Installatie BV");
  EXPECT_EQ(e["description"], "Factuur 12");
  EXPECT_EQ(e["reference"], "E2E-20250305-0000000012");
}

// A line the build before staged under the description it read then is
// known again, where the reader now reads the field otherwise: words it
// glued by their shape, blanks at a cut it dropped, a Knab account it left
// in two, a field it took for unwrapped.
TEST(StatementReadings, LinesTheBuildBeforeStagedAreNotStagedAgain) {
  BankWorld w;
  struct Before {
    std::string file;
    std::size_t entry;  // counted over the file's statements
    std::string description;
  };
  const Before before[] = {
      {"mt940 codes: names ending where a code could begin", 0, "NL91ABNA0417164300 PIETERSNOTA 2026-01 HUUR"},
      {"mt940 codes: names ending where a code could begin", 1, "NL39RABO0300065264 JANSENBV HUUR MAART"},
      {"mt940 codes: names ending where a code could begin", 2, "NL39RABO0300065264 JANSENEN ZN BESTELLING 12"},
      {"mt940 blanks: blanks at a cut at 65", 0,
       "Factuur 2025000000000000000000000000 totalen van maart, TOTAAL 168 STUKS GELEVERD"},
      {"mt940 Knab: an IBAN across a line end", 2, "BESTELLING 2025-0312 KANTOORARTIKELEN EN PAPIER REK: NL46ABNA04 99998748"},
      // A label ending its line was read as text, its value lost.
      {"mt940 Knab: a label ending its line", 0, "ABONNEMENT TELEFOON MAART 25 REK: NL69INGB0123456789"},
      {"mt940 Knab: a label ending its line", 1, "CONTRIBUTIE MHC DE SCHAAR JEUGDAFDELING"},
      // An account label glued to the word before was read as text.
      {"mt940 Knab: a label glued to the word before by a cut", 0,
       "ABONNEMENT TELEFOON MAART 2025 ZAKELIJK, 06-12345678 EDE NOORD NEREK: NL69INGB0123456789"},
      {"mt940 Knab: a label glued to the word before by a cut", 2,
       "BESTELLING 2025-0312 KANTOORARTIKELEN EN PAPIER KANTOORSHOP NOORDREK: NL46ABNA0499998748"},
      {"mt940 widths: one wrapped field beside an unwrapped one", 1,
       "Factuur 2025000000 verbouwing van de keuken en de badkamer, Factu ur volgt"},
      // Lines after the first cut at 61 were read as ended there.
      {"mt940 widths: two fields cut at 61 after the tag, every line", 0,
       "Factuur 7973 Sorensen B jork Jansen Keizer Accountants a a Kinderopvang"},
      {"mt940 widths: two fields cut at 61 after the tag, every line", 1,
       "Factuur 7955 Dorps straat Jansen EUR 90,50 en nog meer tekst"},
  };
  std::set<std::string> files;
  for (const auto& b : before) files.insert(b.file);
  for (const auto& name : files) {
    const auto& file = statement_file(name);
    const auto now = bank::parse_mt940_statement(file.content);
    std::size_t index = 0;
    for (const auto& statement : now.statements) {
      for (const auto& e : statement.entries) {
        std::string description = e.description;
        for (const auto& b : before) {
          if (b.file == name && b.entry == index) {
            EXPECT_NE(b.description, e.description) << name << " " << index;
            description = b.description;
          }
        }
        ++index;
        const auto j = bank::to_json(e);
        const std::string hash = bank::staging_dedup_hash("default", j["date"].get<std::string>(),
                                                          j["amount"].get<std::string>(), bank::side_name(e.credit_debit),
                                                          description, statement.account_iban, e.reference.value_or(""), 0);
        w.exec("INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
               "bank_account_iban, dedup_hash) VALUES ('default', '" + j["date"].get<std::string>() + "', '" +
               j["amount"].get<std::string>() + "', '" + bank::side_name(e.credit_debit) + "', 'x', '" +
               statement.account_iban + "', '" + hash + "')");
      }
    }
  }
  const std::int64_t staged = w.count("SELECT COUNT(*) FROM bank_staging_lines");
  for (const auto& name : files) {
    const auto& file = statement_file(name);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << name << ": " << r.body.substr(0, 300);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), staged) << name;
  }
}

// Text saved as UTF-16 names its letters itself: a phonetic letter in it
// stays one, as the same letter in UTF-8 does; the same bytes beside a
// Windows-1252 letter read as the Windows-1252 they are.
TEST(StatementReadings, Utf16KeepsTheLettersItNames) {
  const std::u16string text = u":20:X\r\n:25:NL02RABO0123456789\r\n:86:REN\u0252S\r\n";
  std::string bytes = "\xFF\xFE";
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  bank::PreparedStatement utf16;
  bank::prepare_statement_upload(bytes, std::nullopt, "a.sta", utf16);
  EXPECT_NE(utf16.text.find("REN\u0252S"), std::string_view::npos) << utf16.text;
  bank::PreparedStatement utf8;
  bank::prepare_statement_upload(":20:X\r\n:25:NL02RABO0123456789\r\n:86:REN\xC9\x92S\r\n", std::nullopt, "a.sta", utf8);
  EXPECT_NE(utf8.text.find("REN\u0252S"), std::string_view::npos) << utf8.text;
  bank::PreparedStatement pairs;
  bank::prepare_statement_upload(":20:X\r\n:25:NL02RABO0123456789\r\n:86:REN\xC9\x92S caf\xE9\r\n", std::nullopt, "a.sta",
                                 pairs);
  EXPECT_NE(pairs.text.find("REN\u00c9\u2019S caf\u00e9"), std::string_view::npos) << pairs.text;
}

}  // namespace
}  // namespace morvinta::bank_test
