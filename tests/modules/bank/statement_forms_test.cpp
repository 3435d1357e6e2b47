// Statement files as the Dutch banks write them, each trait in a small file
// of its own, through the upload route: CAMT.053 date-times, split
// remittance texts, a declared Latin-1 encoding and a counterparty named on
// the other side; MT940 with bank headers and envelopes, structured and
// older free-form :86: fields.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {

// What one entry of the upload's reply must hold. The cases fill it by position, so a new field
// belongs at the end. A field left at nullptr is not skipped: the reply must then hold null, and
// an empty string would fail.
struct FormExpect {
  std::string date;
  // Plain text with a point and no sign or thousands separator; the direction is in `side` alone.
  std::string amount;
  std::string side;
  Json value_date = nullptr;
  Json name = nullptr;
  // Holds the account as the file gives it, so also an old or foreign number that is no IBAN, such
  // as 987654321.
  Json iban = nullptr;
  Json bic = nullptr;
  // Never null: an entry without any text is expected to have an empty description.
  std::string description;
  // Comes last because few files give one; a case that leaves it out expects null.
  Json reference = nullptr;
};

// Uses EXPECT throughout, so one run shows every field that is wrong; `label` tells which case of
// the table it was.
void expect_entry(const Json& e, const FormExpect& x, const std::string& label) {
  EXPECT_EQ(e["date"], x.date) << label;
  EXPECT_EQ(e["amount"], x.amount) << label;
  EXPECT_EQ(e["credit_debit"], x.side) << label;
  EXPECT_EQ(e["value_date"], x.value_date) << label;
  EXPECT_EQ(e["counterparty_name"], x.name) << label;
  EXPECT_EQ(e["counterparty_iban"], x.iban) << label;
  EXPECT_EQ(e["counterparty_bic"], x.bic) << label;
  EXPECT_EQ(e["description"], x.description) << label;
  EXPECT_EQ(e["reference"], x.reference) << label;
}

// All cases go into one world, so their staged lines pile up, and the queries after the loop look
// at the lines of all the files together.
TEST(StatementForms, Camt053Traits) {
  struct Case {
    std::string name;
    FormExpect expect;
  };
  // The names are those of the file table without the "camt: " in front. The amount is 75.25 in
  // each case because the entry builder fixes it, so a mix-up between files shows in the other
  // fields.
  const Case cases[] = {
      {"date and time",
       {"2025-04-01", "75.25", "Debit", "2025-04-02", nullptr, nullptr, nullptr, "Huur april"}},
      {"two remittance lines",
       {"2025-04-02", "75.25", "Debit", nullptr, nullptr, nullptr, nullptr, "Factuur 2025-17 klantnummer 4411"}},
      {"declared Latin-1",
       {"2025-04-02", "75.25", "Credit", nullptr, nullptr, nullptr, nullptr, "Zo\u00eb en Ren\u00e9"}},
      {"credit naming only the creditor",
       {"2025-04-02", "75.25", "Credit", nullptr, "Webshop Noord BV", "NL55INGB0001234567", "INGBNL2A", "Uitbetaling"}},
      {"bank among the related agents",
       {"2025-04-02", "75.25", "Credit", nullptr, "Jansen Installatie", kR1Iban, "ABNANL2A", "Factuur 18"}},
      {"bank beside the parties",
       {"2025-04-02", "75.25", "Debit", nullptr, "Energie BV", "NL39RABO0300065264", "RABONL2U", "Termijn"}},
      {"bank among the related agents in version .08",
       {"2025-04-02", "75.25", "Debit", nullptr, "Drukkerij Zuid", "NL20INGB0001234567", "INGBNL2A", "Drukwerk"}},
      {"credit naming only the company", {"2025-04-02", "75.25", "Credit", nullptr, nullptr, nullptr, nullptr, "Rente"}},
      {"debit naming only the debtor",
       {"2025-04-02", "75.25", "Debit", nullptr, "Incasso BV", "NL39RABO0300065264", nullptr, ""}},
      {"version .08 party in Pty",
       {"2025-04-02", "75.25", "Credit", nullptr, "Jansen Installatie", kR1Iban, nullptr, "Factuur 17"}},
      {"older party form in version .08",
       {"2025-04-02", "75.25", "Debit", nullptr, "Drukkerij Noord", "4455667788", nullptr, "Folders"}},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto& file = statement_file("camt: " + c.name);
    const auto r = w.upload(file.query, file.filename, file.content);
    // ASSERT, because the body of a refused upload need not hold the fields read below. It ends
    // the whole test, so the cases after a failing one are not run.
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const auto j = Json::parse(r.body);
    // Guards the index 0 below and proves that the file gave no extra entry.
    ASSERT_EQ(j["statements"][0]["entries"].size(), 1u) << c.name;
    expect_entry(j["statements"][0]["entries"][0], c.expect, c.name);
  }
  // Eleven files with one line each. Ten of the lines share date and amount, so this also shows
  // that lines of different files are not taken for duplicates on those two alone.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 11);
  // R1 is found through the debtor's account, which in this file stands beside a name inside Pty.
  EXPECT_EQ(w.text("SELECT suggested_relation_id FROM bank_staging_lines WHERE description = 'Factuur 17'"), "R1");
  // Finds the Latin-1 line without using its accented text. Two credits of that date have no
  // counterparty, this one and "Rente", so the latter is excluded by name.
  EXPECT_EQ(w.text("SELECT description FROM bank_staging_lines WHERE statement_date = '2025-04-02' AND "
                   "debit_credit = 'Credit' AND counterparty_name IS NULL AND description != 'Rente'"),
            "Zo\u00eb en Ren\u00e9");
}

