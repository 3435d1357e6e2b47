// Names in every script read as written, in UTF-8 with and without a
// byte-order mark, beside the same Latin-1 name in Windows-1252; a first
// line its sender ended short stays a word break however often it recurs,
// and lines it ended stay breaks where a later line passes the width they
// would show, beside a line at the file's width; ING's fields cut at 64 or 66 alone
// and beside others; an IBAN cut by the first line; Knab's labels cut by a
// line end. Through the upload route, and a file staged under the reading
// of the build before is not staged again.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"
#include "modules/bank/staging.hpp"
#include "statement_files_readings_test.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {

struct Expected {
  std::string file;
  std::size_t entry;
  std::optional<std::string> name, iban;
  std::string description;
};

// A file of the table, or of those outside it.
StatementFile file_named(const std::string& name) {
  static const std::vector<StatementFile> outside = own_width_files();
  for (const auto& f : outside) {
    if (f.name == name) return f;
  }
  return statement_file(name);
}

Json entry_of(BankWorld& w, const std::string& file, std::size_t entry) {
  const StatementFile f = file_named(file);
  const auto r = w.upload(f.query, f.filename, f.content);
  EXPECT_EQ(r.status, 200) << file << ": " << r.body.substr(0, 300);
  if (r.status != 200) return Json::object();
  std::size_t seen = 0;
  const Json read = Json::parse(r.body);
  for (const auto& s : read["statements"]) {
    for (const auto& e : s["entries"]) {
      if (seen++ == entry) return e;
    }
  }
  ADD_FAILURE() << file << ": no entry " << entry;
  return Json::object();
}

void expect_reads(BankWorld& w, const std::vector<Expected>& cases) {
  const auto text = [](const Json& v) { return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt; };
  for (const auto& c : cases) {
    const Json e = entry_of(w, c.file, c.entry);
    if (e.empty()) continue;
    EXPECT_EQ(text(e["counterparty_name"]), c.name) << c.file << " " << c.entry;
    EXPECT_EQ(text(e["counterparty_iban"]), c.iban) << c.file << " " << c.entry;
    EXPECT_EQ(e["description"], c.description) << c.file << " " << c.entry;
  }
}

TEST(StatementNames, NamesInEveryScriptReadAsWritten) {
  BankWorld w;
  std::vector<Expected> cases;
  for (std::size_t i = 0; i < script_names().size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string& name = script_names()[i];
    cases.push_back({"mt940 names: script name " + n + " in UTF-8", 0, name, std::nullopt, "Factuur 12 Caf\u00e9"});
    cases.push_back({"mt940 names: script name " + n + " with a byte-order mark", 0, name, std::nullopt, "Factuur 12 Caf\u00e9"});
    cases.push_back({"csv names: script name " + n + " in UTF-8", 0, name, "NL91ABNA0417164300", "Lunch Caf\u00e9"});
  }
  // The neighbours: one Latin-1 name in UTF-8 and in Windows-1252.
  cases.push_back({"mt940 names: a Latin-1 name in UTF-8", 0, "Zo\u00eb M\u00fcller", std::nullopt, "Factuur 12"});
  cases.push_back({"mt940 names: a Latin-1 name in Windows-1252", 0, "Zo\u00eb M\u00fcller", std::nullopt, "Factuur 12"});
  cases.push_back({"csv names: a Latin-1 name in Windows-1252", 0, "Zo\u00eb M\u00fcller", "NL91ABNA0417164300",
                   "Lunch Caf\u00e9"});
  // Windows-1252 whose pairs happen to form UTF-8: beside another
  // Windows-1252 line it reads as written; alone in its file its bytes are
  // valid UTF-8 and read as such (the reading as Windows-1252 cannot be
  // had without misreading sound UTF-8). And the same letters in UTF-8.
  const std::pair<const char*, const char*> written[] = {
      {"MEN\xDC\x92S KAART", "MEN\u00dc\u2019S KAART"},
      {"D\xD6\x96 12 STUKS", "D\u00d6\u2013 12 STUKS"},
      {"BUIS \xD8\xA0" "40 MM", "BUIS \u00d8\u00a040 MM"},
      {"caf\xE9\xA0\x80 12,50", "caf\u00e9\u00a0\u20ac 12,50"},
      {"Koffie \xE0\xA0\x80 3,50", "Koffie \u00e0\u00a0\u20ac 3,50"},
  };
  for (std::size_t i = 0; i < std::size(written); ++i) {
    const std::string entry = ":61:250305D10,00NTRFNONREF\r\n:86:" + std::string(written[i].first) + "\r\n";
    const std::string head = ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n";
    const auto beside = w.upload("", "afschrift.sta", head + entry + ":61:250306D10,00NTRFNONREF\r\n:86:Caf\xE9\r\n" +
                                                          ":62F:C250331EUR980,00\r\n");
    ASSERT_EQ(beside.status, 200) << written[i].second << ": " << beside.body.substr(0, 300);
    EXPECT_EQ(Json::parse(beside.body)["statements"][0]["entries"][0]["description"], written[i].second);
    EXPECT_EQ(Json::parse(beside.body)["statements"][0]["entries"][1]["description"], "Caf\u00e9");
    const auto alone = w.upload("", "afschrift.sta", head + entry + ":62F:C250331EUR990,00\r\n");
    ASSERT_EQ(alone.status, 200) << written[i].second << ": " << alone.body.substr(0, 300);
    EXPECT_EQ(Json::parse(alone.body)["statements"][0]["entries"][0]["description"], written[i].first);
    cases.push_back({"mt940 names: letters in UTF-8 " + std::to_string(i + 1), 0, std::nullopt, std::nullopt,
                     written[i].second});
  }
  // A declaration of Windows-1252 decides over bytes that are valid UTF-8.
  cases.push_back({"camt: declared windows-1252, valid UTF-8 by chance", 0, std::nullopt, std::nullopt, "REN\u00c9\u2019S BAR"});
  cases.push_back({"camt: the same declared UTF-8", 0, std::nullopt, std::nullopt, "REN\u00c9\u2019S BAR"});
  expect_reads(w, cases);
}

