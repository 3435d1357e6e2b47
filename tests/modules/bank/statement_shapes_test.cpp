// Statements read the same however the bank wrapped, joined or encoded
// them, through the upload route: each :86: field at the width its own
// lines show (one field decides nothing about a file, one long line does
// not unwrap it, ING's blank after a full line does not end it), exports
// joined with and without SWIFT envelopes all read, Windows-1252 read
// where its bytes hold a UTF-8 pair by chance; and CSV exports with their
// empty last fields written or left out, in Windows-1252, or without the
// header their profile expects.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"
#include "modules/bank/mt940_widths.hpp"
#include "modules/bank/readers.hpp"
#include "modules/bank/staging.hpp"
#include "statement_files_shapes_test.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {

struct ShapeLine {
  Json name;
  Json iban;
  Json bic;
  std::string description;
  Json reference;
};

Json statements_of(BankWorld& w, const std::string& file_name) {
  const auto& file = statement_file(file_name);
  const auto r = w.upload(file.query, file.filename, file.content);
  EXPECT_EQ(r.status, 200) << file_name << ": " << r.body.substr(0, 400);
  if (r.status != 200) return Json::array();
  return Json::parse(r.body)["statements"];
}

void expect_lines(const Json& entries, const std::vector<ShapeLine>& lines, const std::string& label) {
  ASSERT_EQ(entries.size(), lines.size()) << label;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& e = entries[i];
    const std::string at = label + " #" + std::to_string(i);
    EXPECT_EQ(e["counterparty_name"], lines[i].name) << at;
    EXPECT_EQ(e["counterparty_iban"], lines[i].iban) << at;
    EXPECT_EQ(e["counterparty_bic"], lines[i].bic) << at;
    EXPECT_EQ(e["description"], lines[i].description) << at;
    EXPECT_EQ(e["reference"], lines[i].reference) << at;
  }
}

const ShapeLine kIdeal{"NAAMXXX 1", "NL12ABNA0123456789", "ANDLNL20", "0050001234567890 1234567890 Bestelling 42",
                  "02-01-2014 12:00 0050001234567890"};
const ShapeLine kBouwbedrijf{"Bouwbedrijf Jansen", "NL39RABO0300065264", "RABONL2U", "Factuur 2025-44", nullptr};
const ShapeLine kBouwbedrijfLong{"Bouwbedrijf Jansen", "NL39RABO0300065264", "RABONL2U",
                            "Factuur 2025-44 termijn 3 van 4, aanneemsom verbouwing Dorpsstraat 12 te Utrecht", nullptr};
const std::vector<ShapeLine> kRabobank = {
    {"Stichting Kinderopvang De Boomhut", "NL39RABO0300065264", "RABONL2U", "Maandbijdrage maart KINDEROPVANG",
     "20250301-0001"},
    {"Certified Accountants BV", "NL12RABO0123456789", "RABONL2U", "Factuur ce-2025-0312 certified accounts",
     "861835-574631143"},
    {"Energie Noord BV", "NL44RABO0111111111", "RABONL2U", "INCASSO termijn maart", "20250303-7777"},
    {"Drukkerij Veldhoven BV", "NL55RABO0222222222", "RABONL2U",
     "Drukwerk folders en visitekaartjes voor deze beurs van april", "20250304-042"},
};
const std::vector<ShapeLine> kIngBlanks = {
    {"Jansen Installatie BV", "NL91ABNA0417164300", "ABNANL2A", "Factuur F-2025-12 en F-2025-13",
     "E2E-20250305-000000000000000000012"},
    {"Bakkerij Zon De Bol", "NL12RABO0123456789", "RABONL2U", "Brood en banket", nullptr},
};
const std::vector<ShapeLine> kIngUnwrapped = {
    {"Jansen Installatie BV", "NL91ABNA0417164300", "ABNANL2A", "Factuur F-2025-31 maart", "00000000031"},
    {"De Bol BV", "NL12RABO0123456789", "RABONL2U", "Brood en banket week 10", "00000000032"},
};

const std::string kVolksbankText =
    "Factuur 2025-017 termijn maart en april voor de verbouwing van de keuken aan de Dorpsstraat 12 te Utrecht";