// An own account known by another identification than an IBAN, in the
// versions that allow it: kept as the statement's account and staged with
// every line.
TEST(StatementForms, Camt053AccountByOtherIdentification) {
  BankWorld w;
  // Each version is a std::string, not a character pointer, so that it can be joined to the texts
  // below.
  for (const std::string version : {"03", "04", "08"}) {
    const auto& file = statement_file("camt: own account by other identification ." + version);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << version << ": " << r.body;
    // The number must stay text: read as a number it would lose its leading zero.
    EXPECT_EQ(Json::parse(r.body)["statements"][0]["account_iban"], "0123456789") << version;
    // Each file's only line has its version in the description, which picks the right row in the
    // shared world.
    EXPECT_EQ(w.text("SELECT bank_account_iban FROM bank_staging_lines WHERE description = 'Versie " + version + "'"),
              "0123456789")
        << version;
  }
}

TEST(StatementForms, Mt940AsTheBanksWriteIt) {
  // `expect` covers only the first statement's line. The ABN AMRO file has two statements, and the
  // second is checked apart, after the loop.
  struct Case {
    std::string name;
    std::size_t statements;
    std::string closing;  // of the first statement
    FormExpect expect;    // its first line
  };
  // The descriptions are exact, blanks included: "Spaarrekening   eigen overboeking" keeps its
  // three. Where a structured field names the counterparty, name and account are left out of the
  // description; in the free form of "ING SEPA free form" they are read as the counterparty and
  // also stay in the text.
  const Case cases[] = {
      {"ING with header lines", 1, "1121.00",
       {"2025-03-05", "121.00", "Credit", nullptr, "Jansen Installatie BV", kR1Iban, "ABNANL2A",
        "Factuur F-2025-1 maart, dank voor uw betaling en tot ziens", "00000000001"}},
      {"ABN AMRO with bank headers", 2, "974.50",
       {"2025-03-05", "25.50", "Debit", nullptr, "Bakkerij de Bol", "NL12RABO0123456789", "RABONL2U",
        "Brood en banket week 10"}},
      {"Rabobank with a :940: line", 1, "488.00",
       {"2025-03-05", "12.00", "Debit", nullptr, "Energie BV", "NL39RABO0300065264", "RABONL2U", "Termijn maart",
        "ABC-123"}},
      {"SWIFT envelope after blank lines", 1, "40.00",
       // The number is the statement's own account: no counterparty.
       {"2025-03-05", "40.00", "Credit", nullptr, nullptr, nullptr, nullptr,
        "12.34.56.789 J. de Vries terugbetaling lening"}},
      {"blank lines before :20:", 1, "5.00",
       {"2025-03-05", "5.00", "Credit", nullptr, nullptr, nullptr, nullptr,
        "0123456789 Spaarrekening   eigen overboeking"}},
      {"Rabobank SEPA IBAN line", 1, "621.00",
       {"2025-03-05", "121.00", "Credit", nullptr, "Jansen Installatie BV", kR1Iban, nullptr, "Factuur F-2025-1",
        "F-2025-1"}},
      {"Rabobank before SEPA", 1, "950.00",
       {"2010-01-08", "50.00", "Debit", nullptr, "J. JANSEN", "987654321", nullptr,
        "BETALINGSKENM. 1234567890 FACTUUR 2010-17 KLANTNR 4411 TERMIJN JANUARI"}},
      {"Triodos subfields", 1, "954.33",
       {"2025-03-05", "45.67", "Debit", nullptr, "ACHMEA ZORGVERZEKERINGEN", "NL44RABO0123456789", nullptr,
        "ALGEMENE BETALING ZORGVERZEKERAAR MAART"}},
      {"ING SEPA free form", 1, "1250.00",
       {"2025-03-06", "250.00", "Credit", nullptr, "J. Janssen", "NL69INGB0123456789", "INGBNL2A",
        "0123456789 NL69INGB0123456789 INGBNL2A J. Janssen Factuur 2025-001", "0123456789012"}},
      {"ING IBP named beneficiary", 1, "1205.00",
       {"2025-03-07", "45.00", "Debit", nullptr, "Tele2 Nederland BV", "NL69INGB0123456789", nullptr, "Factuur 7781",
        "000000000000002"}},
      {"ING IBP beneficiary by position", 1, "1160.00",
       {"2025-03-08", "45.00", "Debit", nullptr, "Tele2 Nederland BV", "NL69INGB0123456789", "INGBNL2A",
        "Factuur 7782", "000000000000003"}},
      {"a Latin-1 byte", 1, "40.00",
       {"2025-03-05", "40.00", "Credit", nullptr, nullptr, nullptr, nullptr,
        "Terugbetaling caf\u00e9 De Zo\u00eb \u20ac 40"}},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto& file = statement_file("mt940: " + c.name);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const auto j = Json::parse(r.body);
    EXPECT_EQ(j["source_format"], "Mt940") << c.name;
    // The count is checked before any index is used, and shows that header lines and envelopes did
    // not become statements of their own.
    ASSERT_EQ(j["statements"].size(), c.statements) << c.name;
    EXPECT_EQ(j["statements"][0]["closing_balance"], c.closing) << c.name;
    // Only the first statement is held to one entry here.
    ASSERT_EQ(j["statements"][0]["entries"].size(), 1u) << c.name;
    expect_entry(j["statements"][0]["entries"][0], c.expect, c.name);
  }
  // The ING line pays R1's invoice from its own account.
  EXPECT_EQ(w.text("SELECT suggested_relation_id FROM bank_staging_lines WHERE amount = '121.00'"), "R1");

  // The older free form: the account and name first, then the payment's text.
  const auto& abn = statement_file("mt940: ABN AMRO with bank headers");
  // The loop's replies are gone, so the file is uploaded a second time, into the same world, to
  // read its second statement. The upload must be accepted again, and the count of lines below
  // relies on it leaving no extra ones.
  const auto r = w.upload(abn.query, abn.filename, abn.content);
  const auto kpn = Json::parse(r.body)["statements"][1]["entries"][0];
  // The account, name and text are read out of one run of words, and the description keeps that
  // run whole, with its repeated blanks.
  expect_entry(kpn, {"2025-03-06", "9.00", "Debit", nullptr, "KPN - DIGITENNE", "428428", nullptr,
                     "GIRO   428428 KPN - DIGITENNE    BETALINGSKENM. 000000042188659 PERIODE 03-2025"},
               "ABN AMRO free form");
  // Twelve files with one line in the first statement, plus one in the second statement of ABN
  // AMRO, make 13. Had the repeated upload staged its two lines again, this would be 15.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 13);
  // Here too two lines match, and both hold R1's account.
  EXPECT_EQ(w.text("SELECT counterparty_iban FROM bank_staging_lines WHERE amount = '121.00' AND "
                   "statement_date = '2025-03-05'"),
            kR1Iban);
  // The pattern stops before the first accented letter, so the line is found even when the accents
  // were stored wrongly, and the comparison then shows what was stored.
  EXPECT_EQ(w.text("SELECT description FROM bank_staging_lines WHERE description LIKE 'Terugbetaling caf%'"),
            "Terugbetaling caf\u00e9 De Zo\u00eb \u20ac 40");
}