TEST(StatementNames, ALineEndedShortIsAWordBreakHoweverOftenItRecurs) {
  BankWorld w;
  std::vector<Expected> cases;
  for (const std::size_t length : {50u, 55u, 60u}) {
    const std::string text = recurring_first_line(length) + " 00000001 Amsterdam pas 1234";
    for (const std::string padded : {"", ", padded"}) {
      const std::string file = "mt940 recurring: a first line of " + std::to_string(length) + " ended short" + padded;
      cases.push_back({file, 0, std::nullopt, std::nullopt, text});
      cases.push_back({file, 2, std::nullopt, std::nullopt, text});
      cases.push_back({file, 3, std::nullopt, std::nullopt, long_texts()[0]});
    }
  }
  // Alike but for their digits: each a word break, the fields cut at 65
  // beside them whole.
  for (int k = 0; k < 3; ++k) {
    cases.push_back({"mt940 recurring: first lines of one length, their digits differing", static_cast<std::size_t>(k),
                     std::nullopt, std::nullopt,
                     recurring_first_line(50) + " 402" + std::to_string(k) + " 00000001 Amsterdam pas 1234"});
  }
  cases.push_back({"mt940 recurring: first lines of one length, their digits differing", 3, std::nullopt, std::nullopt,
                   long_texts()[0]});
  cases.push_back({"mt940 recurring: first lines of one length, their digits differing", 4, std::nullopt, std::nullopt,
                   long_texts()[1]});
  // Two first lines ended short alike in length, under 50, nothing longer:
  // word breaks; beside them fields cut at 50 and the tag read whole.
  for (const std::size_t length : {46u, 49u}) {
    const std::string file = "mt940 ended short: two first lines of " + std::to_string(length) + ", nothing longer";
    cases.push_back({file, 0, std::nullopt, std::nullopt, first_line_ended_short(length, 0) + " Factuur 2025-17"});
    cases.push_back({file, 1, std::nullopt, std::nullopt, first_line_ended_short(length, 1) + " Lidnummer 4021"});
  }
  for (std::size_t k = 0; k < 3; ++k) {
    cases.push_back({"mt940 ended short: three fields cut at 50 and the tag, nothing longer", k, std::nullopt,
                     std::nullopt, long_texts()[k]});
  }
  for (std::size_t k = 0; k < 2; ++k) {
    cases.push_back({"mt940 ended short: two fields cut at 50 and the tag, nothing longer", k, std::nullopt,
                     std::nullopt, long_texts()[k]});
  }
  // Three lines ended by their sender, the third the longest: word breaks.
  for (const auto& [name, lines] : ended_three_lines()) {
    cases.push_back({"mt940 ended short: three lines, " + name + ", the third longer", 0, std::nullopt, std::nullopt,
                     lines[0] + " " + lines[1] + " " + lines[2]});
  }
  for (const auto& [name, later] : ended_later_lines()) {
    const std::string file = "mt940 ended short: a first line and a later line " + name;
    cases.push_back({file, 0, std::nullopt, std::nullopt,
                     "Betaling huur maart kantoor Dorpsstraat 12 Utrecht Noord Factuur 2025-17"});
    cases.push_back({file, 1, std::nullopt, std::nullopt, "Contributie 2025 " + later[0] + " " + later[1]});
  }
  // Whole in two daily statements: still a word break.
  for (std::size_t k = 0; k < 2; ++k) {
    cases.push_back({"mt940 recurring: a field ended short, whole in two statements", k, std::nullopt, std::nullopt,
                     recurring_first_line(55) + " 00000001 Amsterdam pas 1234"});
  }
  // The neighbour: a first line cut at the file's width recurs as a cut.
  cases.push_back({"mt940 recurring: a first line at the file's width", 0, std::nullopt, std::nullopt, long_texts()[2]});
  cases.push_back({"mt940 recurring: a first line at the file's width", 2, std::nullopt, std::nullopt, long_texts()[2]});
  cases.push_back({"mt940 recurring: a first line at the file's width", 3, std::nullopt, std::nullopt, long_texts()[0]});
  expect_reads(w, cases);
}