// One field in a file: its own lines decide, else its bank (ABN AMRO
// counts the tag, Rabobank does not).
TEST(StatementShapes, OneFieldIsReadAtTheWidthItsOwnLinesShow) {
  const std::pair<std::string, ShapeLine> cases[] = {
      {"ABN AMRO iDEAL, one field", kIdeal},
      {"iDEAL field, bank unknown", kIdeal},
      {"ABN AMRO name cut, two lines", kBouwbedrijf},
      {"name cut, three lines, bank unknown", kBouwbedrijfLong},
      {"ING business, one field",
       {kBouwbedrijfLong.name, kBouwbedrijfLong.iban, kBouwbedrijfLong.bic, kBouwbedrijfLong.description,
        "00000000021"}},
      {"Rabobank line of 61 ending at a word, one field",
       {"Jansen BV", nullptr, nullptr, "Bonen en Koffie Huis maart", "20250305-441"}},
  };
  BankWorld w;
  for (const auto& [name, line] : cases) {
    const auto statements = statements_of(w, "mt940 shape: " + name);
    ASSERT_EQ(statements.size(), 1u) << name;
    expect_lines(statements[0]["entries"], {line}, name);
  }
}

// Many fields: a continuation line of 68 does not unwrap Rabobank's
// export, ING's blank after a full line does not end it, lines never cut
// stay uncut; and exports of other widths joined in one file each keep
// their own.
TEST(StatementShapes, EachExportKeepsItsOwnWidths) {
  const std::pair<std::string, std::vector<std::vector<ShapeLine>>> cases[] = {
      {"Rabobank SEPA with a line of 68", {kRabobank}},
      {"ING with a blank after every line", {kIngBlanks}},
      {"ING unwrapped", {kIngUnwrapped}},
      {"ASN pieces of 65",
       {{{"J. Jansen", "NL91ABNA0417164300", nullptr, "NL91ABNA0417164300 J. Jansen " + kVolksbankText, nullptr}}}},
      {"SNS pieces of 65",
       {{{"Bakkerij de Bol", "NL91ABNA0417164300", nullptr, "NL91ABNA0417164300 Bakkerij de Bol " + kVolksbankText,
          nullptr}}}},
      {"joined: ABN AMRO counting the tag and Rabobank", {{kBouwbedrijf}, kRabobank}},
      {"joined: ING unwrapped and ING with blanks", {kIngUnwrapped, kIngBlanks}},
  };
  BankWorld w;
  for (const auto& [name, statements] : cases) {
    const auto read = statements_of(w, "mt940 shape: " + name);
    ASSERT_EQ(read.size(), statements.size()) << name;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      expect_lines(read[i]["entries"], statements[i], name + " statement " + std::to_string(i));
    }
  }
}

// A message in SWIFT envelopes and a plain statement in one file, either
// order, nothing between (also after an envelope never closed): every
// statement is read and staged.
TEST(StatementShapes, EnvelopesAndPlainStatementsJoinedAreAllRead) {
  const std::vector<ShapeLine> envelope = {
      {"Jansen BV", "NL91ABNA0417164300", "ABNANL2A", "Factuur 41", "00000000041"},
      {nullptr, nullptr, nullptr, "Rente maart", "00000000042"},
  };
  const std::vector<ShapeLine> plain = {
      {"Energie Noord BV", "NL44RABO0111111111", "RABONL2U", "Termijn maart", "R-7"},
      {nullptr, nullptr, nullptr, "Huur maart", nullptr},
  };
  const std::pair<std::string, bool> cases[] = {
      {"envelope, then a plain statement", true},
      {"envelope, then a plain statement on its line", true},
      {"plain statement, then an envelope", false},
      {"envelope not closed, then a plain statement", true},
  };
  for (const auto& [name, envelope_first] : cases) {
    BankWorld w;
    const auto statements = statements_of(w, "mt940 shape: " + name);
    ASSERT_EQ(statements.size(), 2u) << name;
    const std::size_t e = envelope_first ? 0 : 1;
    EXPECT_EQ(statements[e]["account_iban"], "NL20INGB0001234567") << name;
    EXPECT_EQ(statements[1 - e]["account_iban"], "NL02RABO0123456789") << name;
    expect_lines(statements[e]["entries"], envelope, name + ", envelope");
    expect_lines(statements[1 - e]["entries"], plain, name + ", plain");
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 4) << name;
  }
}

// Windows-1252 whose bytes hold a valid UTF-8 pair by chance (a capital
// letter before a no-break space, a curly quote, a dash) is read as
// Windows-1252: 0x80-0x9F are its letters, not Latin-1's controls.
TEST(StatementShapes, Windows1252WithAUtf8PairByChanceIsRead) {
  BankWorld w;
  for (const auto& t : windows_1252_texts()) {
    const auto statements = statements_of(w, "mt940 1252: " + t.name);
    ASSERT_EQ(statements.size(), 1u) << t.name;
    EXPECT_EQ(statements[0]["entries"][0]["description"], t.text) << t.name;
  }
  // One UTF-8 letter inside a word beside a bad byte: UTF-8 that lost a
  // byte, refused naming the bad byte's line rather than read as
  // "Belgi\u00c3\u00ab".
  for (const auto& [name, line] : {std::pair{"refused: mt940: one UTF-8 letter beside a bad byte", 7},
                                   std::pair{"refused: csv: one UTF-8 letter beside a bad byte", 3}}) {
    const auto& file = statement_file(name);
    const auto r = w.upload(file.query, file.filename, file.content);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_NE(r.body.find("Invalid UTF-8: invalid utf-8 sequence in the uploaded file on line " + std::to_string(line)),
              std::string::npos)
        << name << ": " << r.body;
  }
}