// Numbered subfields in other forms: the old account in >10 when >31 is
// not given, a BIC in >30, "?" for ">" as German banks write them.
TEST(StatementForms, Mt940NumberedSubfields) {
  // No closing balance or number of statements here: these cases are about how the :86: field is
  // taken apart.
  struct Case {
    std::string name;
    FormExpect expect;
  };
  // In "booking text only" the sole text is the kind of booking. It must become the description
  // and not be taken for a name, so all three counterparty fields stay null.
  const Case cases[] = {
      {"old account in >10", {"2025-03-05", "5.00", "Credit", nullptr, "VASTGOED BV", "987654321", nullptr, "HUUR MAART"}},
      {"German subfields",
       {"2025-03-05", "5.00", "Credit", nullptr, "MUSTER GMBH", "DE89370400440532013000", "COBADEFFXXX",
        "RECHNUNG 4711"}},
      {"booking text only", {"2025-03-05", "5.00", "Credit", nullptr, nullptr, nullptr, nullptr, "OVERBOEKING"}},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto& file = statement_file("mt940 numbered: " + c.name);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    // Reads the first entry of the first statement only.
    expect_entry(Json::parse(r.body)["statements"][0]["entries"][0], c.expect, c.name);
  }
}

// Who paid, in each bank's own layout: the counterparty's account, BIC and
// name are read from where that bank writes them, the statement's own
// account is never taken for the counterparty, and none of the subfields
// that name the counterparty stays in the description.
TEST(StatementForms, Mt940Counterparties) {
  // Leaves out date, amount and reference: a failure here is about the counterparty or the
  // description.
  struct Case {
    std::string name;
    Json counterparty_name;
    Json iban;
    Json bic;
    std::string description;
  };
  // Name, account and BIC are found independently, so each can be missing alone: "ING before SEPA"
  // has an account without a name, "Rabobank NONREF and a name" the reverse. In some ING forms the
  // counterparty is read from free text and also stays in it, so the description of "ING SEPA
  // unstructured" still starts with the account, BIC and name.
  const Case cases[] = {
      {"Triodos before SEPA", "J. JANSEN", "987654321", nullptr, "HUUR PERIODE 01-05 TOT EN MET 31-05-2011"},
      {"Triodos before SEPA, own account as IBAN", "DE GROENE WINKEL", "555555555", nullptr, "RETOUR BESTELLING 17"},
      {"Triodos SEPA, name in its own line", "NAAM 2", "AA99BBBB0555555555", "BBBBAA99",
       "OVERBOEKING FACTUUR 2014-01"},
      {"Triodos SEPA, name beside the IBAN", "NAAM TEGENPARTIJ 3", "AA99BBBB0888888888", "BBBBAA99",
       "ALGEMENE BETALING CONTRIBUTIE 2014"},
      {"Triodos SEPA, BIC in a line of its own", "NAAM 3", "AA99BBBB0888888888", "BBBBAA99", "CONTRIBUTIE 2015"},
      {"Triodos before SEPA without >31", "P. DE BOER", "555555555", nullptr, "LIDMAATSCHAP 2011"},
      {"ABN AMRO iDEAL", "NAAMXXX 1", "NL12ABNA0123456789", "ANDLNL20", "0050001234567890 1234567890 Bestelling 42"},
      {"ING before SEPA", nullptr, "123456789", nullptr, "0123456789 EJ46GREENP100610T1456 CLIEOP TMG GIRO"},
      {"ING SEPA unstructured", "Creditor Name 01", "NL46INGB0008765432", "INGBNL2A",
       "NL46INGB0008765432 INGBNL2A Creditor Name 01 E2ENA01014ULT2410201 Incasso oktober"},
      {"ING return AC04", "Creditor Name 01", "NL46INGB0008765432", "INGBNL2A",
       "AC04 NL46INGB0008765432 INGBNL2A Creditor Name 01 E2E0000012"},
      {"ING return, reason after a marker", "J.Janssen", "NL46INGB0008765432", "INGBNL2A",
       "Retour MS03 NL46INGB0008765432 INGBNL2A J.Janssen 20120123456789 Factuurnr 123"},
      {"ING return MS03", "Creditor Name 02", "NL46INGB0008765432", "INGBNL2A", "Retour incasso"},
      {"Rabobank NONREF and a name", "TOMTE TUMMETOT AMERSFOORT", nullptr, nullptr, "BETALINGSKENM. 123456"},
      {"Knab", "ARBEIDSONGESCHIKTHEIDSFONDS", "NL46ABNA0499998748", nullptr, "FACTUUR 201403110"},
      {"Knab on two lines", "Tele2 Nederland BV", "NL69INGB0123456789", nullptr, "ABONNEMENT MAART"},
  };
  // Marks that must be gone from a description. The first three are only the start of a subfield's
  // number, so ">1" catches each one from >10 to >19, and the three together cover >10 to >39.
  const std::string raw_marks[] = {">1", ">2", ">3", "/NAME/", "/ORDP/", "/ID/", "/RTRN/", "REK:", "NAAM:"};
  BankWorld w;
  for (const auto& c : cases) {
    const auto& file = statement_file("mt940 counterparty: " + c.name);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const auto j = Json::parse(r.body);
    const auto& e = j["statements"][0]["entries"][0];
    EXPECT_EQ(e["counterparty_name"], c.counterparty_name) << c.name;
    EXPECT_EQ(e["counterparty_iban"], c.iban) << c.name;
    EXPECT_EQ(e["counterparty_bic"], c.bic) << c.name;
    EXPECT_EQ(e["description"], c.description) << c.name;
    const std::string description = e["description"];
    // Looks for the marks and not for the counterparty's name or account, which the free-text
    // forms rightly keep.
    for (const auto& mark : raw_marks) EXPECT_EQ(description.find(mark), std::string::npos) << c.name << ": " << mark;
    const std::string own_account = j["statements"][0]["account_iban"];
    // The last nine characters are the part an account shares between its notations:
    // NL02RABO0123456789 and 0123456789 both give 123456789. The account must have at least nine
    // characters; with fewer the subtraction wraps around and substr throws.
    const std::string own = own_account.substr(own_account.size() - 9);
    EXPECT_EQ(description.find(own), std::string::npos) << c.name;
  }
  // The staged line keeps the counterparty the reply names.
  EXPECT_EQ(w.text("SELECT counterparty_iban || ' ' || counterparty_name FROM bank_staging_lines WHERE amount = '80.00'"),
            "987654321 J. JANSEN");
}

