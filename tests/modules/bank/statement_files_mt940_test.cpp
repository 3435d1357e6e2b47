// The MT940 and CSV files of the statement file table.
#include "bank_world_test.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {

namespace {

// A :86: field as SWIFT writes it: lines of at most 65 characters of text
// (the tag not counted), a long text cut wherever the line is full.
std::string swift86(const std::string& text) {
  std::string out = ":86:" + text.substr(0, 65);
  for (std::size_t at = 65; at < text.size(); at += 65) out += "\r\n" + text.substr(at, 65);
  return out + "\r\n";
}

void add_bank_layouts(std::vector<StatementFile>& out) {
  const auto add = [&](const std::string& name, const std::string& content) {
    out.push_back({"mt940: " + name, "", "afschrift.txt", content});
  };
  add("ING with header lines",
      "0000 01INGBNL2AXXXX00001\r\n0000 01INGBNL2AXXXX00001\r\n940 00\r\n:20:INGEB\r\n:25:NL20INGB0001234567EUR\r\n"
      ":28C:00001\r\n:60F:C250301EUR1000,00\r\n:61:250305C121,00NTRFEREF//00000000001\r\n" +
          swift86("/EREF/F2025-1//CNTP/NL91ABNA0417164300/ABNANL2A/Jansen Installatie BV/Utrecht//REMI/USTD//"
                  "Factuur F-2025-1 maart, dank voor uw betaling en tot ziens/") +
          ":62F:C250305EUR1121,00\r\n:64:C250305EUR1121,00\r\n:86:/SUM/1/0/121,00/0,00/\r\n-\r\n");
  add("ABN AMRO with bank headers",
      "ABNANL2A\r\n940\r\nABNANL2A\r\n:20:ABN AMRO BANK NV\r\n:25:417164300\r\n:28:13501/1\r\n"
      ":60F:C250301EUR1000,00\r\n:61:2503050305D25,50N658NONREF\r\n" +
          swift86("/TRTP/SEPA OVERBOEKING/IBAN/NL12RABO0123456789/BIC/RABONL2U/NAME/Bakkerij de Bol/REMI/"
                  "Brood en banket week 10/EREF/NOTPROVIDED") +
          ":62F:C250305EUR974,50\r\n-\r\nABNANL2A\r\n940\r\nABNANL2A\r\n:20:ABN AMRO BANK NV\r\n:25:417164300\r\n"
          ":28:13502/1\r\n:60F:C250305EUR974,50\r\n:61:2503060306D9,00N192NONREF\r\n"
          ":86:GIRO   428428 KPN - DIGITENNE    BETALINGSKENM.\r\n000000042188659 PERIODE 03-2025\r\n"
          ":62F:C250306EUR965,50\r\n-\r\n");
  add("Rabobank with a :940: line",
      ":940:\r\n:20:940S250305\r\n:25:NL02RABO0123456789EUR\r\n:28C:1\r\n:60F:C250304EUR500,00\r\n"
      ":61:250305D12,00N541EREF\r\n" +
          swift86("/EREF/ABC-123//MARF/M1//CSID/NL00ZZZ000000000000//CNTP/NL39RABO0300065264/RABONL2U/Energie BV///"
                  "REMI/USTD//Termijn maart/") +
          ":62F:C250305EUR488,00\r\n");
  add("SWIFT envelope after blank lines",
      "\r\n\r\n{1:F01TRIONL2UXXXX0000000000}{2:O9401200250305TRIONL2UXXXX00000000002503051200N}{3:}{4:\r\n"
      ":20:STMT\r\n:25:NL10TRIO0123456789\r\n:60F:C250304EUR0,00\r\n:61:250305C40,00NMSCNONREF\r\n"
      ":86:12.34.56.789 J. de Vries\r\nterugbetaling lening\r\n:62F:C250305EUR40,00\r\n-}{5:}");
  add("blank lines before :20:",
      "\n\n:20:STMT\n:25:NL30KNAB0123456789\n:60F:C250304EUR0,00\n:61:250305C5,00NTRFNONREF\n"
      ":86:0123456789 Spaarrekening   eigen overboeking\n:62F:C250305EUR5,00\n");
  // Rabobank's SEPA form: the counterparty's IBAN on the line after :61:.
  add("Rabobank SEPA IBAN line",
      ":940:\r\n:20:940S250305\r\n:25:NL02RABO0123456789 EUR\r\n:28C:0\r\n:60F:C250304EUR000000000500,00\r\n"
      ":61:250305C000000000121,00N541EREF\r\nNL91ABNA0417164300\r\n"
      ":86:/EREF/F-2025-1//ORDP//NAME/Jansen Installatie BV/ADDR/Utrecht/REMI/Factuur F-2025-1\r\n"
      ":62F:C250305EUR000000000621,00\r\n");
  // Rabobank before SEPA: account and name on the :61: line, one :86: tag
  // for each line of the text.
  add("Rabobank before SEPA",
      ":20:940A100108\r\n:25:0123456789EUR\r\n:28C:00001\r\n:60F:C100107EUR000000001000,00\r\n"
      ":61:100108D000000000050,00N1020987654321    J. JANSEN\r\n:86:BETALINGSKENM. 1234567890\r\n"
      ":86:FACTUUR 2010-17\r\n:86:KLANTNR 4411\r\n:86:TERMIJN JANUARI\r\n:62F:C100108EUR000000000950,00\r\n");
  // Triodos: numbered subfields, the counterparty's account in >10 and >31,
  // the text in >20.., the name in >32.
  add("Triodos subfields",
      ":20:1\r\n:25:TRIODOSBANK/0390123456\r\n:28:1\r\n:60F:C250301EUR000000001000,00\r\n"
      ":61:250305D000000000045,67NBA NONREF\r\n"
      ":86:000>100987654321 >20ALGEMENE BETALING  >21ZORGVERZEKERAAR MAART\r\n"
      ">31NL44RABO0123456789>32ACHMEA ZORGVERZEKERINGEN\r\n:62F:C250305EUR000000000954,33\r\n");
  // ING in the SEPA years: the old number, the IBAN and the BIC before the name.
  add("ING SEPA free form",
      ":20:INGEB\r\n:25:NL20INGB0001234567EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n"
      ":61:250306C250,00NTRFNONREF//0123456789012\r\n/TRCD/00100/\r\n"
      ":86:0123456789 NL69INGB0123456789 INGBNL2A J. Janssen\r\nFactuur 2025-001\r\n:62F:C250306EUR1250,00\r\n");
  // ING's InsideBusiness Payments form: the beneficiary in /BENM/, named or by position.
  add("ING IBP named beneficiary",
      ":20:P250307\r\n:25:NL20INGB0001234567EUR\r\n:28C:00002\r\n:60F:C250306EUR1250,00\r\n"
      ":61:250307D45,00NTRFNONREF//000000000000002\r\n/TRCD/01028/\r\n"
      ":86:/BENM//NAME/Tele2 Nederland BV/ID/NL69INGB0123456789//REMI///Factuur 7781/\r\n"
      ":62F:C250307EUR1205,00\r\n");
  add("ING IBP beneficiary by position",
      ":20:P250308\r\n:25:NL20INGB0001234567EUR\r\n:28C:00003\r\n:60F:C250307EUR1205,00\r\n"
      ":61:250308D45,00NTRFNONREF//000000000000003\r\n"
      ":86:/BENM/NL69INGB0123456789/INGBNL2A/Tele2 Nederland BV/Amsterdam//REMI/USTD//Factuur 7782/\r\n"
      ":62F:C250308EUR1160,00\r\n");
  // ISO-8859-1, as banks write it (0x80 is Windows-1252's euro sign).
  add("a Latin-1 byte",
      ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:60F:C250301EUR0,00\r\n:61:250305C40,00NTRFNONREF\r\n"
      ":86:Terugbetaling caf\xE9 De Zo\xEB \x80 40\r\n:62F:C250305EUR40,00\r\n");
  // ABN AMRO's published example as a user saves it: text before and after
  // the statement, marks in lower case.
  out.push_back(
      {"mt940: ABN AMRO published example", "", "voorbeeld.txt",
       "MT940 example file, ABN AMRO Bank N.V.\r\nChange History\r\nVersion 1.2, 2024: lower-case marks\r\n"
       "This example shows one statement of account 417164300.\r\n\r\nABNANL2A\r\n940\r\nABNANL2A\r\n"
       ":20:ABN AMRO BANK NV\r\n:25:417164300\r\n:28:19321/1\r\n:60F:C250301EUR3236,28\r\n"
       ":61:2503040304c100,00N658NONREF\r\n"
       ":86:/TRTP/SEPA OVERBOEKING/IBAN/NL12RABO0123456789/BIC/RABONL2U/NAME/Bakkerij de Bol/REMI/Terugbetaling/"
       "EREF/NOTPROVIDED\r\n"
       ":61:2503040304d1,49N426NONREF\r\n:86:BEA   NR:XXXXXX   04.03.25/12.29 SHELL NIEUWERKERK,PAS123\r\n"
       ":62F:C250304EUR3334,79\r\n-\r\nEnd of example.\r\n"});
  out.push_back({"mt940: detected without a name", "", "x.txt",
                 ":20:STMT\n:25:NL02RABO0123456789EUR\n:60F:C250301EUR100,00\n"
                 ":61:2503050305C50,00NTRFNONREF\n:86:Huur maart\n:62F:C250305EUR150,00\n"});
  out.push_back({"mt940: blocks, balances and continuations", "", "x.sta",
                 ":20:A\r\n:25:NL91ABNA0417164300EUR\r\n:60F:D231231EUR100,00\r\n:61:2401020102C5,00NTRFNONREF\r\n"
                 "ACME BV\r\n/IBAN/NL12RABO0123456789\r\n:62F:C240102EUR95,00\r\n"
                 ":20:B\n:25:NL02\n:61:2401030103D1,00NTRF\nX/NAME/Shop BV/REMI/Invoice 12\n:86:Betaling\n:62F:C240103EUR0,00\n"
                 "-}\n"});
  out.push_back({"mt940: balance marks in lower case", "", "x.sta",
                 ":20:C\n:25:NL03\n:60F:d250301SEK100,00\n:62F:c250301SEK5,00\n"});
  out.push_back({"mt940: envelopes", "", "x.sta",
                 "{1:F01}{2:I940}{4:\n:20:A\n:25:NL01\n:61:2401020102C5,00NTRF\n:62F:C240102EUR5,00\n-}{5:{CHK:1}}{4:\n"
                 ":20:B\n:25:NL02\n:62F:C240102EUR0,00\n-}"});
  out.push_back({"mt940: statements with and without lines", "", "x.sta",
                 ":20:A\n:25:NL01\n:61:250101D1,00NTRFNONREF\n:62F:D250101EUR1,00\n:20:B\n:25:NL02\n"
                 ":62F:C250101EUR0,00\n:20:C\n:25:NL03\n:61:250102D2,00NTRFNONREF\n:61:250103D3,00NTRFNONREF\n"
                 ":62F:D250103EUR5,00\n"});
}

// Numbered subfields in other forms: the old account in >10 when >31 is
// not given, a BIC in >30, "?" for ">" as German banks write them.
void add_numbered(std::vector<StatementFile>& out) {
  const std::pair<std::string, std::string> fields[] = {
      {"old account in >10", ":86:000>100987654321>20HUUR MAART>32VASTGOED BV\r\n"},
      {"German subfields", ":86:166?00GUTSCHRIFT?20RECHNUNG 4711?30COBADEFFXXX?31DE89370400440532013000?32MUSTER GMBH\r\n"},
      {"booking text only", ":86:000>00OVERBOEKING\r\n"},
  };
  for (const auto& [name, information] : fields) {
    out.push_back({"mt940 numbered: " + name, "?format=mt940", "a.txt",
                   ":20:1\r\n:25:NL01\r\n:61:250305C5,00NTRFNONREF\r\n" + information + ":62F:C250305EUR5,00\r\n"});
  }
}

// Who paid, in each bank's own layout: one line after the statement's own
// account (:25:), its :61: text and its :86: field.
void add_counterparties(std::vector<StatementFile>& out) {
  struct Line {
    std::string name;
    std::string own;
    std::string line;
    std::string information;
  };
  const Line lines[] = {
      // Triodos before SEPA: the counterparty's old number in >10, its name in
      // the first purpose line; >31 and >32 are the company's own account and
      // name. A full purpose line goes on in the next one without a break.
      {"Triodos before SEPA", "TRIODOSBANK/0390123456", "110525D000000000080,00NBA NONREF",
       ":86:000>100987654321>20J. JANSEN\r\n>21HUUR PERIODE 01-05 TOT EN M\r\n>22ET 31-05-2011\r\n"
       ">310390123456>32EIGEN BEDRIJF BV\r\n"},
      {"Triodos before SEPA, own account as IBAN", "NL43TRIO0390123456", "110526C000000000012,50NBA NONREF",
       ":86:000>100555555555>20DE GROENE WINKEL\r\n>21RETOUR BESTELLING 17>310390123456>32EIGEN BEDRIJF BV\r\n"},
      // Triodos in the SEPA years: the IBAN in a purpose line, its BIC after
      // it, and the name after that or in the next line.
      {"Triodos SEPA, name in its own line", "TRIODOSBANK/0666666666", "140106C000000000100,00NBA NONREF",
       ":86:000>100000000000>20OVERBOEKING\r\n>21AA99BBBB0555555555 BBBBAA99\r\n>22NAAM 2\r\n"
       ">23FACTUUR 2014-01\r\n>310666666666>32EIGEN BV\r\n"},
      {"Triodos SEPA, name beside the IBAN", "TRIODOSBANK/0999999999", "140107D000000000025,00NBA NONREF",
       ":86:000>10BBBBAA99>20ALGEMENE BETALING>21AA99BBBB0888888888 NAAM TEG\r\n>22ENPARTIJ 3>23CONTRIBUTIE 2014"
       "\r\n>310999999999>32EIGEN BV\r\n"},
      {"Triodos SEPA, BIC in a line of its own", "TRIODOSBANK/0999999999", "140108D000000000026,00NBA NONREF",
       ":86:000>20BBBBAA99>21AA99BBBB0888888888 NAAM 3>22CONTRIBUTIE 2015\r\n>310999999999\r\n"},
      // Without >31: the name in the first purpose line all the same.
      {"Triodos before SEPA without >31", "TRIODOSBANK/0390123456", "110527D000000000007,00NBA NONREF",
       ":86:000>100555555555>20P. DE BOER>21LIDMAATSCHAP 2011\r\n"},
      // ABN AMRO iDEAL: the name in /NAME/, the BIC in /BIC/; the ordering
      // party's identification is neither.
      {"ABN AMRO iDEAL", "417164300", "1401020102C17,50N944NONREF",
       swift86("/TRTP/iDEAL/IBAN/NL12ABNA0123456789/BIC/ANDLNL20/NAME/NAAMXXX 1/REMI/0050001234567890 "
               "1234567890 Bestelling 42/EREF/02-01-2014 12:00 0050001234567890/ORDP//ID/"
               "1234567890AQCDEFGHIJ1234567890KLMNO/")},
      // ING before SEPA: the account first; the payment reference after it
      // is no IBAN and no name.
      {"ING before SEPA", "NL20INGB0001234567", "100610D000000000012,00NTRFNONREF",
       ":86:0123456789 EJ46GREENP100610T1456 CLIEOP TMG GIRO\r\n"},
      // ING's unstructured SEPA form: the name ends before the end-to-end id,
      // which the full first line cuts in two.
      {"ING SEPA unstructured", "NL20INGB0001234567", "141020D000000000010,00NDDTNONREF",
       ":86:NL46INGB0008765432 INGBNL2A Creditor Name 01 E2ENA01014ULT2410201\r\n Incasso oktober\r\n"},
      // Returned payments: the reason code before the counterparty.
      {"ING return AC04", "NL20INGB0001234567", "141021C000000000010,00NRTINONREF",
       ":86:AC04 NL46INGB0008765432 INGBNL2A Creditor Name 01 E2E0000012\r\n"},
      {"ING return, reason after a marker", "NL20INGB0001234567", "141021C000000000011,00NRTINONREF",
       ":86:Retour MS03 NL46INGB0008765432 INGBNL2A J.Janssen 20120123456789 Factuurnr 123\r\n"},
      {"ING return MS03", "NL20INGB0001234567", "141022C000000000010,00NRTINONREF",
       ":86:/RTRN/MS03/ NL46INGB0008765432 INGBNL2A Creditor Name 02/REMI/USTD//Retour incasso/\r\n"},
      // Rabobank before SEPA: no account, the name after NONREF.
      {"Rabobank NONREF and a name", "0123456789",
       "110721D000000000011,00N030NONREF          TOMTE TUMMETOT AMERSFOORT", ":86:BETALINGSKENM. 123456\r\n"},
      // Knab: labels for the counterparty's account and name.
      {"Knab", "NL30KNAB0555123456", "140327C000000000045,00NTRFNONREF",
       ":86:FACTUUR 201403110, REK: NL46ABNA0499998748/NAAM: ARBEIDSONGESCHIKTHEIDSFONDS\r\n"},
      {"Knab on two lines", "NL30KNAB0555123456", "140328D000000000009,95NTRFNONREF",
       ":86:REK: NL69INGB0123456789/NAAM: Tele2 Nederland BV\r\nABONNEMENT MAART\r\n"},
  };
  for (const auto& l : lines) {
    out.push_back({"mt940 counterparty: " + l.name, "?format=mt940", "a.txt",
                   ":20:1\r\n:25:" + l.own + "\r\n:60F:C100101EUR0,00\r\n:61:" + l.line + "\r\n" + l.information +
                       ":62F:C100101EUR0,00\r\n"});
  }
}

// A :61: line alone in each of its forms: fixed-width fields, reversal
// marks, marks in lower case (as ABN AMRO writes them).
void add_statement_lines(std::vector<StatementFile>& out) {
  for (const std::string line : {"2312311231C1234,56NTRFNONREF", "231231RD1234,56NTRF//B3L2512345",
                                 "231231RC1234,56NTRF//X//Y", "2501020102D12,5NTRFREF", "2503040304d1,49N426NONREF",
                                 "250304c5,00NTRFNONREF", "250304rc5,00NTRFNONREF"}) {
    out.push_back({"mt940 :61: " + line, "?format=mt940", "x.txt", ":20:X\n:25:NL01\n:61:" + line + "\n:62F:C250101EUR0,00\n"});
  }
}

// The counterparty's account at another bank holding the digits of the
// company's old account number, which only the statement's bank tells apart
// from the company's own account.
void add_own_number_at_other_banks(std::vector<StatementFile>& out) {
  const auto add = [&](const std::string& name, const std::string& content) {
    out.push_back({"mt940 own number: " + name, "", "afschrift.sta", content});
  };
  const std::string abn_header = "ABNANL2A\r\n940\r\nABNANL2A\r\n:20:ABN AMRO BANK NV\r\n";
  const std::string lines =
      ":28:1/1\r\n:60F:C140101EUR100,00\r\n:61:1401020102C17,50N944NONREF\r\n" +
      swift86("/TRTP/iDEAL/IBAN/NL73ANDL0123456789/BIC/ANDLNL20/NAME/Webwinkel Noord/REMI/Bestelling 42/"
              "EREF/NOTPROVIDED") +
      ":61:1401030103D50,00N658NONREF\r\n" +
      swift86("/TRTP/SEPA OVERBOEKING/IBAN/NL65ABNA0123456789/BIC/ABNANL2A/NAME/Eigen BV/REMI/Naar spaarrekening/"
              "EREF/NOTPROVIDED") +
      ":62F:C140103EUR67,50\r\n-\r\n";
  // The bank from the header lines, and from the BIC before the account.
  add("ABN AMRO header", abn_header + ":25:123456789\r\n" + lines);
  add("ABN AMRO BIC before the account", ":20:ABN AMRO BANK NV\r\n:25:ABNANL2A/123456789\r\n" + lines);
  // Knab's label with an ING account; the statement does not say its bank.
  add("Knab label", ":20:1\r\n:25:123456789\r\n:60F:C140101EUR0,00\r\n:61:140327C000000000045,00NTRFNONREF\r\n"
                    ":86:FACTUUR 2014-03, REK: NL65INGB0123456789/NAAM: J. JANSEN\r\n:62F:C140327EUR45,00\r\n");
}

// Triodos writes its text in subfields of 27 characters, cut wherever one
// is full: joined as written, a name is split from the text only where a
// word ends.
void add_triodos_text(std::vector<StatementFile>& out) {
  const std::pair<std::string, std::string> fields[] = {
      {"text through every line",
       ":86:000>100390999999>20ALGEMENE TUSSENREKENING KOS>21TEN VAN 01-10-2010 TOT EN M\r\n>22ET 31-12-2010"
       ">310390123456\r\n"},
      {"a word cut at the first line", ":86:000>100390999998>20TENAAMSTELLING TEGENREKENIN>21G 1111222233334444\r\n"},
      {"a line beginning with its space",
       ":86:000>100555555555>20P. DE BOER>21CORRECTIE OP BOEKING VAN DE>22 TRANSACTIE 2011\r\n"},
  };
  for (const auto& [name, information] : fields) {
    out.push_back({"mt940 triodos: " + name, "", "triodos.sta",
                   ":20:1\r\n:25:TRIODOSBANK/0390123456\r\n:28:1\r\n:60F:C101201EUR000000001000,00\r\n"
                   ":61:101231D000000000027,40NBA NONREF\r\n" + information + ":62F:C101231EUR000000000972,60\r\n"});
  }
}

// ING's free form of 2012: the old number and the kind of payment first,
// then a line with the IBAN, the BIC and the name; labels and references
// where a name would stand.
void add_ing_2012(std::vector<StatementFile>& out) {
  const std::pair<std::string, std::string> lines[] = {
      {"kind of payment before the IBAN line",
       ":61:120103D000000000012,34NDDTNONREF//0000000001\r\n/TRCD/01028/\r\n"
       ":86:0123456789 Europese Incasso doorlopend\r\nNL69INGB0123456789 INGBNL2A J. Jansen\r\nContributie 2012\r\n"},
      {"kind of payment after :61:",
       ":61:120104D000000000012,34NDDTNONREF\r\nEuropese Incasso doorlopend\r\n"
       ":86:NL69INGB0123456789 INGBNL2A J. Jansen\r\nContributie 2012\r\n"},
      {"a label after the BIC",
       ":61:120105D000000000019,95NTRFNONREF\r\n:86:NL46INGB0008765432 INGBNL2A KN: 1234567890123456\r\n"
       "Bestelling webwinkel\r\n"},
      // The IBAN and BIC ending the line of the old number and the kind of
      // payment; the name begins the next line, before the creditor's id.
      {"IBAN and BIC ending the first line",
       ":61:120107D000000000012,34NDDTNONREF\r\n"
       ":86:0123456789 Europese Incasso doorlopend NL69INGB0123456789 INGBNL2A\r\n"
       "J. Jansen NL32ZZZ123456780000\r\nContributie 2012\r\n"},
      {"iDEAL without a name",
       ":61:120106D000000000029,95NTRFNONREF\r\n"
       ":86:NL46INGB0008765432 ING iDEAL KN: TMG TANGO TRANSACTIENR 0050001234567890\r\n"},
  };
  for (const auto& [name, line] : lines) {
    out.push_back({"mt940 ING 2012: " + name, "", "ing.sta",
                   ":20:INGEB\r\n:25:NL20INGB0001234567EUR\r\n:28C:00001\r\n:60F:C120101EUR1000,00\r\n" + line +
                       ":62F:C120101EUR1000,00\r\n"});
  }
}

// ASN's free text: the counterparty's IBAN, then its name, whatever the
// name looks like; then the description.
void add_asn(std::vector<StatementFile>& out) {
  const std::pair<std::string, std::string> names[] = {
      {"a name beginning with SEPA", "SEPA Solutions BV"},
      {"a name beginning with ING iDEAL", "ING iDEAL Webwinkel BV"},
      {"a name beginning with Europese Incasso", "Europese Incasso Stichting"},
      {"a name holding a word ending in a colon", "Kapper: De Schaar"},
  };
  for (const auto& [name, counterparty] : names) {
    out.push_back({"mt940 ASN: " + name, "", "asn.sta",
                   ":20:0000000000\r\n:25:NL12ASNB0123456789\r\n:28C:1\r\n:60F:C250301EUR100,00\r\n"
                   ":61:250305D12,50NOVBNONREF\r\n:86:NL91ABNA0417164300 " + counterparty +
                       "\r\nFactuur 2025-1\r\n:62F:C250305EUR87,50\r\n"});
  }
  // Knab's labels: a name holding a word that ends in a colon.
  out.push_back({"mt940 Knab: a name holding a colon", "", "knab.sta",
                 ":20:1\r\n:25:NL30KNAB0555123456\r\n:60F:C250301EUR0,00\r\n:61:250305D000000000018,00NTRFNONREF\r\n"
                 ":86:KNIPBEURT MAART, REK: NL46ABNA0499998748/NAAM: KAPPER: DE SCHAAR\r\n:62F:C250305EUR0,00\r\n"});
}

// SWIFT subfields read whole: none left in a description or a name.
void add_subfield_forms(std::vector<StatementFile>& out) {
  const auto rabobank = [](const std::string& information) {
    return ":940:\r\n:20:940S140304\r\n:25:NL02RABO0123456789 EUR\r\n:28C:0\r\n:60F:C140303EUR500,00\r\n"
           ":61:140304D000000000019,95N102EREF\r\n" + information + ":62F:C140304EUR480,05\r\n";
  };
  out.push_back({"mt940 subfields: Rabobank account with its bank", "", "rabo.sta",
                 rabobank(":86:/EREF/20140304-1234//BENM//NAME/Wehkamp BV/ACCW/NL54INGB0006752576,INGBNL2A/"
                          "REMI/Bestelling 12345/\r\n")});
  out.push_back({"mt940 subfields: Rabobank empty remittance", "", "rabo.sta",
                 rabobank(":86:/EREF/20140305-7788//BENM//NAME/Wehkamp BV/REMI/\r\n")});
  out.push_back({"mt940 subfields: Rabobank name ending its line", "", "rabo.sta",
                 rabobank(":86:/EREF/NOTPROVIDED//ORDP//NAME/Wehkamp BV\r\n04-03-2014 retour/REMI/Retour 12345/\r\n")});
  out.push_back({"mt940 subfields: ABN AMRO batch", "", "abn.sta",
                 "ABNANL2A\r\n940\r\nABNANL2A\r\n:20:ABN AMRO BANK NV\r\n:25:417164300\r\n:28:1/1\r\n"
                 ":60F:C140301EUR1000,00\r\n:61:1403040304D250,00N935NONREF\r\n" +
                     swift86("/TRTP/SEPA BATCH/PREF/B2014030412345/NRTX/3/") + ":62F:C140304EUR750,00\r\n-\r\n"});
}

// Each format known by its content, whatever the file is called and in
// whatever Unicode form it was saved.
void add_by_content(std::vector<StatementFile>& out) {
  const std::string mt940 = ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:60F:C250301EUR100,00\r\n"
                            ":61:2503050305C50,00NTRFNONREF\r\n:86:Huur maart\r\n:62F:C250305EUR150,00\r\n";
  out.push_back({"by content: MT940 named .xml", "", "afschrift.xml",
                 "ABNANL2A\r\n940\r\nABNANL2A\r\n" + mt940});
  const auto utf16 = [](const std::string& utf8, bool big_endian, bool mark) {
    std::string out = mark ? (big_endian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    // The fixtures are ASCII but for letters of U+00C0..U+00FF ("\xC3..").
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      unsigned unit = static_cast<unsigned char>(utf8[i]);
      if (unit == 0xC3) unit = 0xC0 | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
      const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
      out.push_back(big_endian ? high : low);
      out.push_back(big_endian ? low : high);
    }
    return out;
  };
  std::string camt_file = camt("<Ntry><Amt Ccy=\"EUR\">12.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-03-06"
                               "</Dt></BookgDt><AddtlNtryInf>Caf\xC3\xA9 maart</AddtlNtryInf></Ntry>");
  out.push_back({"by content: CAMT named .sta", "", "afschrift.sta", camt_file});
  camt_file.replace(camt_file.find("UTF-8"), 5, "UTF-16");
  out.push_back({"by content: CAMT in UTF-16 little-endian", "", "afschrift.xml", utf16(camt_file, false, true)});
  out.push_back({"by content: CAMT in UTF-16 big-endian", "", "afschrift.053", utf16(camt_file, true, true)});
  out.push_back({"by content: CSV in UTF-16", "", "export.csv",
                 utf16("datum,bedrag,omschrijving,naam,iban\r\n2025-03-01,-12.50,Caf\xC3\xA9 maart,Zo\xC3\xAB BV,"
                       "NL91ABNA0417164300\r\n",
                       false, true)});
  out.push_back({"by content: MT940 in UTF-16 without a mark", "", "afschrift.txt", utf16(mt940, false, false)});
}

// The first :86: line at its width: 65 characters of text after the tag
// fill it and the text runs on in the next line without a space (a name, an
// IBAN cut at the joint); a shorter line ends where the bank ended it.
void add_line_widths(std::vector<StatementFile>& out) {
  const auto rabobank = [](const std::string& information) {
    return ":940:\r\n:20:940S250305\r\n:25:NL02RABO0123456789 EUR\r\n:28C:0\r\n:60F:C250304EUR500,00\r\n"
           ":61:250305D000000000019,95N102EREF\r\n" + information + ":62F:C250305EUR480,05\r\n";
  };
  const auto ing = [](const std::string& information) {
    return "0000 01INGBNL2AXXXX00001\r\n940 00\r\n:20:INGEB\r\n:25:NL20INGB0001234567EUR\r\n:28C:00001\r\n"
           ":60F:C250301EUR1000,00\r\n:61:250305D19,95NTRFEREF//00000000002\r\n" + information +
           ":62F:C250305EUR980,05\r\n-\r\n";
  };
  const auto add = [&](const std::string& name, const std::string& content) {
    out.push_back({"mt940 width: " + name, "", "afschrift.sta", content});
  };
  add("Rabobank name across the joint",
      rabobank(":86:/EREF/2025030512345678901234567//BENM//NAME/Koffiebranderij Noord\r\n"
               "erland B.V./REMI/Bestelling 4411/\r\n"));
  add("Rabobank line of 61 ending at a word",
      rabobank(":86:/EREF/20250305-441//BENM//NAME/Jansen BV/REMI/Bonen en Koffie\r\nHuis maart/\r\n"));
  add("ING name across the joint",
      ing(":86:/EREF/F2025-0000000001//CNTP/NL91ABNA0417164300/ABNANL2A/Koffie T\r\n"
          "estbedrijf/Amsterdam//REMI/USTD//Factuur 2025-17/\r\n"));
  add("ING IBAN across the joint",
      ing(":86:/EREF/E2E-20250305-00000000000000000000001//BENM/NL50INGB00076543\r\n"
          "21/INGBNL2A/Koffie Testbedrijf/Utrecht//REMI/USTD//Factuur 2025-18/\r\n"));
}


// A :86: field as a bank writes it that counts the tag in the first line's
// 65 characters (ABN AMRO's SEPA export, ING's structured sample): 61
// characters of text after the tag, 65 on every next line.
std::string swift86_with_tag(const std::string& text) {
  std::string out = ":86:" + text.substr(0, 61);
  for (std::size_t at = 61; at < text.size(); at += 65) out += "\r\n" + text.substr(at, 65);
  return out + "\r\n";
}

// Each file read at the width its own lines show: the tag counted in the
// first line or not, lines longer than SWIFT's that were never cut, widths
// counted in characters (also of a Latin-1 file); and the envelopes a file
// may hold, the last one empty.
void add_widths_of_files(std::vector<StatementFile>& out) {
  const auto add = [&](const std::string& name, const std::string& content) {
    out.push_back({"mt940 width: " + name, "", "afschrift.sta", content});
  };
  add("ABN AMRO counting the tag",
      "ABNANL2A\r\n940\r\nABNANL2A\r\n:20:ABN AMRO BANK NV\r\n:25:417164300\r\n:28:1/1\r\n:60F:C140101EUR100,00\r\n"
      ":61:1401020102C17,50N944NONREF\r\n" +
          swift86_with_tag("/TRTP/iDEAL/IBAN/NL12ABNA0123456789/BIC/ANDLNL20/NAME/NAAMXXX 1/REMI/0050001234567890 "
                           "Bestelling 42/EREF/NOTPROVIDED") +
          ":61:1401030103D50,00N658NONREF\r\n" +
          swift86_with_tag("/TRTP/SEPA OVERBOEKING/IBAN/NL39RABO0300065264/BIC/RABONL2U/NAME/Jansen Installatie BV/"
                           "REMI/Factuur 2025-9/EREF/NOTPROVIDED") +
          ":62F:C140103EUR67,50\r\n-\r\n");
  const std::string ing_head = "0000 01INGBNL2AXXXX00001\r\n940 00\r\n:20:INGEB\r\n:25:NL20INGB0001234567EUR\r\n"
                               ":28C:00001\r\n:60F:C250301EUR1000,00\r\n";
  add("ING counting the tag",
      ing_head + ":61:250305D19,95NTRFEREF//00000000003\r\n" +
          swift86_with_tag("/EREF/F2025-000000000000019//IBAN/NL50INGB0007654321/BIC/INGBNL2A/NAME/Koffie Testbedrijf/"
                           "REMI/Factuur 2025-19/") +
          ":61:250306D20,00NTRFEREF//00000000004\r\n" +
          swift86_with_tag("/EREF/F2025-000000000000020//IBAN/NL91ABNA0417164300/BIC/ABNANL2A/NAME/Jansen BV/"
                           "REMI/Factuur 2025-20/") +
          ":62F:C250306EUR960,05\r\n-\r\n");
  // Lines never cut: one longer than SWIFT's, so one of 65 ended where the
  // bank ended it too.
  add("Triodos unwrapped",
      "{1:F01TRIONL2UXXXX0000000000}{2:O9401200250305TRIONL2UXXXX00000000002503051200N}{3:}{4:\r\n"
      ":20:STMT\r\n:25:NL10TRIO0123456789\r\n:60F:C250304EUR100,00\r\n:61:250305D12,00NMSCNONREF\r\n"
      ":86:/TRTP/SEPA OVERBOEKING/IBAN/NL91ABNA0417164300/BIC/ABNANL2A/NAME/Jansen Installatie BV/REMI/"
      "Factuur F-2025-1 maart en april/EREF/NOTPROVIDED\r\n"
      ":61:250306D9,50NMSCNONREF\r\n:86:/EREF/123/IBAN/NL12RABO0123456789/NAME/Bakkerij Bol/REMI/Brood en\r\n"
      "banket week 10\r\n:62F:C250306EUR78,50\r\n-}{5:}");
  add("ING lines of 65 to 68",
      ing_head + ":61:250305D25,00NTRFEREF//00000000005\r\n"
                 ":86:/CNTP/NL12RABO0123456789/RABONL2U/Bakkerij de Bol//REMI/USTD//Brood/\r\n"
                 ":61:250306D30,00NTRFEREF//00000000006\r\n"
                 ":86:/CNTP/NL91ABNA0417164300/ABNANL2A/Janssen BV///REMI/USTD//Factuur\r\n2025-21/\r\n"
                 ":62F:C250306EUR945,00\r\n-\r\n");
  const auto rabobank = [](const std::string& information) {
    return ":940:\r\n:20:940S250305\r\n:25:NL02RABO0123456789 EUR\r\n:28C:0\r\n:60F:C250304EUR500,00\r\n"
           ":61:250305D000000000019,95N102EREF\r\n" + information + ":62F:C250305EUR480,05\r\n";
  };
  // Counted in characters: a line of 64 ending in a letter of two bytes is
  // not full, one of 65 is.
  add("a letter of two bytes ending a line of 64",
      rabobank(":86:/EREF/20250305-0000000000000000004411//BENM//NAME/Brasserie Caf\u00e9\r\n"
               "Noord/REMI/Lunch maart/\r\n"));
  add("a letter of two bytes ending a line of 65",
      rabobank(":86:/EREF/20250305-00000000000000000004412//BENM//NAME/Brasserie Caf\u00e9\r\n"
               "s Noord/REMI/Lunch april/\r\n"));
  add("a Latin-1 letter ending a line of 64",
      rabobank(":86:/EREF/20250305-0000000000000000004411//BENM//NAME/Brasserie Caf\xE9\r\n"
               "Noord/REMI/Lunch maart/\r\n"));
  // A name that goes on in the line after a shorter one.
  add("Rabobank name on two lines",
      rabobank(":86:/EREF/20250305-00000000000004413//BENM//NAME/Koffiebranderij\r\n"
               "Noorderland B.V./REMI/Bestelling 4412/\r\n"));
  // An end-to-end id cut by a full line: the earlier reading (the tag
  // counted) joined it with a space and found none.
  add("Rabobank end-to-end id across the joint",
      rabobank(":86:/BENM//NAME/Jansen BV/REMI/Factuur 2025-000000000000000000003/ERE\r\nF/EV999-2025-03/\r\n"));

  const std::string message = ":20:INGEB\r\n:25:NL20INGB0001234567EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n"
                              ":61:250305C121,00NTRFNONREF\r\n:86:Factuur F-2025-1\r\n:62F:C250305EUR1121,00\r\n-}\r\n";
  const std::string envelope = "{1:F01INGBNL2AXXXX0000000000}{2:I940INGBNL2AXXXXN}{4:\r\n";
  out.push_back({"mt940 envelope: an empty one after a message", "?format=mt940", "afschrift.sta",
                 envelope + message + "{1:F01INGBNL2AXXXX0000000000}{2:I940INGBNL2AXXXXN}{4:\r\n-}\r\n"});
  out.push_back({"mt940 envelope: an empty one, the format found", "", "afschrift.sta",
                 envelope + message + "{1:F01INGBNL2AXXXX0000000000}{2:I940INGBNL2AXXXXN}{4:\r\n-}\r\n"});
  out.push_back({"mt940 envelope: empty ones only after the header", "?format=mt940", "afschrift.sta",
                 envelope + message + "{4:}{4:-}{4:\r\n\r\n-}"});
  out.push_back({"refused: mt940 envelope: a byte-order mark in an empty one", "?format=mt940", "afschrift.sta",
                 envelope + message + "{1:F01INGBNL2AXXXX0000000000}{2:I940INGBNL2AXXXXN}{4:\xEF\xBB\xBF\r\n-}\r\n"});
  // Found by the fuzzer: the last envelope opened at the very end of the
  // file, after damaged lines (made NUL-free, as the upload refuses NULs).
  out.push_back({"refused: mt940 envelope: the last one opened at the end, damaged lines before", "?format=mt940",
                 "afschrift.sta", std::string("0000 01INGBNL2AXXXX00001\r\n940           00\r\n:4567EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n:61:25=0304D19,95NTRFE\xFF\xFF""0:X\n:121\n:61:250304cl5:25:NLF\x02""5-000000000000019//IBAN/NL50INGB0007654321/BI20:INGEB\r\nBAN/NL50INGB0007654321EUR\r\n:28C:00001\r\n:\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF""60F:C250301EUR1000,00\r\n:61:250305D19,95NTRFEREF//00000000003\r\n:86:/EREF/F2025-000000000000019//IBAN/NL50INGB0007654321/BIC/INGB\r\nNL2A/NAME/Koffie Testbedrijf/REMI/Factuur 2025-19/\r\n:61:250306D20,00NT\nNL2A/NAME/Jansen BV/REMI/Factuur 00003\r\n:86:/EREF/F2025-00060,05\r{4:\n")});
  // A letter of UTF-8 cut in two, in a file of UTF-8 text: refused naming
  // its line, not read whole as another encoding.
  out.push_back({"refused: mt940: a letter cut in two", "", "afschrift.sta",
                 ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:60F:C250301EUR0,00\r\n:61:250305C40,00NTRFNONREF\r\n"
                 ":86:Terugbetaling Belgi\u00eb, Zo\u00eb en Ren\u00e9\r\n:61:250306C41,00NTRFNONREF\r\n"
                 ":86:Retour Belgi\xC3 41\r\n:62F:C250306EUR81,00\r\n"});
  // One UTF-8 letter inside a word beside a bad byte is UTF-8 that lost a
  // byte, not Windows-1252 ("Belgi\u00c3\u00ab").
  out.push_back({"refused: mt940: one UTF-8 letter beside a bad byte", "", "afschrift.sta",
                 ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:60F:C250301EUR0,00\r\n:61:250305C40,00NTRFNONREF\r\n"
                 ":86:Terugbetaling Belgi\u00eb\r\n:61:250306C41,00NTRFNONREF\r\n:86:Retour Belgi\xC3 41\r\n"
                 ":62F:C250306EUR81,00\r\n"});
}
}  // namespace

