// Statement lines as particular banks write them, read whole: another
// bank's account holding the company's old number, Triodos text cut at
// fixed widths, ING's free form of 2012, SWIFT subfields that must leave no
// marks; and each format known by its content, also when saved as UTF-16.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"
#include "modules/bank/readers.hpp"
#include "modules/bank/staging.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {

struct Expect {
  Json name;
  Json iban;
  Json bic;
  std::string description;
};

void expect_line(const Json& e, const Expect& x, const std::string& label) {
  EXPECT_EQ(e["counterparty_name"], x.name) << label;
  EXPECT_EQ(e["counterparty_iban"], x.iban) << label;
  EXPECT_EQ(e["counterparty_bic"], x.bic) << label;
  EXPECT_EQ(e["description"], x.description) << label;
}

Json entries_of(BankWorld& w, const std::string& file_name) {
  const auto& file = statement_file(file_name);
  const auto r = w.upload(file.query, file.filename, file.content);
  EXPECT_EQ(r.status, 200) << file_name << ": " << r.body;
  if (r.status != 200) return Json::array();
  return Json::parse(r.body)["statements"][0]["entries"];
}

// An IBAN is the company's own only at the statement's bank: ABN AMRO's
// 123456789 is not NL73ANDL0123456789 (another bank) but is
// NL65ABNA0123456789; a Knab statement that does not name its bank keeps
// the ING account of the same digits. The staged line finds its relation.
TEST(StatementBankForms, AnotherBanksAccountWithTheOwnDigitsIsTheCounterparty) {
  BankWorld w;
  w.exec("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R7', 'Webwinkel Noord')");
  w.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('default', 'R7', "
         "'NL73ANDL0123456789')");
  for (const std::string name : {"ABN AMRO header", "ABN AMRO BIC before the account"}) {
    const auto entries = entries_of(w, "mt940 own number: " + name);
    ASSERT_EQ(entries.size(), 2u) << name;
    expect_line(entries[0], {"Webwinkel Noord", "NL73ANDL0123456789", "ANDLNL20", "Bestelling 42"}, name);
    EXPECT_EQ(entries[0]["matched_relation_id"], "R7") << name;
    expect_line(entries[1], {"Eigen BV", nullptr, nullptr, "Naar spaarrekening"}, name + ", own account");
  }
  EXPECT_EQ(w.text("SELECT group_concat(suggested_relation_id || ' ' || counterparty_iban, ',') FROM "
                   "bank_staging_lines WHERE amount = '17.50'"),
            "R7 NL73ANDL0123456789,R7 NL73ANDL0123456789");
  const auto knab = entries_of(w, "mt940 own number: Knab label");
  ASSERT_EQ(knab.size(), 1u);
  expect_line(knab[0], {"J. JANSEN", "NL65INGB0123456789", nullptr, "FACTUUR 2014-03"}, "Knab");
}

// A first :86: line holds 65 characters of text after its tag: filled, it
// runs on in the next line without a space; one of 61 that ends at a word
// is joined with one. The description the earlier reading gave the line
// is kept as a former one.
TEST(StatementBankForms, AFullFirstLineRunsOnAndAShorterOneEnds) {
  const std::pair<std::string, Expect> cases[] = {
      {"Rabobank name across the joint", {"Koffiebranderij Noorderland B.V.", nullptr, nullptr, "Bestelling 4411"}},
      {"Rabobank line of 61 ending at a word", {"Jansen BV", nullptr, nullptr, "Bonen en Koffie Huis maart"}},
      {"ING name across the joint", {"Koffie Testbedrijf", "NL91ABNA0417164300", "ABNANL2A", "Factuur 2025-17"}},
      {"ING IBAN across the joint", {"Koffie Testbedrijf", "NL50INGB0007654321", "INGBNL2A", "Factuur 2025-18"}},
  };
  BankWorld w;
  for (const auto& [name, expect] : cases) {
    const auto entries = entries_of(w, "mt940 width: " + name);
    ASSERT_EQ(entries.size(), 1u) << name;
    expect_line(entries[0], expect, name);
  }
  const auto file = bank::parse_mt940_statement(statement_file("mt940 width: Rabobank line of 61 ending at a word").content);
  EXPECT_EQ(file.statements.at(0).entries.at(0).former_descriptions,
            std::vector<std::string>{"Bonen en KoffieHuis maart"});
}