// ABN AMRO's published example as a user saves it: text before and after
// the statement, marks in lower case; read as MT940 without a format.
TEST(StatementForms, AbnAmroPublishedExample) {
  // The file is named under "mt940: " like the cases above, but has a test of its own because two
  // entries, the opening balance and the warnings matter here.
  const auto& file = statement_file("mt940: ABN AMRO published example");
  BankWorld w;
  const auto r = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = Json::parse(r.body);
  EXPECT_EQ(j["source_format"], "Mt940");
  // The text around the statement must not give a second, empty one.
  ASSERT_EQ(j["statements"].size(), 1u);
  const auto& s = j["statements"][0];
  // The account as the file has it, a bare number: no IBAN is made from it.
  EXPECT_EQ(s["account_iban"], "417164300");
  EXPECT_EQ(s["opening_balance"], "3236.28");
  // The figures add up: 3236.28 + 100.00 - 1.49 = 3334.79. A line that was missed or given the
  // wrong side would break the sum.
  EXPECT_EQ(s["closing_balance"], "3334.79");
  // The second entry is a card payment. The shop is named only inside its text, so no counterparty
  // is expected and the text stays whole, with its repeated blanks.
  ASSERT_EQ(s["entries"].size(), 2u);
  expect_entry(s["entries"][0],
               {"2025-03-04", "100.00", "Credit", nullptr, "Bakkerij de Bol", "NL12RABO0123456789", "RABONL2U",
                "Terugbetaling"},
               "credit");
  // Nothing after the closing balance belongs to the last line.
  expect_entry(s["entries"][1],
               {"2025-03-04", "1.49", "Debit", nullptr, nullptr, nullptr, nullptr,
                "BEA   NR:XXXXXX   04.03.25/12.29 SHELL NIEUWERKERK,PAS123"},
               "debit");
  // An empty list and not null: neither the surrounding text nor the balances may lead to a
  // warning.
  EXPECT_EQ(j["warnings"], Json::array());
}

