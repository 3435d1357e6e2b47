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
       {"2025-04-02", "75.25", "Credit", nullptr, "Webshop Noord BV", "NL55INGB0001234567", "INGBNL2A", "Uitbetaling"}},
      // The counterparty's bank where the banks write it, and beside the
      // parties; the related agents first, also in the later BICFI form.
      {"bank among the related agents",
       camt(entry("CRDT", kBooked,
                  "<RltdPties><Dbtr><Nm>Jansen Installatie</Nm></Dbtr><DbtrAcct><Id><IBAN>NL91ABNA0417164300</IBAN>"
                  "</Id></DbtrAcct><Cdtr><Nm>Eigen BV</Nm></Cdtr></RltdPties><RltdAgts><DbtrAgt><FinInstnId>"
                  "<BIC>ABNANL2A</BIC></FinInstnId></DbtrAgt><CdtrAgt><FinInstnId><BIC>RABONL2U</BIC></FinInstnId>"
                  "</CdtrAgt></RltdAgts><RmtInf><Ustrd>Factuur 18</Ustrd></RmtInf>")),
       {"2025-04-02", "75.25", "Credit", nullptr, "Jansen Installatie", kR1Iban, "ABNANL2A", "Factuur 18"}},
      {"bank beside the parties",
       camt(entry("DBIT", kBooked,
                  "<RltdPties><Cdtr><Nm>Energie BV</Nm></Cdtr><CdtrAcct><Id><IBAN>NL39RABO0300065264</IBAN></Id>"
                  "</CdtrAcct><CdtrAgt><FinInstnId><BIC>RABONL2U</BIC></FinInstnId></CdtrAgt></RltdPties>"
                  "<RmtInf><Ustrd>Termijn</Ustrd></RmtInf>")),
       {"2025-04-02", "75.25", "Debit", nullptr, "Energie BV", "NL39RABO0300065264", "RABONL2U", "Termijn"}},
      {"bank among the related agents in version .08",
       camt(entry("DBIT", kBooked,
                  "<RltdPties><Cdtr><Pty><Nm>Drukkerij Zuid</Nm></Pty></Cdtr><CdtrAcct><Id><IBAN>NL20INGB0001234567"
                  "</IBAN></Id></CdtrAcct><CdtrAgt><FinInstnId><BICFI>ABNANL2A</BICFI></FinInstnId></CdtrAgt>"
                  "</RltdPties><RltdAgts><CdtrAgt><FinInstnId><BICFI>INGBNL2A</BICFI></FinInstnId></CdtrAgt>"
                  "</RltdAgts><RmtInf><Ustrd>Drukwerk</Ustrd></RmtInf>"),
            "", "urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"),
       {"2025-04-02", "75.25", "Debit", nullptr, "Drukkerij Zuid", "NL20INGB0001234567", "INGBNL2A", "Drukwerk"}},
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
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 10);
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
       {"2025-03-05", "5.00", "Credit", nullptr, "Spaarrekening", "123456789", nullptr,
        "0123456789 Spaarrekening   eigen overboeking"}},
      {"Rabobank SEPA IBAN line", rabo_sepa, 1, "621.00",
       {"2025-03-05", "121.00", "Credit", nullptr, "Jansen Installatie BV", kR1Iban, nullptr, "Factuur F-2025-1",
        "F-2025-1"}},
      {"Rabobank before SEPA", rabo_old, 1, "950.00",
       {"2010-01-08", "50.00", "Debit", nullptr, "J. JANSEN", "987654321", nullptr,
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
       {"2025-03-05", "5.00", "Credit", nullptr, "VASTGOED BV", "987654321", nullptr, "HUUR MAART"}},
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

// Who paid, in each bank's own layout: the counterparty's account, BIC and
// name are read from where that bank writes them, the statement's own
// account is never taken for the counterparty, and none of the subfields
// that name the counterparty stays in the description.
TEST(StatementForms, Mt940Counterparties) {
  struct Case {
    std::string name;
    std::string own;  // the :25: account
    std::string line;  // the :61: text
    std::string information;  // from the :86: tag on
    Json counterparty_name;
    Json iban;
    Json bic;
    std::string description;
  };
  const Case cases[] = {
      // Triodos before SEPA: the counterparty's old number in >10, its name in
      // the first purpose line; >31 and >32 are the company's own account and
      // name. A full purpose line goes on in the next one without a break.
      {"Triodos before SEPA", "TRIODOSBANK/0390123456", "110525D000000000080,00NBA NONREF",
       ":86:000>100987654321>20J. JANSEN\r\n>21HUUR PERIODE 01-05 TOT EN M\r\n>22ET 31-05-2011\r\n"
       ">310390123456>32EIGEN BEDRIJF BV\r\n",
       "J. JANSEN", "987654321", nullptr, "HUUR PERIODE 01-05 TOT EN MET 31-05-2011"},
      {"Triodos before SEPA, own account as IBAN", "NL43TRIO0390123456", "110526C000000000012,50NBA NONREF",
       ":86:000>100555555555>20DE GROENE WINKEL\r\n>21RETOUR BESTELLING 17>310390123456>32EIGEN BEDRIJF BV\r\n",
       "DE GROENE WINKEL", "555555555", nullptr, "RETOUR BESTELLING 17"},
      // Triodos in the SEPA years: the IBAN in a purpose line, its BIC after
      // it, and the name after that or in the next line.
      {"Triodos SEPA, name in its own line", "TRIODOSBANK/0666666666", "140106C000000000100,00NBA NONREF",
       ":86:000>100000000000>20OVERBOEKING\r\n>21AA99BBBB0555555555 BBBBAA99\r\n>22NAAM 2\r\n"
       ">23FACTUUR 2014-01\r\n>310666666666>32EIGEN BV\r\n",
       "NAAM 2", "AA99BBBB0555555555", "BBBBAA99", "OVERBOEKING FACTUUR 2014-01"},
      {"Triodos SEPA, name beside the IBAN", "TRIODOSBANK/0999999999", "140107D000000000025,00NBA NONREF",
       ":86:000>10BBBBAA99>20ALGEMENE BETALING>21AA99BBBB0888888888 NAAM TEG\r\n>22ENPARTIJ 3>23CONTRIBUTIE 2014"
       "\r\n>310999999999>32EIGEN BV\r\n",
       "NAAM TEGENPARTIJ 3", "AA99BBBB0888888888", "BBBBAA99", "ALGEMENE BETALING CONTRIBUTIE 2014"},
      {"Triodos SEPA, BIC in a line of its own", "TRIODOSBANK/0999999999", "140108D000000000026,00NBA NONREF",
       ":86:000>20BBBBAA99>21AA99BBBB0888888888 NAAM 3>22CONTRIBUTIE 2015\r\n>310999999999\r\n", "NAAM 3",
       "AA99BBBB0888888888", "BBBBAA99", "CONTRIBUTIE 2015"},
      // Without >31: the name in the first purpose line all the same.
      {"Triodos before SEPA without >31", "TRIODOSBANK/0390123456", "110527D000000000007,00NBA NONREF",
       ":86:000>100555555555>20P. DE BOER>21LIDMAATSCHAP 2011\r\n", "P. DE BOER", "555555555", nullptr,
       "LIDMAATSCHAP 2011"},
      // ABN AMRO iDEAL: the name in /NAME/, the BIC in /BIC/; the ordering
      // party's identification is neither.
      {"ABN AMRO iDEAL", "417164300", "1401020102C17,50N944NONREF",
       swift86("/TRTP/iDEAL/IBAN/NL12ABNA0123456789/BIC/ANDLNL20/NAME/NAAMXXX 1/REMI/0050001234567890 "
               "1234567890 Bestelling 42/EREF/02-01-2014 12:00 0050001234567890/ORDP//ID/"
               "1234567890AQCDEFGHIJ1234567890KLMNO/"),
       "NAAMXXX 1", "NL12ABNA0123456789", "ANDLNL20", "0050001234567890 1234567890 Bestelling 42"},
      // ING before SEPA: the account first; the payment reference after it
      // is no IBAN and no name.
      {"ING before SEPA", "NL20INGB0001234567", "100610D000000000012,00NTRFNONREF",
       ":86:0123456789 EJ46GREENP100610T1456 CLIEOP TMG GIRO\r\n", nullptr, "123456789", nullptr,
       "0123456789 EJ46GREENP100610T1456 CLIEOP TMG GIRO"},
      // ING's unstructured SEPA form: the name ends before the end-to-end id,
      // which the full first line cuts in two.
      {"ING SEPA unstructured", "NL20INGB0001234567", "141020D000000000010,00NDDTNONREF",
       ":86:NL46INGB0008765432 INGBNL2A Creditor Name 01 E2ENA01014ULT241\r\n0201 Incasso oktober\r\n",
       "Creditor Name 01", "NL46INGB0008765432", "INGBNL2A",
       "NL46INGB0008765432 INGBNL2A Creditor Name 01 E2ENA01014ULT2410201 Incasso oktober"},
      // Returned payments: the reason code before the counterparty.
      {"ING return AC04", "NL20INGB0001234567", "141021C000000000010,00NRTINONREF",
       ":86:AC04 NL46INGB0008765432 INGBNL2A Creditor Name 01 E2E0000012\r\n", "Creditor Name 01",
       "NL46INGB0008765432", "INGBNL2A", "AC04 NL46INGB0008765432 INGBNL2A Creditor Name 01 E2E0000012"},
      {"ING return, reason after a marker", "NL20INGB0001234567", "141021C000000000011,00NRTINONREF",
       ":86:Retour MS03 NL46INGB0008765432 INGBNL2A J.Janssen 20120123456789 Factuurnr 123\r\n", "J.Janssen",
       "NL46INGB0008765432", "INGBNL2A",
       "Retour MS03 NL46INGB0008765432 INGBNL2A J.Janssen 20120123456789 Factuurnr 123"},
      {"ING return MS03", "NL20INGB0001234567", "141022C000000000010,00NRTINONREF",
       ":86:/RTRN/MS03/ NL46INGB0008765432 INGBNL2A Creditor Name 02/REMI/USTD//Retour incasso/\r\n",
       "Creditor Name 02", "NL46INGB0008765432", "INGBNL2A", "Retour incasso"},
      // Rabobank before SEPA: no account, the name after NONREF.
      {"Rabobank NONREF and a name", "0123456789", "110721D000000000011,00N030NONREF          TOMTE TUMMETOT AMERSFOORT",
       ":86:BETALINGSKENM. 123456\r\n", "TOMTE TUMMETOT AMERSFOORT", nullptr, nullptr, "BETALINGSKENM. 123456"},
      // Knab: labels for the counterparty's account and name.
      {"Knab", "NL30KNAB0555123456", "140327C000000000045,00NTRFNONREF",
       ":86:FACTUUR 201403110, REK: NL46ABNA0499998748/NAAM: ARBEIDSONGESCHIKTHEIDSFONDS\r\n", 
       "ARBEIDSONGESCHIKTHEIDSFONDS", "NL46ABNA0499998748", nullptr, "FACTUUR 201403110"},
      {"Knab on two lines", "NL30KNAB0555123456", "140328D000000000009,95NTRFNONREF",
       ":86:REK: NL69INGB0123456789/NAAM: Tele2 Nederland BV\r\nABONNEMENT MAART\r\n", "Tele2 Nederland BV",
       "NL69INGB0123456789", nullptr, "ABONNEMENT MAART"},
  };
  const std::string raw_marks[] = {">1", ">2", ">3", "/NAME/", "/ORDP/", "/ID/", "/RTRN/", "REK:", "NAAM:"};
  BankWorld w;
  for (const auto& c : cases) {
    const auto r = w.upload("?format=mt940", "a.txt",
                            ":20:1\r\n:25:" + c.own + "\r\n:60F:C100101EUR0,00\r\n:61:" + c.line + "\r\n" +
                                c.information);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const auto j = Json::parse(r.body);
    const auto& e = j["statements"][0]["entries"][0];
    EXPECT_EQ(e["counterparty_name"], c.counterparty_name) << c.name;
    EXPECT_EQ(e["counterparty_iban"], c.iban) << c.name;
    EXPECT_EQ(e["counterparty_bic"], c.bic) << c.name;
    EXPECT_EQ(e["description"], c.description) << c.name;
    const std::string description = e["description"];
    for (const auto& mark : raw_marks) EXPECT_EQ(description.find(mark), std::string::npos) << c.name << ": " << mark;
    const std::string own = c.own.substr(c.own.size() - 9);
    EXPECT_EQ(description.find(own), std::string::npos) << c.name;
  }
  // The staged line keeps the counterparty the reply names.
  EXPECT_EQ(w.text("SELECT counterparty_iban || ' ' || counterparty_name FROM bank_staging_lines WHERE amount = '80.00'"),
            "987654321 J. JANSEN");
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