TEST(StatementNames, FieldsCutAtTheirOwnWidthReadWhole) {
  BankWorld w;
  const std::string termijn = "Factuur 2026-17 en 2026-18 betaling termijn januari";
  std::vector<Expected> cases = {
      {"mt940 ING cut at 66: alone", 0, "Cafe De Zon BV", std::nullopt, termijn},
      {"mt940 ING cut at 64: alone", 0, "Cafe De Zon BV", std::nullopt, termijn},
      {"mt940 ING cut at 66: beside others", 0, "Cafe De Zon BV", std::nullopt, termijn},
      {"mt940 ING cut at 66: beside others", 1, "Bakkerij Van Dam", std::nullopt,
       "Bestelling 2026-03 brood en banket voor de kantine"},
      {"mt940 blanks: a blank ending a line cut at 66", 0, std::nullopt, std::nullopt,
       "Factuur 2025 verbouwing van de keuken aan de Dorpsstraat betaling termijn vier volgt in april"},
  };
  const std::string lead = "Overboeking naar rekening van de heer J. de Vries te Amsterdam via de bank";
  for (std::size_t k = 1; k <= 5; ++k) {
    cases.push_back({"mt940 ING IBAN cut by the first line " + std::to_string(k), 0, std::nullopt, std::nullopt,
                     lead.substr(0, 61 - 3 * k - 1) + " NL91ABNA0417164300 betreft huur maart 2025"});
  }
  for (const char* place : {"after the label", "inside the label", "before the label"}) {
    cases.push_back({std::string("mt940 Knab: a label cut ") + place, 0, "KANTOORSHOP NOORD BV", "NL46ABNA0499998748",
                     "BESTELLING 2025-0312 KANTOORARTIKELEN EN PAPIER"});
  }
  expect_reads(w, cases);
}