// Each file at the width its own lines show: the tag counted in a first
// line of 61 characters of text (ABN AMRO's SEPA export, ING's structured
// form), not counted (Rabobank), lines never cut (Triodos, ING's SEPA
// export); widths in characters, also of a Latin-1 file; a name that goes
// on in the line after a shorter one. Nothing of a field is lost.
TEST(StatementBankForms, EachFileIsReadAtTheWidthItsLinesShow) {
  struct Line {
    Expect expect;
    Json reference;
  };
  const std::pair<std::string, std::vector<Line>> cases[] = {
      {"ABN AMRO counting the tag",
       {{{"NAAMXXX 1", "NL12ABNA0123456789", "ANDLNL20", "0050001234567890 Bestelling 42"}, nullptr},
        {{"Jansen Installatie BV", "NL39RABO0300065264", "RABONL2U", "Factuur 2025-9"}, nullptr}}},
      {"ING counting the tag",
       {{{"Koffie Testbedrijf", "NL50INGB0007654321", "INGBNL2A", "Factuur 2025-19"}, "00000000003"},
        {{"Jansen BV", "NL91ABNA0417164300", "ABNANL2A", "Factuur 2025-20"}, "00000000004"}}},
      {"Triodos unwrapped",
       {{{"Jansen Installatie BV", "NL91ABNA0417164300", "ABNANL2A", "Factuur F-2025-1 maart en april"}, nullptr},
        {{"Bakkerij Bol", "NL12RABO0123456789", nullptr, "Brood en banket week 10"}, "123"}}},
      {"ING lines of 65 to 68",
       {{{"Bakkerij de Bol", "NL12RABO0123456789", "RABONL2U", "Brood"}, "00000000005"},
        {{"Janssen BV", "NL91ABNA0417164300", "ABNANL2A", "Factuur 2025-21"}, "00000000006"}}},
      {"a letter of two bytes ending a line of 64",
       {{{"Brasserie Caf\u00e9 Noord", nullptr, nullptr, "Lunch maart"}, "20250305-0000000000000000004411"}}},
      {"a letter of two bytes ending a line of 65",
       {{{"Brasserie Caf\u00e9s Noord", nullptr, nullptr, "Lunch april"}, "20250305-00000000000000000004412"}}},
      {"a Latin-1 letter ending a line of 64",
       {{{"Brasserie Caf\u00e9 Noord", nullptr, nullptr, "Lunch maart"}, "20250305-0000000000000000004411"}}},
      {"Rabobank name on two lines",
       {{{"Koffiebranderij Noorderland B.V.", nullptr, nullptr, "Bestelling 4412"}, "20250305-00000000000004413"}}},
      {"Rabobank end-to-end id across the joint",
       {{{"Jansen BV", nullptr, nullptr, "Factuur 2025-000000000000000000003"}, "EV999-2025-03"}}},
  };
  BankWorld w;
  for (const auto& [name, lines] : cases) {
    const auto entries = entries_of(w, "mt940 width: " + name);
    ASSERT_EQ(entries.size(), lines.size()) << name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      expect_line(entries[i], lines[i].expect, name + " #" + std::to_string(i));
      EXPECT_EQ(entries[i]["reference"], lines[i].reference) << name << " #" << i;
    }
  }
}

