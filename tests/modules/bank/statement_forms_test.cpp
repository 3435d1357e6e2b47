// Statement files as the Dutch banks write them, each trait in a small file
// of its own, through the upload route: CAMT.053 date-times, split
// remittance texts, a declared Latin-1 encoding and a counterparty named on
// the other side; MT940 with bank headers and envelopes, structured and
// older free-form :86: fields.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"

namespace morvinta::bank_test {
namespace {

struct Expect {
  std::string date;
  std::string amount;
  std::string side;
  Json value_date = nullptr;
  Json name = nullptr;
  Json iban = nullptr;
  Json bic = nullptr;
  std::string description;
  Json reference = nullptr;
};

void expect_entry(const Json& e, const Expect& x, const std::string& label) {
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

std::string entry(const std::string& side, const std::string& dates, const std::string& details) {
  return "<Ntry><Amt Ccy=\"EUR\">75.25</Amt><CdtDbtInd>" + side + "</CdtDbtInd>" + dates +
         "<NtryDtls><TxDtls>" + details + "</TxDtls></NtryDtls></Ntry>";
}

const std::string kBooked = "<BookgDt><Dt>2025-04-02</Dt></BookgDt>";

TEST(StatementForms, Camt053Traits) {
  struct Case {
    std::string name;
    std::string file;
    Expect expect;
  };
  std::string latin1 = camt(entry("CRDT", kBooked, "<RmtInf><Ustrd>Zo\xEB en Ren\xE9</Ustrd></RmtInf>"));
  latin1.replace(latin1.find("UTF-8"), 5, "ISO-8859-1");
  const Case cases[] = {
      {"date and time",
       camt(entry("DBIT",
                  "<BookgDt><DtTm>2025-04-01T23:10:00+02:00</DtTm></BookgDt><ValDt><DtTm>2025-04-02T00:00:00</DtTm>"
                  "</ValDt>",
                  "<RmtInf><Ustrd>Huur april</Ustrd></RmtInf>"),
            "", "urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"),
       {"2025-04-01", "75.25", "Debit", "2025-04-02", nullptr, nullptr, nullptr, "Huur april"}},
      {"two remittance lines",
       camt(entry("DBIT", kBooked, "<RmtInf><Ustrd>Factuur 2025-17</Ustrd><Ustrd>klantnummer 4411</Ustrd></RmtInf>")),
       {"2025-04-02", "75.25", "Debit", nullptr, nullptr, nullptr, nullptr, "Factuur 2025-17 klantnummer 4411"}},
      {"declared Latin-1", latin1,
       {"2025-04-02", "75.25", "Credit", nullptr, nullptr, nullptr, nullptr, "Zo\u00eb en Ren\u00e9"}},
      {"credit naming only the creditor",
       camt(entry("CRDT", kBooked,
                  "<RltdPties><Cdtr><Nm>Webshop Noord BV</Nm></Cdtr><CdtrAcct><Id><IBAN>NL55INGB0001234567</IBAN></Id>"
                  "</CdtrAcct></RltdPties><RltdAgts><CdtrAgt><FinInstnId><BIC>INGBNL2A</BIC></FinInstnId></CdtrAgt>"
                  "</RltdAgts><RmtInf><Ustrd>Uitbetaling</Ustrd></RmtInf>")),
       {"2025-04-02", "75.25", "Credit", nullptr, "Webshop Noord BV", "NL55INGB0001234567", nullptr, "Uitbetaling"}},
      {"debit naming only the debtor",
       camt(entry("DBIT", kBooked,
                  "<RltdPties><Dbtr><Nm>Incasso BV</Nm></Dbtr><DbtrAcct><Id><IBAN>NL39RABO0300065264</IBAN></Id>"
                  "</DbtrAcct></RltdPties>")),
       {"2025-04-02", "75.25", "Debit", nullptr, "Incasso BV", "NL39RABO0300065264", nullptr, ""}},
      {"version .08 party in Pty",
       camt(entry("CRDT", kBooked,
                  "<RltdPties><Dbtr><Pty><Nm>Jansen Installatie</Nm><PstlAdr><TwnNm>Utrecht</TwnNm></PstlAdr></Pty>"
                  "</Dbtr><DbtrAcct><Id><IBAN>NL91ABNA0417164300</IBAN></Id></DbtrAcct><Cdtr><Pty><Nm>Eigen BV</Nm>"
                  "</Pty></Cdtr></RltdPties><RmtInf><Ustrd>Factuur 17</Ustrd></RmtInf>"),
            "", "urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"),
       {"2025-04-02", "75.25", "Credit", nullptr, "Jansen Installatie", kR1Iban, nullptr, "Factuur 17"}},
      {"older party form in version .08",
       camt(entry("DBIT", kBooked,
                  "<RltdPties><Cdtr><Nm>Drukkerij Noord</Nm></Cdtr><CdtrAcct><Id><Othr><Id>4455667788</Id></Othr></Id>"
                  "</CdtrAcct></RltdPties><RmtInf><Ustrd>Folders</Ustrd></RmtInf>"),
            "", "urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"),
       {"2025-04-02", "75.25", "Debit", nullptr, "Drukkerij Noord", "4455667788", nullptr, "Folders"}},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto r = w.upload("", "afschrift.xml", c.file);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const auto j = Json::parse(r.body);
    ASSERT_EQ(j["statements"][0]["entries"].size(), 1u) << c.name;
    expect_entry(j["statements"][0]["entries"][0], c.expect, c.name);
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 7);
  EXPECT_EQ(w.text("SELECT suggested_relation_id FROM bank_staging_lines WHERE description = 'Factuur 17'"), "R1");
  EXPECT_EQ(w.text("SELECT description FROM bank_staging_lines WHERE statement_date = '2025-04-02' AND "
                   "debit_credit = 'Credit' AND counterparty_name IS NULL"),
            "Zo\u00eb en Ren\u00e9");
}

// An own account known by another identification than an IBAN, in the
// versions that allow it: kept as the statement's account and staged with
// every line.
TEST(StatementForms, Camt053AccountByOtherIdentification) {
  BankWorld w;
  for (const std::string version : {"03", "04", "08"}) {
    std::string file = camt(entry("CRDT", kBooked, "<RmtInf><Ustrd>Versie " + version + "</Ustrd></RmtInf>"), "",
                            "urn:iso:std:iso:20022:tech:xsd:camt.053.001." + version);
    file.replace(file.find("<IBAN>NL02RABO0123456789</IBAN>"), 31,
                 "<Othr><Id>0123456789</Id><SchmeNm><Prtry>BBAN</Prtry></SchmeNm></Othr>");
    const auto r = w.upload("", "afschrift.xml", file);
    ASSERT_EQ(r.status, 200) << version << ": " << r.body;
    EXPECT_EQ(Json::parse(r.body)["statements"][0]["account_iban"], "0123456789") << version;
    EXPECT_EQ(w.text("SELECT bank_account_iban FROM bank_staging_lines WHERE description = 'Versie " + version + "'"),
              "0123456789")
        << version;
  }
}

// A :86: field as SWIFT writes it: lines of at most 65 characters, a long
// text cut wherever the line is full.
std::string swift86(const std::string& text) {
  std::string out = ":86:" + text.substr(0, 61);
  for (std::size_t at = 61; at < text.size(); at += 65) out += "\r\n" + text.substr(at, 65);
  return out + "\r\n";
}

TEST(StatementForms, Mt940AsTheBanksWriteIt) {
  const std::string ing =
      "0000 01INGBNL2AXXXX00001\r\n0000 01INGBNL2AXXXX00001\r\n940 00\r\n:20:INGEB\r\n:25:NL20INGB0001234567EUR\r\n"
      ":28C:00001\r\n:60F:C250301EUR1000,00\r\n:61:250305C121,00NTRFEREF//00000000001\r\n" +
      swift86("/EREF/F2025-1//CNTP/NL91ABNA0417164300/ABNANL2A/Jansen Installatie BV/Utrecht//REMI/USTD//"
              "Factuur F-2025-1 maart, dank voor uw betaling en tot ziens/") +
      ":62F:C250305EUR1121,00\r\n:64:C250305EUR1121,00\r\n:86:/SUM/1/0/121,00/0,00/\r\n-\r\n";
  const std::string abn =
      "ABNANL2A\r\n940\r\nABNANL2A\r\n:20:ABN AMRO BANK NV\r\n:25:417164300\r\n:28:13501/1\r\n"
      ":60F:C250301EUR1000,00\r\n:61:2503050305D25,50N658NONREF\r\n" +
      swift86("/TRTP/SEPA OVERBOEKING/IBAN/NL12RABO0123456789/BIC/RABONL2U/NAME/Bakkerij de Bol/REMI/"
              "Brood en banket week 10/EREF/NOTPROVIDED") +
      ":62F:C250305EUR974,50\r\n-\r\nABNANL2A\r\n940\r\nABNANL2A\r\n:20:ABN AMRO BANK NV\r\n:25:417164300\r\n"
      ":28:13502/1\r\n:60F:C250305EUR974,50\r\n:61:2503060306D9,00N192NONREF\r\n"
      ":86:GIRO   428428 KPN - DIGITENNE    BETALINGSKENM.\r\n000000042188659 PERIODE 03-2025\r\n"
      ":62F:C250306EUR965,50\r\n-\r\n";
  const std::string rabo =
      ":940:\r\n:20:940S250305\r\n:25:NL02RABO0123456789EUR\r\n:28C:1\r\n:60F:C250304EUR500,00\r\n"
      ":61:250305D12,00N541EREF\r\n" +
      swift86("/EREF/ABC-123//MARF/M1//CSID/NL00ZZZ000000000000//CNTP/NL39RABO0300065264/RABONL2U/Energie BV///"
              "REMI/USTD//Termijn maart/") +
      ":62F:C250305EUR488,00\r\n";
  const std::string envelope =
      "\r\n\r\n{1:F01TRIONL2UXXXX0000000000}{2:O9401200250305TRIONL2UXXXX00000000002503051200N}{3:}{4:\r\n"
      ":20:STMT\r\n:25:NL10TRIO0123456789\r\n:60F:C250304EUR0,00\r\n:61:250305C40,00NMSCNONREF\r\n"
      ":86:12.34.56.789 J. de Vries\r\nterugbetaling lening\r\n:62F:C250305EUR40,00\r\n-}{5:}";
  const std::string blank_first =
      "\n\n:20:STMT\n:25:NL30KNAB0123456789\n:60F:C250304EUR0,00\n:61:250305C5,00NTRFNONREF\n"
      ":86:0123456789 Spaarrekening   eigen overboeking\n:62F:C250305EUR5,00\n";
  // Rabobank's SEPA form: the counterparty's IBAN on the line after :61:.
  const std::string rabo_sepa =
      ":940:\r\n:20:940S250305\r\n:25:NL02RABO0123456789 EUR\r\n:28C:0\r\n:60F:C250304EUR000000000500,00\r\n"
      ":61:250305C000000000121,00N541EREF\r\nNL91ABNA0417164300\r\n"
      ":86:/EREF/F-2025-1//ORDP//NAME/Jansen Installatie BV/ADDR/Utrecht/REMI/Factuur F-2025-1\r\n"
      ":62F:C250305EUR000000000621,00\r\n";
  // Rabobank before SEPA: account and name on the :61: line, one :86: tag
  // for each line of the text.
  const std::string rabo_old =
      ":20:940A100108\r\n:25:0123456789EUR\r\n:28C:00001\r\n:60F:C100107EUR000000001000,00\r\n"
      ":61:100108D000000000050,00N1020987654321    J. JANSEN\r\n:86:BETALINGSKENM. 1234567890\r\n"
      ":86:FACTUUR 2010-17\r\n:86:KLANTNR 4411\r\n:86:TERMIJN JANUARI\r\n:62F:C100108EUR000000000950,00\r\n";
  // Triodos: numbered subfields, the counterparty's account in >10 and >31,
  // the text in >20.., the name in >32.
  const std::string triodos =
      ":20:1\r\n:25:TRIODOSBANK/0390123456\r\n:28:1\r\n:60F:C250301EUR000000001000,00\r\n"
      ":61:250305D000000000045,67NBA NONREF\r\n"
      ":86:000>100987654321 >20ALGEMENE BETALING  >21ZORGVERZEKERAAR MAART\r\n"
      ">31NL44RABO0123456789>32ACHMEA ZORGVERZEKERINGEN\r\n:62F:C250305EUR000000000954,33\r\n";
  // ING in the SEPA years: the old number, the IBAN and the BIC before the name.
  const std::string ing_sepa =
      ":20:INGEB\r\n:25:NL20INGB0001234567EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n"
      ":61:250306C250,00NTRFNONREF//0123456789012\r\n/TRCD/00100/\r\n"
      ":86:0123456789 NL69INGB0123456789 INGBNL2A J. Janssen\r\nFactuur 2025-001\r\n:62F:C250306EUR1250,00\r\n";
  // ING's InsideBusiness Payments form: the beneficiary in /BENM/, named or by position.
  const std::string ing_ibp =
      ":20:P250307\r\n:25:NL20INGB0001234567EUR\r\n:28C:00002\r\n:60F:C250306EUR1250,00\r\n"
      ":61:250307D45,00NTRFNONREF//000000000000002\r\n/TRCD/01028/\r\n"
      ":86:/BENM//NAME/Tele2 Nederland BV/ID/NL69INGB0123456789//REMI///Factuur 7781/\r\n"
      ":62F:C250307EUR1205,00\r\n";
  const std::string ing_ibp_positional =
      ":20:P250308\r\n:25:NL20INGB0001234567EUR\r\n:28C:00003\r\n:60F:C250307EUR1205,00\r\n"
      ":61:250308D45,00NTRFNONREF//000000000000003\r\n"
      ":86:/BENM/NL69INGB0123456789/INGBNL2A/Tele2 Nederland BV/Amsterdam//REMI/USTD//Factuur 7782/\r\n"
      ":62F:C250308EUR1160,00\r\n";
  // ISO-8859-1, as banks write it (0x80 is Windows-1252's euro sign).
  const std::string latin1 =
      ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:60F:C250301EUR0,00\r\n:61:250305C40,00NTRFNONREF\r\n"
      ":86:Terugbetaling caf\xE9 De Zo\xEB \x80 40\r\n:62F:C250305EUR40,00\r\n";

  struct Case {
    std::string name;
    std::string file;
    std::size_t statements;
    std::string closing;  // of the first statement
    Expect expect;        // its first line
  };
  const Case cases[] = {
      {"ING with header lines", ing, 1, "1121.00",
       {"2025-03-05", "121.00", "Credit", nullptr, "Jansen Installatie BV", kR1Iban, "ABNANL2A",
        "Factuur F-2025-1 maart, dank voor uw betaling en tot ziens", "00000000001"}},
      {"ABN AMRO with bank headers", abn, 2, "974.50",
       {"2025-03-05", "25.50", "Debit", nullptr, "Bakkerij de Bol", "NL12RABO0123456789", "RABONL2U",
        "Brood en banket week 10"}},
      {"Rabobank with a :940: line", rabo, 1, "488.00",
       {"2025-03-05", "12.00", "Debit", nullptr, "Energie BV", "NL39RABO0300065264", "RABONL2U", "Termijn maart",
        "ABC-123"}},
      {"SWIFT envelope after blank lines", envelope, 1, "40.00",
       {"2025-03-05", "40.00", "Credit", nullptr, "J. de Vries", "123456789", nullptr,
        "12.34.56.789 J. de Vries terugbetaling lening"}},
      {"blank lines before :20:", blank_first, 1, "5.00",
       {"2025-03-05", "5.00", "Credit", nullptr, "Spaarrekening", "0123456789", nullptr,
        "0123456789 Spaarrekening   eigen overboeking"}},
      {"Rabobank SEPA IBAN line", rabo_sepa, 1, "621.00",
       {"2025-03-05", "121.00", "Credit", nullptr, "Jansen Installatie BV", kR1Iban, nullptr, "Factuur F-2025-1",
        "F-2025-1"}},
      {"Rabobank before SEPA", rabo_old, 1, "950.00",
       {"2010-01-08", "50.00", "Debit", nullptr, "J. JANSEN", "0987654321", nullptr,
        "BETALINGSKENM. 1234567890 FACTUUR 2010-17 KLANTNR 4411 TERMIJN JANUARI"}},
      {"Triodos subfields", triodos, 1, "954.33",
       {"2025-03-05", "45.67", "Debit", nullptr, "ACHMEA ZORGVERZEKERINGEN", "NL44RABO0123456789", nullptr,
        "ALGEMENE BETALING ZORGVERZEKERAAR MAART"}},
      {"ING SEPA free form", ing_sepa, 1, "1250.00",
       {"2025-03-06", "250.00", "Credit", nullptr, "J. Janssen", "NL69INGB0123456789", "INGBNL2A",
        "0123456789 NL69INGB0123456789 INGBNL2A J. Janssen Factuur 2025-001", "0123456789012"}},
      {"ING IBP named beneficiary", ing_ibp, 1, "1205.00",
       {"2025-03-07", "45.00", "Debit", nullptr, "Tele2 Nederland BV", "NL69INGB0123456789", nullptr, "Factuur 7781",
        "000000000000002"}},
      {"ING IBP beneficiary by position", ing_ibp_positional, 1, "1160.00",
       {"2025-03-08", "45.00", "Debit", nullptr, "Tele2 Nederland BV", "NL69INGB0123456789", "INGBNL2A",
        "Factuur 7782", "000000000000003"}},
      {"a Latin-1 byte", latin1, 1, "40.00",
       {"2025-03-05", "40.00", "Credit", nullptr, nullptr, nullptr, nullptr,
        "Terugbetaling caf\u00e9 De Zo\u00eb \u20ac 40"}},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto r = w.upload("", "afschrift.txt", c.file);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const auto j = Json::parse(r.body);
    EXPECT_EQ(j["source_format"], "Mt940") << c.name;
    ASSERT_EQ(j["statements"].size(), c.statements) << c.name;
    EXPECT_EQ(j["statements"][0]["closing_balance"], c.closing) << c.name;
    ASSERT_EQ(j["statements"][0]["entries"].size(), 1u) << c.name;
    expect_entry(j["statements"][0]["entries"][0], c.expect, c.name);
  }
  // The ING line pays R1's invoice from its own account.
  EXPECT_EQ(w.text("SELECT suggested_relation_id FROM bank_staging_lines WHERE amount = '121.00'"), "R1");

  // The older free form: the account and name first, then the payment's text.
  const auto r = w.upload("", "afschrift.txt", abn);
  const auto kpn = Json::parse(r.body)["statements"][1]["entries"][0];
  expect_entry(kpn, {"2025-03-06", "9.00", "Debit", nullptr, "KPN - DIGITENNE", "428428", nullptr,
                     "GIRO   428428 KPN - DIGITENNE    BETALINGSKENM. 000000042188659 PERIODE 03-2025"},
               "ABN AMRO free form");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 13);
  EXPECT_EQ(w.text("SELECT counterparty_iban FROM bank_staging_lines WHERE amount = '121.00' AND "
                   "statement_date = '2025-03-05'"),
            kR1Iban);
  EXPECT_EQ(w.text("SELECT description FROM bank_staging_lines WHERE description LIKE 'Terugbetaling caf%'"),
            "Terugbetaling caf\u00e9 De Zo\u00eb \u20ac 40");
}

// Numbered subfields in other forms: the old account in >10 when >31 is
// not given, a BIC in >30, "?" for ">" as German banks write them.
TEST(StatementForms, Mt940NumberedSubfields) {
  struct Case {
    std::string information;
    Expect expect;
  };
  const Case cases[] = {
      {":86:000>100987654321>20HUUR MAART>32VASTGOED BV\r\n",
       {"2025-03-05", "5.00", "Credit", nullptr, "VASTGOED BV", "0987654321", nullptr, "HUUR MAART"}},
      {":86:166?00GUTSCHRIFT?20RECHNUNG 4711?30COBADEFFXXX?31DE89370400440532013000?32MUSTER GMBH\r\n",
       {"2025-03-05", "5.00", "Credit", nullptr, "MUSTER GMBH", "DE89370400440532013000", "COBADEFFXXX",
        "RECHNUNG 4711"}},
      {":86:000>00OVERBOEKING\r\n",
       {"2025-03-05", "5.00", "Credit", nullptr, nullptr, nullptr, nullptr, "OVERBOEKING"}},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto r = w.upload("?format=mt940", "a.txt",
                            ":20:1\r\n:25:NL01\r\n:61:250305C5,00NTRFNONREF\r\n" + c.information);
    ASSERT_EQ(r.status, 200) << c.information << ": " << r.body;
    expect_entry(Json::parse(r.body)["statements"][0]["entries"][0], c.expect, c.information);
  }
}

// ABN AMRO's published example as a user saves it: text before and after
// the statement, marks in lower case; read as MT940 without a format.
TEST(StatementForms, AbnAmroPublishedExample) {
  const std::string file =
      "MT940 example file, ABN AMRO Bank N.V.\r\nChange History\r\nVersion 1.2, 2024: lower-case marks\r\n"
      "This example shows one statement of account 417164300.\r\n\r\nABNANL2A\r\n940\r\nABNANL2A\r\n"
      ":20:ABN AMRO BANK NV\r\n:25:417164300\r\n:28:19321/1\r\n:60F:C250301EUR3236,28\r\n"
      ":61:2503040304c100,00N658NONREF\r\n"
      ":86:/TRTP/SEPA OVERBOEKING/IBAN/NL12RABO0123456789/BIC/RABONL2U/NAME/Bakkerij de Bol/REMI/Terugbetaling/"
      "EREF/NOTPROVIDED\r\n"
      ":61:2503040304d1,49N426NONREF\r\n:86:BEA   NR:XXXXXX   04.03.25/12.29 SHELL NIEUWERKERK,PAS123\r\n"
      ":62F:C250304EUR3334,79\r\n-\r\nEnd of example.\r\n";
  BankWorld w;
  const auto r = w.upload("", "voorbeeld.txt", file);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = Json::parse(r.body);
  EXPECT_EQ(j["source_format"], "Mt940");
  ASSERT_EQ(j["statements"].size(), 1u);
  const auto& s = j["statements"][0];
  EXPECT_EQ(s["account_iban"], "417164300");
  EXPECT_EQ(s["opening_balance"], "3236.28");
  EXPECT_EQ(s["closing_balance"], "3334.79");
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
  EXPECT_EQ(j["warnings"], Json::array());
}

// A Rabobank export with its header line under the built-in profile that
// expects none, amounts with thousands separators.
TEST(StatementForms, RabobankCsvExport) {
  const std::string file =
      "\"IBAN/BBAN\",\"Munt\",\"BIC\",\"Volgnr\",\"Datum\",\"Rentedatum\",\"Bedrag\",\"Saldo na trn\","
      "\"Tegenrekening IBAN/BBAN\",\"Naam tegenpartij\",\"Naam uiteindelijke partij\",\"Naam initi\u00ebrende partij\","
      "\"BIC tegenpartij\",\"Code\",\"Batch ID\",\"Transactiereferentie\",\"Machtigingskenmerk\",\"Incassant ID\","
      "\"Omschrijving-1\"\r\n"
      "\"NL02RABO0123456789\",\"EUR\",\"RABONL2U\",\"000000000000007213\",\"2025-03-05\",\"2025-03-05\","
      "\"+1.250,00\",\"+2.486,80\",\"NL91ABNA0417164300\",\"Jansen Installatie\",,,\"ABNANL2A\",\"cb\",\"\",\"\",\"\","
      "\"\",\"Factuur F-2025-1\"\r\n"
      "\"NL02RABO0123456789\",\"EUR\",\"RABONL2U\",\"000000000000007214\",\"2025-03-06\",\"2025-03-06\","
      "\"-2,50\",\"+2.484,30\",\"NL42RABO0114164838\",\"Spotify\",,,\"RABONL2U\",\"ei\",\"\",\"\",\"\",\"\","
      "\"Abonnement maart\"\r\n";
  BankWorld w;
  const auto r = w.upload("?format=rabo&account_iban=NL02RABO0123456789", "export.csv", file);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto entries = Json::parse(r.body)["statements"][0]["entries"];
  ASSERT_EQ(entries.size(), 2u);
  expect_entry(entries[0],
               {"2025-03-05", "1250.00", "Credit", nullptr, "Jansen Installatie", kR1Iban, nullptr,
                "Factuur F-2025-1"},
               "credit");
  expect_entry(entries[1],
               {"2025-03-06", "2.50", "Debit", nullptr, "Spotify", "NL42RABO0114164838", nullptr, "Abonnement maart"},
               "debit");
  EXPECT_EQ(w.text("SELECT group_concat(amount, ' ') FROM bank_staging_lines"), "1250.00 2.50");
}

}  // namespace
}  // namespace morvinta::bank_test