// Every CSV profile: trailing empty fields count as empty on either side
// (a header ending in its delimiter, a record leaving out its empty last
// field), Windows-1252 is read, and a file without the header its profile
// expects loses no line.
TEST(StatementShapes, CsvExportsAsBanksAndSpreadsheetsSaveThem) {
  BankWorld w;
  std::size_t files = 0;
  for (const auto& file : statement_files()) {
    if (!file.name.starts_with("csv shape: ")) continue;
    ++files;
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << file.name << ": " << r.body.substr(0, 400);
    const auto j = Json::parse(r.body);
    ASSERT_EQ(j["statements"].size(), 1u) << file.name;
    const auto& entries = j["statements"][0]["entries"];
    ASSERT_EQ(entries.size(), 2u) << file.name;
    EXPECT_EQ(entries[0]["amount"], "12.50") << file.name;
    EXPECT_EQ(entries[0]["credit_debit"], "Debit") << file.name;
    EXPECT_EQ(entries[0]["description"], "Koffie maart") << file.name;
    EXPECT_EQ(entries[1]["amount"], "1250.00") << file.name;
    EXPECT_EQ(entries[1]["credit_debit"], "Credit") << file.name;
    const bool windows_1252 = file.name.ends_with(" in Windows-1252");
    const bool no_name = entries[0]["counterparty_name"].is_null() && windows_1252;
    EXPECT_EQ(entries[1]["description"], no_name ? "Factuur M\u00fcller" : "Factuur F-2025-1") << file.name;
    if (windows_1252 && !no_name) {
      EXPECT_EQ(entries[0]["counterparty_name"], "Caf\u00e9 M\u00fcller") << file.name;
    }
  }
  EXPECT_EQ(files, 10u + 6u * 3u);  // six profiles with a header
}

}  // namespace
}  // namespace morvinta::bank_test

namespace morvinta::bank_test {
namespace {

// A line the earlier build staged (reading each file at one width from a
// count of its lines) is known again by the identity it gave it: an
// upload after the upgrade stages nothing twice.
// The lines the earlier readings staged (the width of a whole file from a
// count of its lines; 61 or 65 characters decided per field) are known
// again, whatever the reader now makes of their fields.
bool read_otherwise_by_width(const std::string& name) {
  return name.starts_with("mt940 shape: ") || name.starts_with("mt940 padding: ") || name.starts_with("mt940 widths: ");
}

TEST(StatementShapes, LinesTheEarlierReadingStagedAreNotStagedAgain) {
  for (const auto rule : {bank::Mt940Widths::Rule::PerFileByCount, bank::Mt940Widths::Rule::PerFieldAt61Or65}) {
    BankWorld w;
    std::int64_t staged = 0;
    std::size_t differing = 0;
    for (const auto& file : statement_files()) {
      if (!read_otherwise_by_width(file.name)) continue;
      const auto now = bank::parse_mt940_statement(file.content);
      const auto before = bank::parse_mt940_statement(file.content, bank::Mt940Widths{rule, false});
      ASSERT_EQ(before.statements.size(), now.statements.size()) << file.name;
      for (std::size_t s = 0; s < before.statements.size(); ++s) {
        const auto& statement = before.statements[s];
        for (std::size_t i = 0; i < statement.entries.size(); ++i) {
          const auto& e = statement.entries[i];
          const auto& n = now.statements[s].entries.at(i);
          if (e.description != n.description || e.reference != n.reference) ++differing;
          const auto j = bank::to_json(e);
          // (The files share statements: each is staged once.)
          w.stage_as_read(j["date"].get<std::string>(), j["amount"].get<std::string>(), bank::side_name(e.credit_debit),
                          e.description, statement.account_iban, e.reference.value_or(""));
        }
      }
    }
    staged = w.count("SELECT COUNT(*) FROM bank_staging_lines");
    EXPECT_GT(differing, 5u) << static_cast<int>(rule);  // the readings differ where this matters
    for (const auto& file : statement_files()) {
      if (!read_otherwise_by_width(file.name)) continue;
      const auto r = w.upload(file.query, file.filename, file.content);
      ASSERT_EQ(r.status, 200) << file.name << ": " << r.body.substr(0, 300);
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), staged) << file.name << " " << static_cast<int>(rule);
    }
  }
}

}  // namespace
}  // namespace morvinta::bank_test