// An empty envelope after a message ends the file as any envelope does;
// a byte-order mark inside one, where no file begins, is refused.
TEST(StatementBankForms, AnEmptyEnvelopeEndsTheFile) {
  BankWorld w;
  for (const std::string name : {"an empty one after a message", "an empty one, the format found",
                                 "empty ones only after the header"}) {
    const auto& file = statement_file("mt940 envelope: " + name);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << name << ": " << r.body;
    const auto statements = Json::parse(r.body)["statements"];
    ASSERT_EQ(statements.size(), 1u) << name;
    ASSERT_EQ(statements[0]["entries"].size(), 1u) << name;
    EXPECT_EQ(statements[0]["entries"][0]["description"], "Factuur F-2025-1") << name;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 1);
  // The fuzzer's file, which the earlier reader never finished: its one
  // envelope is empty, all before it header, so it holds no statement.
  const auto& damaged = statement_file("refused: mt940 envelope: the last one opened at the end, damaged lines before");
  const auto answer = w.upload(damaged.query, damaged.filename, damaged.content);
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(Json::parse(answer.body)["error"],
            "MT940 parse error: the file holds no statement (no :25: account and no :61: line)");
  const auto& refused = statement_file("refused: mt940 envelope: a byte-order mark in an empty one");
  const auto r = w.upload(refused.query, refused.filename, refused.content);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(r.body.find("byte-order mark inside the file on line 10"), std::string::npos) << r.body;
}

// One letter of UTF-8 cut in two is named by its line; the file is not
// read as Windows-1252 for it, nor staged.
TEST(StatementBankForms, ALetterCutInTwoIsRefusedNamingItsLine) {
  BankWorld w;
  const auto& file = statement_file("refused: mt940: a letter cut in two");
  const auto r = w.upload(file.query, file.filename, file.content);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Json::parse(r.body)["error"],
            "Invalid UTF-8: invalid utf-8 sequence in the uploaded file on line 7: :86:Retour Belgi\uFFFD 41");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);
  const auto& csv = statement_file("refused: csv: a letter cut in two");
  const auto refused = w.upload(csv.query, csv.filename, csv.content);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(Json::parse(refused.body)["error"],
            "Invalid UTF-8: invalid utf-8 sequence in the uploaded file on line 3: 2025-03-02,-5.00,Belgi\uFFFD retour");
  // A file without a single UTF-8 letter is Latin-1, as before.
  const auto latin = w.upload("", "afschrift.sta", statement_file("mt940: a Latin-1 byte").content);
  ASSERT_EQ(latin.status, 200) << latin.body;
  EXPECT_NE(latin.body.find("caf\u00e9 De Zo\u00eb \u20ac 40"), std::string::npos) << latin.body;
}