void add_mt940(std::vector<StatementFile>& out) {
  add_line_widths(out);
  add_widths_of_files(out);
  add_statement_lines(out);
  add_bank_layouts(out);
  add_numbered(out);
  add_counterparties(out);
  add_own_number_at_other_banks(out);
  add_triodos_text(out);
  add_ing_2012(out);
  add_asn(out);
  add_subfield_forms(out);
  add_by_content(out);
}

std::string payments_csv(int rows) {
  std::string csv = "datum,bedrag,omschrijving,naam,iban\n";
  for (int i = 0; i < rows; ++i) {
    csv += "2025-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28) + "," +
           std::to_string(i % 3 ? 10 + i % 90 : -(10 + i % 90)) + ".50,Betaling nummer " + std::to_string(i) +
           (i % 7 == 0 ? ",Jansen Installatie," + kR1Iban : ",,") + "\n";
  }
  return csv;
}

void add_csv(std::vector<StatementFile>& out) {
  // A Rabobank export with its header line under the built-in profile that
  // expects none, amounts with thousands separators.
  out.push_back(
      {"csv: Rabobank export", "?format=rabo&account_iban=NL02RABO0123456789", "export.csv",
       "\"IBAN/BBAN\",\"Munt\",\"BIC\",\"Volgnr\",\"Datum\",\"Rentedatum\",\"Bedrag\",\"Saldo na trn\","
       "\"Tegenrekening IBAN/BBAN\",\"Naam tegenpartij\",\"Naam uiteindelijke partij\",\"Naam initi\u00ebrende partij\","
       "\"BIC tegenpartij\",\"Code\",\"Batch ID\",\"Transactiereferentie\",\"Machtigingskenmerk\",\"Incassant ID\","
       "\"Omschrijving-1\"\r\n"
       "\"NL02RABO0123456789\",\"EUR\",\"RABONL2U\",\"000000000000007213\",\"2025-03-05\",\"2025-03-05\","
       "\"+1.250,00\",\"+2.486,80\",\"NL91ABNA0417164300\",\"Jansen Installatie\",,,\"ABNANL2A\",\"cb\",\"\",\"\",\"\","
       "\"\",\"Factuur F-2025-1\"\r\n"
       "\"NL02RABO0123456789\",\"EUR\",\"RABONL2U\",\"000000000000007214\",\"2025-03-06\",\"2025-03-06\","
       "\"-2,50\",\"+2.484,30\",\"NL42RABO0114164838\",\"Spotify\",,,\"RABONL2U\",\"ei\",\"\",\"\",\"\",\"\","
       "\"Abonnement maart\"\r\n"});
  out.push_back({"csv: default layout", "", "x.csv", "datum,bedrag,omschrijving\n2025-03-01,-12.50,Koffie\n"});
  out.push_back({"csv: own account in the counterparty column", "?account_iban=NL02RABO0123456789", "x.csv",
                 "datum,bedrag,omschrijving,naam,iban\n2025-03-01,-12.50,Rente,,NL02 RABO 0123 4567 89\n"
                 "2025-03-02,-5.00,Koffie,Caf\u00e9 Noord,NL91ABNA0417164300\n"});
  out.push_back({"csv: ING profile", "?format=csv_ing", "x.csv", "h\n20250301;Naam;x;NL01;y;Af;12,50;z;Omschrijving\n"});
  out.push_back({"csv: payments", "", "maart.csv", payments_csv(200)});
  // ING's export: its own account in "Rekening"; a line to the company's
  // own account, and an export of two accounts.
  const std::string ing_header =
      "\"Datum\";\"Naam / Omschrijving\";\"Rekening\";\"Tegenrekening\";\"Code\";\"Af Bij\";\"Bedrag (EUR)\";"
      "\"Mutatiesoort\";\"Mededelingen\"\r\n";
  out.push_back({"csv: ING export", "?format=ing", "ing.csv",
                 ing_header +
                     "\"20250303\";\"Jansen Installatie\";\"NL20INGB0001234567\";\"NL91ABNA0417164300\";\"GT\";\"Bij\";"
                     "\"121,00\";\"Overschrijving\";\"Factuur F-2025-1\"\r\n"
                     "\"20250304\";\"Eigen BV\";\"NL20INGB0001234567\";\"NL20INGB0001234567\";\"GT\";\"Af\";"
                     "\"5,00\";\"Overschrijving\";\"Correctie\"\r\n"});
  out.push_back({"csv: ING export of two accounts", "?format=ing", "ing.csv",
                 ing_header +
                     "\"20250303\";\"Jansen Installatie\";\"NL20INGB0001234567\";\"NL91ABNA0417164300\";\"GT\";\"Bij\";"
                     "\"121,00\";\"Overschrijving\";\"Factuur F-2025-1\"\r\n"
                     "\"20250304\";\"Spaarrekening\";\"NL43INGB0007654321\";\"NL20INGB0001234567\";\"GT\";\"Bij\";"
                     "\"50,00\";\"Overschrijving\";\"Sparen\"\r\n"});
}

}  // namespace morvinta::bank_test