// What the build before gave these lines, staged: uploaded again they are
// known by it and not staged a second time.
TEST(StatementNames, LinesStagedAsTheBuildBeforeReadThemAreNotStagedAgain) {
  struct Staged {
    std::string file, date, description, own;
  };
  const Staged staged[] = {
      {"mt940 ING cut at 66: alone", "2025-03-01", "Factuur 2026-17 en 2026-18 betalingtermijn januari",
       "NL20INGB0001234567"},
      {"mt940 ING cut at 64: alone", "2025-03-01", "Factuur 2026-17 en 2026-18 betal ing termijn januari",
       "NL20INGB0001234567"},
      {"mt940 recurring: a first line of 55 ended short", "2025-03-05",
       recurring_first_line(55) + "00000001 Amsterdam pas 1234", "NL02RABO0123456789"},
      {"mt940 ING IBAN cut by the first line 2", "2025-03-01",
       "Overboeking naar rekening van de heer J. de Vries te A NL91AB NA0417164300 betreft huur maart 2025",
       "NL20INGB0001234567"},
      {"mt940 Knab: a label cut after the label", "2025-03-05", "BESTELLING 2025-0312 KANTOORARTIKELEN EN PAPIER REK",
       "NL30KNAB0555123456"},
      // As the build before read first lines alike but for their digits:
      // cut at their length, glued; and a field cut at 65 beside them
      // split at 50.
      {"mt940 recurring: first lines of one length, their digits differing", "2025-03-05",
       recurring_first_line(50) + " 402000000001 Amsterdam pas 1234", "NL02RABO0123456789"},
      {"mt940 recurring: first lines of one length, their digits differing", "2025-03-09",
       long_texts()[1].substr(0, 65) + " " + long_texts()[1].substr(65), "NL02RABO0123456789"},
      // Three lines ended by their sender, as the build before glued them.
      {"mt940 ended short: three lines, the first two as long, the third longer", "2025-03-05",
       ended_three_lines()[0].second[0] + ended_three_lines()[0].second[1] + ended_three_lines()[0].second[2],
       "NL02RABO0123456789"},
  };
  BankWorld w;
  for (const auto& s : staged) {
    const std::string amount = s.own.starts_with("NL30KNAB") ? "112.40" : "10.00";
    const std::string hash = bank::staging_dedup_hash("default", s.date, amount, "Debit", s.description, s.own, "", 0);
    w.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
           "bank_account_iban, dedup_hash) VALUES ('default', '" + s.date + "', '" + amount + "', 'Debit', '" +
           s.description + "', '" + s.own + "', '" + hash + "')");
  }
  const auto before = w.count("SELECT COUNT(*) FROM bank_staging_lines");
  for (const auto& s : staged) {
    const Json e = entry_of(w, s.file, 0);
    EXPECT_NE(e["description"], s.description) << s.file;
  }
  // Of the recurring file's five lines the first was staged, and the
  // fifth, which the file alike but for its digits holds too (its fourth
  // it then adds); of that file the first, the fourth and the fifth.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), before + 3 + 2);
}

// A line staged with its line ends joined otherwise than this build joins
// them is known by its staged row (its text but for blanks, its day, side,
// amount and account, and its own identity, which holds its reference):
// not staged again. Beside it rows that differ in a letter, in the amount
// or in the account are other lines, staged as well.
TEST(StatementNames, ALineStagedWithItsLineEndsJoinedOtherwiseIsKnownByItsRow) {
  BankWorld w;
  const std::string file = "mt940 recurring: first lines of one length, their digits differing";
  const std::string own = "NL02RABO0123456789";
  const auto glued = [](int k) {
    return recurring_first_line(50) + " 402" + std::to_string(k) + "00000001 Amsterdam pas 1234";
  };
  struct Row {
    std::string date, amount, description, own;
  };
  const Row rows[] = {
      // Known again: blanks where no reading of this build or an earlier
      // one puts them.
      {"2025-03-05", "10.00", recurring_first_line(50) + " 402000000001 Amsterdampas 1234", own},
      {"2025-03-06", "10.00", glued(1).replace(0, 1, "Q"), own},                      // a letter otherwise
      {"2025-03-07", "11.00", glued(2), own},                                         // another amount
      {"2025-03-08", "10.00", long_texts()[0].substr(0, 64) + " " + long_texts()[0].substr(64),
       "NL91ABNA0417164300"},                                                         // another account
  };
  for (const auto& r : rows) {
    const std::string hash = bank::staging_dedup_hash("default", r.date, r.amount, "Debit", r.description, r.own, "", 0);
    w.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
           "bank_account_iban, dedup_hash) VALUES ('default', '" + r.date + "', '" + r.amount + "', 'Debit', '" +
           r.description + "', '" + r.own + "', '" + hash + "')");
  }
  const auto before = w.count("SELECT COUNT(*) FROM bank_staging_lines");
  EXPECT_EQ(entry_of(w, file, 0)["description"], recurring_first_line(50) + " 4020 00000001 Amsterdam pas 1234");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), before + 4);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE statement_date = '2025-03-05'"), 1);
}

}  // namespace
}  // namespace morvinta::bank_test