TEST(StatementBankForms, BankTextsAreReadWhole) {
  struct Case {
    std::string file;
    Expect expect;
  };
  const Case cases[] = {
      // Triodos: subfields joined as written, the name split off where a word ends.
      {"mt940 triodos: text through every line",
       {"ALGEMENE TUSSENREKENING", "390999999", nullptr, "KOSTEN VAN 01-10-2010 TOT EN MET 31-12-2010"}},
      {"mt940 triodos: a word cut at the first line",
       {"TENAAMSTELLING", "390999998", nullptr, "TEGENREKENING 1111222233334444"}},
      {"mt940 triodos: a line beginning with its space",
       {"P. DE BOER", "555555555", nullptr, "CORRECTIE OP BOEKING VAN DE TRANSACTIE 2011"}},
      // ING 2012: the name after the IBAN and BIC; a label or the kind of payment is none.
      {"mt940 ING 2012: kind of payment before the IBAN line",
       {"J. Jansen", "NL69INGB0123456789", "INGBNL2A",
        "0123456789 Europese Incasso doorlopend NL69INGB0123456789 INGBNL2A J. Jansen Contributie 2012"}},
      {"mt940 ING 2012: kind of payment after :61:",
       {"J. Jansen", "NL69INGB0123456789", "INGBNL2A", "NL69INGB0123456789 INGBNL2A J. Jansen Contributie 2012"}},
      {"mt940 ING 2012: a label after the BIC",
       {nullptr, "NL46INGB0008765432", "INGBNL2A", "NL46INGB0008765432 INGBNL2A KN: 1234567890123456 Bestelling webwinkel"}},
      {"mt940 ING 2012: IBAN and BIC ending the first line",
       {"J. Jansen", "NL69INGB0123456789", "INGBNL2A",
        "0123456789 Europese Incasso doorlopend NL69INGB0123456789 INGBNL2A J. Jansen NL32ZZZ123456780000 "
        "Contributie 2012"}},
      // ASN and Knab: what stands where the layout puts the name is the
      // name, whatever it looks like.
      {"mt940 ASN: a name beginning with SEPA",
       {"SEPA Solutions BV", "NL91ABNA0417164300", nullptr, "NL91ABNA0417164300 SEPA Solutions BV Factuur 2025-1"}},
      {"mt940 ASN: a name beginning with ING iDEAL",
       {"ING iDEAL Webwinkel BV", "NL91ABNA0417164300", nullptr,
        "NL91ABNA0417164300 ING iDEAL Webwinkel BV Factuur 2025-1"}},
      {"mt940 ASN: a name beginning with Europese Incasso",
       {"Europese Incasso Stichting", "NL91ABNA0417164300", nullptr,
        "NL91ABNA0417164300 Europese Incasso Stichting Factuur 2025-1"}},
      {"mt940 ASN: a name holding a word ending in a colon",
       {"Kapper: De Schaar", "NL91ABNA0417164300", nullptr, "NL91ABNA0417164300 Kapper: De Schaar Factuur 2025-1"}},
      {"mt940 Knab: a name holding a colon", {"KAPPER: DE SCHAAR", "NL46ABNA0499998748", nullptr, "KNIPBEURT MAART"}},
      {"mt940 ING 2012: iDEAL without a name",
       {nullptr, "NL46INGB0008765432", nullptr,
        "NL46INGB0008765432 ING iDEAL KN: TMG TANGO TRANSACTIENR 0050001234567890"}},
      // SWIFT subfields: the account with its bank, an empty remittance, a
      // name that ends with its line, a batch without remittance.
      {"mt940 subfields: Rabobank account with its bank",
       {"Wehkamp BV", "NL54INGB0006752576", "INGBNL2A", "Bestelling 12345"}},
      {"mt940 subfields: Rabobank empty remittance", {"Wehkamp BV", nullptr, nullptr, "20140305-7788"}},
      {"mt940 subfields: Rabobank name ending its line", {"Wehkamp BV", nullptr, nullptr, "Retour 12345 04-03-2014 retour"}},
      {"mt940 subfields: ABN AMRO batch", {nullptr, nullptr, nullptr, "SEPA BATCH B2014030412345"}},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto entries = entries_of(w, c.file);
    ASSERT_EQ(entries.size(), 1u) << c.file;
    expect_line(entries[0], c.expect, c.file);
  }
}