// A Rabobank export with its header line under the built-in profile that
// expects none, amounts with thousands separators.
TEST(StatementForms, RabobankCsvExport) {
  const auto& file = statement_file("csv: Rabobank export");
  BankWorld w;
  const auto r = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(r.status, 200) << r.body;
  // A copy and not a reference, because the parsed reply is a temporary that is gone after this
  // line.
  const auto entries = Json::parse(r.body)["statements"][0]["entries"];
  // Two payments: had the header line been read as data, there would be a third entry or a
  // refusal.
  ASSERT_EQ(entries.size(), 2u);
  // The thousands separator is gone from the amount: 1250.00, in the same form the other readers
  // give.
  expect_entry(entries[0],
               {"2025-03-05", "1250.00", "Credit", nullptr, "Jansen Installatie", kR1Iban, nullptr,
                "Factuur F-2025-1"},
               "credit");
  expect_entry(entries[1],
               {"2025-03-06", "2.50", "Debit", nullptr, "Spotify", "NL42RABO0114164838", nullptr, "Abonnement maart"},
               "debit");
  // Joins the staged amounts into one text, which checks their number, order and form at once:
  // exactly two lines, and 1250.00 stored without its separator as well.
  EXPECT_EQ(w.text("SELECT group_concat(amount, ' ') FROM bank_staging_lines"), "1250.00 2.50");
}

}  // namespace
}  // namespace morvinta::bank_test
