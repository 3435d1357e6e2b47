// A statement is read as its sender wrote it, or refused naming its line,
// through the upload route: damaged UTF-8 and bytes that could be read
// either way are refused, Windows-1252 read where its bytes say so; blanks
// that pad a line are no text; a file's own widths say where its lines were
// cut, and a BIC cut by a line end is one word; a record short of fields
// the other records fill, and a statement without its closing balance, are
// refused, and nothing of a refused file is staged.
#include <gtest/gtest.h>

#include <regex>

#include "bank_world_test.hpp"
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
      {"refused: unclear encoding: mt940 \u00e9 beside a stray byte", 8, "not clearly Windows-1252"},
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
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(descriptions(read(w, name)), expected) << name;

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

}  // namespace
}  // namespace morvinta::bank_test