// Lines staged while the reader split Triodos text mid-word or joined it
// without its spaces, or kept raw subfields as the description, are known
// again by that description: a file uploaded before and after is staged once.
TEST(StatementBankForms, LinesStagedUnderTheFormerTextAreNotStagedAgain) {
  struct Staged {
    std::string file;
    std::string date, amount, former_description, own, reference;
  };
  const Staged staged[] = {
      {"mt940 triodos: text through every line", "2010-12-31", "27.40", "ET 31-12-2010", "TRIODOSBANK/0390123456", ""},
      {"mt940 triodos: a line beginning with its space", "2010-12-31", "27.40",
       "CORRECTIE OP BOEKING VAN DETRANSACTIE 2011", "TRIODOSBANK/0390123456", ""},
      {"mt940 subfields: Rabobank empty remittance", "2014-03-04", "19.95",
       "/EREF/20140305-7788//BENM//NAME/Wehkamp BV/REMI/", "NL02RABO0123456789", "20140305-7788"},
      {"mt940 subfields: ABN AMRO batch", "2014-03-04", "250.00", "/TRTP/SEPA BATCH/PREF/B2014030412345/NRTX/3/",
       "417164300", ""},
      // Read with the tag counted in the full line's width, the cut
      // end-to-end id was no reference: the line was staged without one.
      {"mt940 width: Rabobank end-to-end id across the joint", "2025-03-05", "19.95",
       "Factuur 2025-000000000000000000003/ERE F/EV999-2025-03", "NL02RABO0123456789", ""},
      // The text the name's next line holds, once in no field.
      {"mt940 subfields: Rabobank name ending its line", "2014-03-04", "19.95", "Retour 12345", "NL02RABO0123456789",
       ""},
  };
  BankWorld w;
  for (const auto& s : staged) {
    const std::string hash =
        bank::staging_dedup_hash("default", s.date, s.amount, "Debit", s.former_description, s.own, s.reference, 0);
    w.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
           "bank_account_iban, dedup_hash) VALUES ('default', '" + s.date + "', '" + s.amount + "', 'Debit', '" +
           s.former_description + "', '" + s.own + "', '" + hash + "')");
  }
  for (const auto& s : staged) {
    const auto entries = entries_of(w, s.file);
    ASSERT_EQ(entries.size(), 1u) << s.file;
    EXPECT_NE(entries[0]["description"], s.former_description) << s.file;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 6);
}

// Each format by its content, whatever the file is called (an MT940 file
// named ".xml", a CAMT.053 document named ".sta"), and a statement saved as
// UTF-16, with a byte-order mark or without, read as the text it holds. The
// same line sent again in another form is staged once.
TEST(StatementFormats, EachFormatIsKnownByItsContent) {
  struct Case {
    std::string file;
    std::string format;
    std::string description;
    Json name;
  };
  const Case cases[] = {
      {"by content: MT940 named .xml", "Mt940", "Huur maart", nullptr},
      {"by content: CAMT named .sta", "Camt053", "Caf\u00e9 maart", nullptr},
      {"by content: CAMT in UTF-16 little-endian", "Camt053", "Caf\u00e9 maart", nullptr},
      {"by content: CAMT in UTF-16 big-endian", "Camt053", "Caf\u00e9 maart", nullptr},
      {"by content: CSV in UTF-16", "Csv", "Caf\u00e9 maart", "Zo\u00eb BV"},
      {"by content: MT940 in UTF-16 without a mark", "Mt940", "Huur maart", nullptr},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto& file = statement_file(c.file);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << c.file << ": " << r.body;
    const auto j = Json::parse(r.body);
    EXPECT_EQ(j["source_format"], c.format) << c.file;
    ASSERT_EQ(j["statements"][0]["entries"].size(), 1u) << c.file;
    EXPECT_EQ(j["statements"][0]["entries"][0]["description"], c.description) << c.file;
    EXPECT_EQ(j["statements"][0]["entries"][0]["counterparty_name"], c.name) << c.file;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 3);
}

// A file the CAMT.053 reader cannot read is refused without its content
// being quoted back; UTF-32 is refused by name. Nothing is staged.
TEST(StatementFormats, RefusalsNeverEchoTheFile) {
  struct Case {
    std::string name;
    std::string query;
    std::string filename;
    std::string content;
    std::string message_start;
  };
  const std::string mt940 = statement_file("by content: MT940 named .xml").content;
  const std::string long_text(500, 'x');
  const Case cases[] = {
      {"MT940 sent as CAMT.053", "?format=camt053", "a.xml", mt940,
       "CAMT.053 parse error: the file is not an XML document"},
      // The record reader quotes the text it met where the document belongs.
      {"text after the prolog", "", "a.xml", "<?xml version=\"1.0\"?>" + long_text,
       "CAMT.053 parse error: invalid type: string \"" + long_text.substr(0, 40) + "\u2026\""},
      {"UTF-32", "", "a.xml", std::string("\xFF\xFE\0\0<\0\0\0", 8), "The file is in UTF-32"},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto r = w.upload(c.query, c.filename, c.content);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    const auto j = Json::parse(r.body, nullptr, false);
    const std::string message = j.is_object() && j.contains("error") ? j["error"].get<std::string>() : r.body;
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << c.name << ": " << message;
    EXPECT_EQ(message.find("ABNANL2A"), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find(long_text.substr(0, 60)), std::string::npos) << c.name << ": " << message;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);
}

