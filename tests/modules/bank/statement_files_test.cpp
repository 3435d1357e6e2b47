/*
 * Builds the table of small statement files that the bank tests upload by name, and writes its
 * CAMT.053 part here. String builders put together single entries and balances, camt() wraps them
 * into a whole document, and the add functions append each result under a prefixed name.
 * statement_files() runs the add functions once, on first use, and keeps the table for the rest of
 * the run. statement_file() looks a name up in that table and throws when it is missing. The
 * amounts, dates and texts written here are repeated literally in the expectations of the tests,
 * so a change on one side needs the same change on the other.
 */
#include "statement_files_test.hpp"

#include <stdexcept>

#include "bank_world_test.hpp"

namespace morvinta::bank_test {

namespace {

// ---------------------------------------------------------------------------
// CAMT.053

std::string camt_entry(const std::string& side, const std::string& dates, const std::string& details) {
  // The amount is fixed at 75.25 euro, which the CAMT cases expect for each of these entries.
  // `dates` and `details` are pasted in as finished XML and nothing is escaped, so a text with &
  // or < must come in already escaped.
  return "<Ntry><Amt Ccy=\"EUR\">75.25</Amt><CdtDbtInd>" + side + "</CdtDbtInd>" + dates +
         "<NtryDtls><TxDtls>" + details + "</TxDtls></NtryDtls></Ntry>";
}

// A booking date without a value date: entries built with it are expected to come back with a null
// value_date.
const std::string kBooked = "<BookgDt><Dt>2025-04-02</Dt></BookgDt>";

// CAMT amounts carry no sign, the indicator beside them does: this opens at 1000.00 and closes at
// 250.00 in debit, so at minus 250.00.
const std::string kBalances =
    "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">1000.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>"
    "<Dt><Dt>2025-03-01</Dt></Dt></Bal>"
    "<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">250.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>"
    "<Dt><Dt>2025-03-31</Dt></Dt></Bal>";

// Names both parties, as banks do: on a credit the debtor is the one who paid, and the creditor is
// the company with its own account. A reader that took the wrong side would report Eigen BV.
const std::string kCreditFromR1 =
    "<Ntry><Amt Ccy=\"EUR\">121.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-03-05</Dt></BookgDt>"
    "<ValDt><Dt>2025-03-05</Dt></ValDt><AcctSvcrRef>REF-1</AcctSvcrRef><NtryDtls><TxDtls><RltdPties>"
    "<Dbtr><Nm>Jansen Installatie</Nm></Dbtr><DbtrAcct><Id><IBAN>" +
    kR1Iban +
    "</IBAN></Id></DbtrAcct><Cdtr><Nm>Eigen BV</Nm></Cdtr><CdtrAcct><Id><IBAN>NL02RABO0123456789</IBAN></Id>"
    "</CdtrAcct></RltdPties><RmtInf><Ustrd>Factuur F-2025-1</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>";


// `amount` is written without a sign, `side` (CRDT or DBIT) gives the direction. The date is
// 2025-03-31 for each code, for an opening balance too.
std::string balance(const std::string& code, const std::string& amount, const std::string& currency,
                    const std::string& side) {
  return "<Bal><Tp><CdOrPrtry><Cd>" + code + "</Cd></CdOrPrtry></Tp><Amt Ccy=\"" + currency + "\">" + amount +
         "</Amt><CdtDbtInd>" + side + "</CdtDbtInd><Dt><Dt>2025-03-31</Dt></Dt></Bal>";
}

// An entry with no party and no transaction details; its text sits in AddtlNtryInf instead of in a
// remittance line. The currency is free, so that an entry can differ from its statement's
// currency.
std::string movement(const std::string& amount, const std::string& currency, const std::string& side,
                     const std::string& text) {
  return "<Ntry><Amt Ccy=\"" + currency + "\">" + amount + "</Amt><CdtDbtInd>" + side +
         "</CdtDbtInd><BookgDt><Dt>2025-03-10</Dt></BookgDt><AddtlNtryInf>" + text + "</AddtlNtryInf></Ntry>";
}

// Names only the debtor, with R1's account. The booking date is fixed, so two of these entries
// differ by amount and text alone.
std::string credit_from_r1(const std::string& amount, const std::string& text) {
  return "<Ntry><Amt Ccy=\"EUR\">" + amount +
         "</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-03-10</Dt></BookgDt><NtryDtls><TxDtls><RltdPties>"
         "<Dbtr><Nm>Jansen Installatie</Nm></Dbtr><DbtrAcct><Id><IBAN>" +
         kR1Iban + "</IBAN></Id></DbtrAcct></RltdPties><RmtInf><Ustrd>" + text +
         "</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>";
}

// A payment between the company and `party`, received (CRDT) or paid.
std::string payment(const std::string& side, const std::string& amount, const std::string& party,
                    const std::string& iban, const std::string& text) {
  // The counterparty is the debtor of money received and the creditor of money paid. Any side
  // other than "CRDT" counts as paid.
  const std::string role = side == "CRDT" ? "Dbtr" : "Cdtr";
  return "<Ntry><Amt Ccy=\"EUR\">" + amount + "</Amt><CdtDbtInd>" + side +
         "</CdtDbtInd><BookgDt><Dt>2025-03-20</Dt></BookgDt><NtryDtls><TxDtls><RltdPties><" + role + "><Nm>" + party +
         "</Nm></" + role + "><" + role + "Acct><Id><IBAN>" + iban + "</IBAN></Id></" + role + "Acct></RltdPties>" +
         "<RmtInf><Ustrd>" + text + "</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>";
}

// Payments that settle open invoices of customer R1 and supplier R2.
void add_settlements(std::vector<StatementFile>& out) {
  // The empty query means the upload names no format, so the file has to be known by its content
  // or name.
  const auto add = [&](const std::string& name, const std::string& filename, const std::string& entries) {
    out.push_back({"camt settlement: " + name, "", filename, camt(entries)});
  };
  const std::string r1 = "Jansen Installatie";
  // One payment for each way of pointing at invoices: one number, two numbers in one text (100.00
  // for F-2025-2 and F-2025-3 together), no number at all (250.00) and a supplier's number on a
  // debit.
  add("payments of five invoices", "maart.xml",
      payment("CRDT", "121.00", r1, kR1Iban, "Factuur F-2025-1") +
          payment("CRDT", "100.00", r1, kR1Iban, "Facturen F-2025-2 en F-2025-3") +
          payment("CRDT", "250.00", r1, kR1Iban, "Betaling maart") +
          payment("DBIT", "80.00", "Energie BV", "NL39RABO0300065264", "Termijn I-77"));
  // Names F-2025-2 again, which the 100.00 in the file above names as well, so it is meant to be
  // uploaded after that one.
  add("a later payment of F-2025-2", "april.xml", payment("CRDT", "60.50", r1, kR1Iban, "Factuur F-2025-2"));
  // Neither payment points at one invoice: the 75.00 gives no number and the 90.00 gives two.
  add("ambiguous payments", "a.xml",
      payment("CRDT", "75.00", r1, kR1Iban, "Betaling") + payment("CRDT", "90.00", r1, kR1Iban, "F-10 en F-12"));
  // payment() writes the same date each time, so the three payments of 121.00 differ only in their
  // text; together they make 363.00 for one invoice. The 40.00 and 60.00 make 100.00, but only the
  // first of them names F-22.
  add("one invoice paid three times", "maart.xml",
      payment("CRDT", "121.00", r1, kR1Iban, "Factuur F-20") +
          payment("CRDT", "121.00", r1, kR1Iban, "Factuur F-20 nogmaals") +
          payment("CRDT", "121.00", r1, kR1Iban, "Factuur F-20 derde keer") +
          payment("CRDT", "40.00", r1, kR1Iban, "Factuur F-22 deel") + payment("CRDT", "60.00", r1, kR1Iban, "Restant"));
  add("a later payment of F-21", "april.xml", payment("CRDT", "121.00", r1, kR1Iban, "Factuur F-21 april"));
}

void add_camt(std::vector<StatementFile>& out) {
  // Tests find these files as "camt: " plus the name, so a renamed entry must be renamed in its
  // test too.
  const auto add = [&](const std::string& name, const std::string& content, const std::string& filename = "afschrift.xml") {
    out.push_back({"camt: " + name, "", filename, content});
  };
  // The dates must be taken as written. The value date is midnight without an offset, so any shift
  // to an earlier time zone would turn April 2 into April 1. The empty second argument of camt()
  // stands for no balances and is there to reach the namespace.
  add("date and time",
      camt(camt_entry("DBIT",
                 "<BookgDt><DtTm>2025-04-01T23:10:00+02:00</DtTm></BookgDt><ValDt><DtTm>2025-04-02T00:00:00</DtTm>"
                 "</ValDt>",
                 "<RmtInf><Ustrd>Huur april</Ustrd></RmtInf>"),
           "", "urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"));
  // The two Ustrd elements are expected as one description with a single blank between them.
  add("two remittance lines",
      camt(camt_entry("DBIT", kBooked, "<RmtInf><Ustrd>Factuur 2025-17</Ustrd><Ustrd>klantnummer 4411</Ustrd></RmtInf>")));
  // The accented letters are single bytes here, which is not valid UTF-8: the text can only be
  // read by following the declared encoding.
  std::string latin1 = camt(camt_entry("CRDT", kBooked, "<RmtInf><Ustrd>Zo\xEB en Ren\xE9</Ustrd></RmtInf>"));
  // Only the first "UTF-8" is replaced, the one in the prolog camt() writes. Were it not there,
  // find would give npos and replace would throw.
  latin1.replace(latin1.find("UTF-8"), 5, "ISO-8859-1");
  add("declared Latin-1", latin1);
  // On a credit the creditor is normally the company itself. This creditor's account is not the
  // statement's own, so the party is expected as the counterparty after all, with the BIC of the
  // creditor's agent.
  add("credit naming only the creditor",
      camt(camt_entry("CRDT", kBooked,
                 "<RltdPties><Cdtr><Nm>Webshop Noord BV</Nm></Cdtr><CdtrAcct><Id><IBAN>NL55INGB0001234567</IBAN></Id>"
                 "</CdtrAcct></RltdPties><RltdAgts><CdtrAgt><FinInstnId><BIC>INGBNL2A</BIC></FinInstnId></CdtrAgt>"
                 "</RltdAgts><RmtInf><Ustrd>Uitbetaling</Ustrd></RmtInf>")));
  // The counterparty's bank where the banks write it, and beside the
  // parties; the related agents first, also in the later BICFI form.
  add("bank among the related agents",
      camt(camt_entry("CRDT", kBooked,
                 "<RltdPties><Dbtr><Nm>Jansen Installatie</Nm></Dbtr><DbtrAcct><Id><IBAN>NL91ABNA0417164300</IBAN>"
                 "</Id></DbtrAcct><Cdtr><Nm>Eigen BV</Nm></Cdtr></RltdPties><RltdAgts><DbtrAgt><FinInstnId>"
                 "<BIC>ABNANL2A</BIC></FinInstnId></DbtrAgt><CdtrAgt><FinInstnId><BIC>RABONL2U</BIC></FinInstnId>"
                 "</CdtrAgt></RltdAgts><RmtInf><Ustrd>Factuur 18</Ustrd></RmtInf>")));
  add("bank beside the parties",
      camt(camt_entry("DBIT", kBooked,
                 "<RltdPties><Cdtr><Nm>Energie BV</Nm></Cdtr><CdtrAcct><Id><IBAN>NL39RABO0300065264</IBAN></Id>"
                 "</CdtrAcct><CdtrAgt><FinInstnId><BIC>RABONL2U</BIC></FinInstnId></CdtrAgt></RltdPties>"
                 "<RmtInf><Ustrd>Termijn</Ustrd></RmtInf>")));
  // The two places hold different BICs, so the result shows which one was read: INGBNL2A from the
  // related agents is expected, not ABNANL2A.
  add("bank among the related agents in version .08",
      camt(camt_entry("DBIT", kBooked,
                 "<RltdPties><Cdtr><Pty><Nm>Drukkerij Zuid</Nm></Pty></Cdtr><CdtrAcct><Id><IBAN>NL20INGB0001234567"
                 "</IBAN></Id></CdtrAcct><CdtrAgt><FinInstnId><BICFI>ABNANL2A</BICFI></FinInstnId></CdtrAgt>"
                 "</RltdPties><RltdAgts><CdtrAgt><FinInstnId><BICFI>INGBNL2A</BICFI></FinInstnId></CdtrAgt>"
                 "</RltdAgts><RmtInf><Ustrd>Drukwerk</Ustrd></RmtInf>"),
           "", "urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"));
  // Only the company's own side named: no counterparty at all.
  add("credit naming only the company",
      camt(camt_entry("CRDT", kBooked,
                 "<RltdPties><Cdtr><Nm>Eigen BV</Nm></Cdtr><CdtrAcct><Id><IBAN>NL02 RABO 0123 4567 89</IBAN></Id>"
                 "</CdtrAcct></RltdPties><RltdAgts><CdtrAgt><FinInstnId><BIC>RABONL2U</BIC></FinInstnId></CdtrAgt>"
                 "</RltdAgts><RmtInf><Ustrd>Rente</Ustrd></RmtInf>")));
  // The mirror of the credit that names only a creditor. It has no remittance text either, and its
  // description is expected to be empty, not null.
  add("debit naming only the debtor",
      camt(camt_entry("DBIT", kBooked,
                 "<RltdPties><Dbtr><Nm>Incasso BV</Nm></Dbtr><DbtrAcct><Id><IBAN>NL39RABO0300065264</IBAN></Id>"
                 "</DbtrAcct></RltdPties>")));
  // The town stands inside the same Pty as the name and must not end up in the counterparty's
  // name.
  add("version .08 party in Pty",
      camt(camt_entry("CRDT", kBooked,
                 "<RltdPties><Dbtr><Pty><Nm>Jansen Installatie</Nm><PstlAdr><TwnNm>Utrecht</TwnNm></PstlAdr></Pty>"
                 "</Dbtr><DbtrAcct><Id><IBAN>NL91ABNA0417164300</IBAN></Id></DbtrAcct><Cdtr><Pty><Nm>Eigen BV</Nm>"
                 "</Pty></Cdtr></RltdPties><RmtInf><Ustrd>Factuur 17</Ustrd></RmtInf>"),
           "", "urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"));
  // The name stands directly under Cdtr although the namespace is that of .08. The account is no
  // IBAN, but is expected in the counterparty's IBAN field all the same.
  add("older party form in version .08",
      camt(camt_entry("DBIT", kBooked,
                 "<RltdPties><Cdtr><Nm>Drukkerij Noord</Nm></Cdtr><CdtrAcct><Id><Othr><Id>4455667788</Id></Othr></Id>"
                 "</CdtrAcct></RltdPties><RmtInf><Ustrd>Folders</Ustrd></RmtInf>"),
           "", "urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"));
  // An own account known by another identification than an IBAN.
  for (const std::string version : {"03", "04", "08"}) {
    std::string file = camt(camt_entry("CRDT", kBooked, "<RmtInf><Ustrd>Versie " + version + "</Ustrd></RmtInf>"), "",
                            "urn:iso:std:iso:20022:tech:xsd:camt.053.001." + version);
    // 31 is the length of the element replaced: 6 for the opening tag, 18 for the IBAN and 7 for
    // the closing tag. The entry names no account, so the match is the statement's own.
    file.replace(file.find("<IBAN>NL02RABO0123456789</IBAN>"), 31,
                 "<Othr><Id>0123456789</Id><SchmeNm><Prtry>BBAN</Prtry></SchmeNm></Othr>");
    add("own account by other identification ." + version, file);
  }
  add("credit from R1 and bank costs", camt(kCreditFromR1 + kDebitWithInfo, kBalances));
  // A statement that gives no balance, or no closing one.
  add("no balance", camt(kDebitWithInfo));
  // PRCD is the closing balance of the previous statement, so it can serve as an opening balance
  // but never as the closing one.
  add("no closing balance", camt(kDebitWithInfo, balance("PRCD", "18.15", "EUR", "CRDT")));
  // The two entries are the same to the last byte: nothing in the file tells them apart.
  add("one payment twice", camt(kDebitWithInfo + kDebitWithInfo), "a.xml");
  // Known by its content, whatever it is called: with a byte-order mark,
  // without a prolog, after a blank line.
  const std::string file = camt(kDebitWithInfo);
  // Drops the XML prolog by starting at the root element.
  const std::string document = file.substr(file.find("<Document"));
  const std::string bom = "\xEF\xBB\xBF";
  add("by content, .camt with a byte-order mark", bom + file, "afschrift.camt");
  add("by content, .053 without a prolog", document, "afschrift.053");
  add("by content, no extension", bom + document, "afschrift");
  // XML allows a declaration only at the very start of a document, so a strict parser refuses this
  // file unless the blank line is skipped first.
  add("by content, .txt after a blank line", "\r\n" + file, "export.txt");
  add("by content, .csv", bom + "\n" + document, "export.csv");
  // An empty currency leaves the Ccy element out altogether, instead of writing an empty one.
  const auto statement = [](const std::string& account, const std::string& currency, const std::string& body) {
    return "<Stmt><Id>" + account + "</Id><Acct><Id><IBAN>" + account + "</IBAN></Id>" +
           (currency.empty() ? "" : "<Ccy>" + currency + "</Ccy>") + "</Acct>" + body + "</Stmt>";
  };
  // The second statement adds up only when currencies are ignored: 100.00 + 12.34567 - 5.00 =
  // 107.34567, where the 5.00 is in dollars. The third opens with a PRCD balance at that same
  // amount, and 107.34567 - 7.34567 = 100.00.
  add("statements that do not add up",
      "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>" +
          // 18.15 and 8.85 make 27.00, but the closing balance is a debit one.
          statement("SE4550000000058398257466", "SEK",
                    balance("OPBD", "18.15", "SEK", "CRDT") + balance("CLBD", "27.00", "SEK", "DBIT") +
                        movement("8.85", "SEK", "CRDT", "Rente")) +
          // Adds up, but one line is in dollars and one below the cent.
          statement("NL02RABO0123456789", "",
                    balance("OPBD", "100.00", "EUR", "CRDT") + balance("CLBD", "107.34567", "EUR", "CRDT") +
                        movement("12.34567", "EUR", "CRDT", "Koersresultaat") +
                        movement("5.00", "USD", "DBIT", "Licentie")) +
          // Adds up, in euros.
          statement("NL02RABO0123456789", "EUR",
                    balance("PRCD", "107.34567", "EUR", "CRDT") + balance("CLBD", "100.00", "EUR", "CRDT") +
                        movement("7.34567", "EUR", "DBIT", "Afronding")) +
          "</BkToCstmrStmt></Document>",
      "a.xml");
  // Eight credits on one date. Only the first names an invoice; the other seven share the text
  // "Betaling" and differ by amount alone.
  add("payments of R1's open invoices",
      camt(credit_from_r1("121.00", "Factuur F-2025-1") + credit_from_r1("75.00", "Betaling") +
           credit_from_r1("50.00", "Betaling") + credit_from_r1("60.00", "Betaling") +
           credit_from_r1("70.00", "Betaling") + credit_from_r1("80.00", "Betaling") +
           credit_from_r1("90.00", "Betaling") + credit_from_r1("95.00", "Betaling")),
      "a.xml");
  // Statements with and without lines, one after the other.
  const auto stmt = [](const std::string& iban, int entries) {
    // Neither the account nor the amounts carry a currency here.
    std::string s = "<Stmt><Acct><Id><IBAN>" + iban + "</IBAN></Id></Acct>";
    for (int i = 0; i < entries; ++i) {
      // Entry i has amount i + 1 on day i + 1: two entries give 1.00 on January 1 and 2.00 on
      // January 2. The day gets a fixed leading zero, so more than nine entries would give invalid
      // dates.
      s += "<Ntry><Amt>" + std::to_string(i + 1) + ".00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-01-0" +
           std::to_string(i + 1) + "</Dt></BookgDt></Ntry>";
    }
    return s + "</Stmt>";
  };
  // The statement without lines stands between two that have them, so a reader that links lines to
  // statements by counting only the filled ones would go wrong at NL03. The Document has no
  // namespace.
  add("statements with and without lines",
      "<?xml version=\"1.0\"?><Document><BkToCstmrStmt>" + stmt("NL01", 1) + stmt("NL02", 0) + stmt("NL03", 2) +
          "</BkToCstmrStmt></Document>",
      "a.xml");
}

}  // namespace

// Defined with the MT940 and CSV files.
void add_mt940(std::vector<StatementFile>& out);
// These need external linkage: declared inside the unnamed namespace above they would be other
// functions, local to this file, and the calls below would not link.
void add_csv(std::vector<StatementFile>& out);
void add_line_ends(std::vector<StatementFile>& out);
void add_shapes(std::vector<StatementFile>& out);
void add_readings(std::vector<StatementFile>& out);
void add_names_and_recurring(std::vector<StatementFile>& out);

// A static inside the function is filled on the first call, and later calls return the same
// vector, so references into it stay valid. Call it only once the program is running: the strings
// above are set up at start-up, and an initializer elsewhere that ran earlier could find them
// still empty.
const std::vector<StatementFile>& statement_files() {
  static const std::vector<StatementFile> files = [] {
    std::vector<StatementFile> out;
    add_camt(out);
    add_settlements(out);
    add_mt940(out);
    add_csv(out);
    add_line_ends(out);
    add_shapes(out);
    add_readings(out);
    add_names_and_recurring(out);
    return out;
  }();
  return files;
}

// An exact, case-sensitive search from the front: if two files had the same name, the later one
// would never be found.
const StatementFile& statement_file(std::string_view name) {
  for (const auto& f : statement_files()) {
    if (f.name == name) return f;
  }
  // The message holds the name asked for, so a misspelt name in a test shows up as such and not as
  // a wrong reading.
  throw std::out_of_range("no statement file named " + std::string(name));
}

}  // namespace morvinta::bank_test
