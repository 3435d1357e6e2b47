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
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto r = w.upload("", "afschrift.xml", c.file);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const auto j = Json::parse(r.body);
    ASSERT_EQ(j["statements"][0]["entries"].size(), 1u) << c.name;
    expect_entry(j["statements"][0]["entries"][0], c.expect, c.name);
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 5);
  EXPECT_EQ(w.text("SELECT description FROM bank_staging_lines WHERE statement_date = '2025-04-02' AND "
                   "debit_credit = 'Credit' AND counterparty_name IS NULL"),
            "Zo\u00eb en Ren\u00e9");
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
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 6);
}

}  // namespace
}  // namespace morvinta::bank_test