// ING's CSV export gives its own account in "Rekening": the statement's
// account when the query names none, never a line's counterparty; an
// export of two accounts gives a statement for each.
TEST(StatementForms, IngCsvGivesItsOwnAccount) {
  BankWorld w;
  const auto& file = statement_file("csv: ING export");
  const auto r = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = Json::parse(r.body);
  ASSERT_EQ(j["statements"].size(), 1u);
  EXPECT_EQ(j["statements"][0]["account_iban"], "NL20INGB0001234567");
  const auto& entries = j["statements"][0]["entries"];
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["counterparty_iban"], kR1Iban);
  EXPECT_EQ(entries[0]["matched_relation_id"], "R1");
  EXPECT_EQ(entries[1]["counterparty_iban"], nullptr);
  EXPECT_EQ(w.text("SELECT group_concat(bank_account_iban || ' ' || COALESCE(counterparty_iban, '-'), ',') FROM "
                   "bank_staging_lines"),
            "NL20INGB0001234567 NL91ABNA0417164300,NL20INGB0001234567 -");
  // The account the query names comes first.
  const auto named = w.upload(file.query + "&account_iban=NL02RABO0123456789", file.filename, file.content);
  EXPECT_EQ(Json::parse(named.body)["statements"][0]["account_iban"], "NL02RABO0123456789");

  const auto& two = statement_file("csv: ING export of two accounts");
  const auto both = Json::parse(w.upload(two.query, two.filename, two.content).body);
  ASSERT_EQ(both["statements"].size(), 2u) << both.dump();
  EXPECT_EQ(both["statements"][0]["account_iban"], "NL20INGB0001234567");
  EXPECT_EQ(both["statements"][1]["account_iban"], "NL43INGB0007654321");
  ASSERT_EQ(both["statements"][1]["entries"].size(), 1u);
  EXPECT_EQ(both["statements"][1]["entries"][0]["counterparty_iban"], "NL20INGB0001234567");
  EXPECT_EQ(both["statements"][1]["from_date"], "2025-03-04");
}

// Only accounts of the company's chart are proposed: a fallback account,
// rule or template whose account the chart lacks proposes nothing, and
// the line waits for the user's choice.
TEST(StatementForms, OnlyAccountsOfTheChartAreProposed) {
  BankWorld w;
  const auto& file = statement_file("camt: credit from R1 and bank costs");
  const auto proposed = [&] {
    const auto r = w.upload(file.query, file.filename, file.content);
    EXPECT_EQ(r.status, 200) << r.body;
    const auto j = Json::parse(r.body);
    std::vector<Json> out;
    for (const auto& e : j["statements"][0]["entries"]) out.push_back(e["matched_account_id"]);
    return out;
  };
  // The chart has 47990 (for money paid) but not 80002 (received).
  EXPECT_EQ(proposed(), (std::vector<Json>{nullptr, "47990"}));
  w.exec("DELETE FROM ledger_accounts WHERE company_id = 'default' AND id = '47990'");
  EXPECT_EQ(proposed(), (std::vector<Json>{nullptr, nullptr}));
  w.exec("INSERT INTO bank_match_rules (id, company_id, name, description_pattern, target_account_id) VALUES "
         "('r1', 'default', 'Kosten', '%kosten%', '4999'), ('r2', 'default', 'Kosten', '%kosten%', '8000')");
  w.exec("UPDATE bank_match_rules SET priority = CASE id WHEN 'r1' THEN 1 ELSE 2 END");
  EXPECT_EQ(proposed(), (std::vector<Json>{nullptr, "8000"}));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE suggested_account_id IN ('80002', '4999')"), 0);
}

}  // namespace
}  // namespace morvinta::bank_test
