// Every line of a statement file read as the bank wrote it: whatever ends
// its lines, whatever a quote left open or a byte-order mark inside it.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {

// Each profile's export reads the same two lines whichever line end it
// has; the second and third forms stage nothing new.
TEST(StatementLines, CrLfAndCrAloneEndALineInEveryProfile) {
  for (const auto& profile : line_end_profiles()) {
    BankWorld w;
    Json first;
    for (const auto& [end_name, end] : line_ends()) {
      const std::string label = profile + " " + end_name;
      const auto& file = statement_file("line ends: " + label);
      const auto before = w.count("SELECT COUNT(*) FROM bank_staging_lines");
      const auto r = w.upload(file.query, file.filename, file.content);
      ASSERT_EQ(r.status, 200) << label << ": " << r.body.substr(0, 300);
      const auto j = Json::parse(r.body);
      EXPECT_EQ(j["warnings"], Json::array()) << label;
      ASSERT_EQ(j["statements"].size(), 1u) << label;
      const auto& entries = j["statements"][0]["entries"];
      ASSERT_EQ(entries.size(), 2u) << label;
      EXPECT_EQ(entries[0]["amount"], "12.50") << label;
      EXPECT_EQ(entries[0]["credit_debit"], "Debit") << label;
      EXPECT_EQ(entries[0]["description"], "Koffie maart") << label;
      EXPECT_EQ(entries[1]["amount"], "1250.00") << label;
      EXPECT_EQ(entries[1]["credit_debit"], "Credit") << label;
      EXPECT_EQ(entries[1]["description"], "Factuur F-2025-1") << label;
      // (bunq's export names no account.)
      if (profile != "bunq") {
        EXPECT_EQ(entries[1]["counterparty_iban"], kR1Iban) << label;
      }
      if (first.is_null()) {
        first = entries;
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), before + 2) << label;
      } else {
        EXPECT_EQ(entries, first) << label;
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), before) << label;
      }
    }
  }
}

// A CSV export that yields no line says so, whatever the reason.
TEST(StatementLines, ACsvFileWithoutLinesSaysSo) {
  BankWorld w;
  for (const std::string& text : {std::string("datum,bedrag,omschrijving,naam,iban\n"), std::string("\n\n")}) {
    const auto r = w.upload("", "export.csv", text);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto j = Json::parse(r.body);
    EXPECT_EQ(j["statements"][0]["entries"], Json::array());
    ASSERT_EQ(j["warnings"].size(), 1u) << r.body;
    EXPECT_EQ(j["warnings"][0]["kind"], "no_lines");
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);
}

// A quote left open is refused naming its line, and nothing is staged; a
// quote closed on a later line holds the line break.
TEST(StatementLines, AQuoteLeftOpenIsRefusedNamingItsLine) {
  BankWorld w;
  for (const std::string name : {"to the end of the file", "up to a quote of the next line"}) {
    const auto& file = statement_file("refused: open quote: Triodos " + name);
    const auto r = w.upload(file.query, file.filename, file.content);
    EXPECT_EQ(r.status, 400) << name << ": " << r.body;
    EXPECT_EQ(Json::parse(r.body)["error"], "CSV parse error: quote not closed on line 2: \"Koffie maart") << name;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);
  const auto& file = statement_file("open quote: Triodos text over two lines");
  const auto r = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Json::parse(r.body)["statements"][0]["entries"][0]["description"], "Koffie maart\r\nen april");
}

// A record whose quote closes inside its field, or whose fields do not
// match its header's, is refused naming its line; nothing is staged.
TEST(StatementLines, ARecordThatDoesNotMatchItsHeaderIsRefusedNamingItsLine) {
  BankWorld w;
  const std::pair<std::string, std::string> cases[] = {
      {"ING by the next field", "CSV parse error: a quote on line 2 closes before the end of its field: \"Factuur 77;\""
                                "100,00\";\"\""},
      {"ING Mutatiesoort left open",
       "CSV parse error: a quote on line 2 closes before the end of its field: \"Overschrijving;\"Factuur F-2025-1\""},
      {"Triodos by the next field", "CSV parse error: a quote on line 2 closes before the end of its field: "
                                    "\"Koffiebar, Noord,\"NL42RABO0114164838\",B\u2026"},
      {"ING record of a field more", "CSV parse error: line 2 has 10 fields where its header has 9"},
  };
  for (const auto& [name, error] : cases) {
    const auto& file = statement_file("refused: quote closed: " + name);
    const auto r = w.upload(file.query, file.filename, file.content);
    EXPECT_EQ(r.status, 400) << name << ": " << r.body;
    EXPECT_EQ(Json::parse(r.body)["error"], error) << name;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);
}

// Exports joined after their own byte-order marks are a statement each,
// every line read and the balances of each adding up; a mark where no file
// begins is refused naming its line.
TEST(StatementLines, AByteOrderMarkInsideAFileBeginsAStatementOrIsRefused) {
  BankWorld w;
  const std::pair<std::string, std::string> joined[] = {
      {"ING MT940 exports", "NL20INGB0001234567"},
      {"ING MT940 exports without a line end between", "NL20INGB0001234567"},
      {"Rabobank MT940 exports", "NL02RABO0123456789"},
      {"Knab exports", "NL65KNAB0123456789"},
      {"SNS exports", ""},
  };
  for (const auto& [name, account] : joined) {
    const auto& file = statement_file("joined: " + name);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << name << ": " << r.body.substr(0, 300);
    const auto j = Json::parse(r.body);
    EXPECT_EQ(j["warnings"], Json::array()) << name;
    ASSERT_EQ(j["statements"].size(), 2u) << name;
    for (const std::size_t i : {0u, 1u}) {
      EXPECT_EQ(j["statements"][i]["account_iban"], account) << name << " " << i;
      ASSERT_EQ(j["statements"][i]["entries"].size(), 1u) << name << " " << i;
    }
    EXPECT_EQ(j["statements"][0]["entries"][0]["description"], "Koffie maart") << name;
    EXPECT_EQ(j["statements"][1]["entries"][0]["amount"], "1250.00") << name;
    EXPECT_EQ(j["statements"][1]["entries"][0]["counterparty_iban"], kR1Iban) << name;
  }
  const std::pair<std::string, std::string> refused[] = {
      {"a mark before :61:",
       "MT940 parse error: a byte-order mark inside the file on line 7, where no statement file begins: "
       ":61:250305D12,50NTRFNONREF"},
      {"a mark inside a CSV line",
       "CSV parse error: a byte-order mark inside line 1: 06-03-2025,,NL91ABNA0417164300,Jansen In\u2026"},
  };
  const auto staged = w.count("SELECT COUNT(*) FROM bank_staging_lines");
  for (const auto& [name, message] : refused) {
    const auto& file = statement_file("refused: joined: " + name);
    const auto r = w.upload(file.query, file.filename, file.content);
    EXPECT_EQ(r.status, 400) << name << ": " << r.body;
    EXPECT_EQ(Json::parse(r.body)["error"], message) << name;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), staged);
}

}  // namespace
}  // namespace morvinta::bank_test
