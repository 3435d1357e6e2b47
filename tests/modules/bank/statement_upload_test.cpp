// The statement upload through the real server: format detection, the
// matcher's proposals, staging that stays idempotent, and bad files that
// are refused with a clear message and leave nothing staged.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bank_world_test.hpp"
#include "modules/bank/readers.hpp"
#include "modules/bank/staging.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {


// The first upload is checked field by field; the second sends the same bytes, and then only the
// size of the reply and the number of rows matter.
TEST(StatementUpload, Camt053MatchesAndStagesOnce) {
  BankWorld w;
  const auto& file = statement_file("camt: credit from R1 and bank costs");
  const auto r = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = Json::parse(r.body);
  EXPECT_EQ(j["source_format"], "Camt053");
  const auto& st = j["statements"][0];
  EXPECT_EQ(st["account_iban"], "NL02RABO0123456789");
  EXPECT_EQ(st["account_name"], "Eigen BV");
  EXPECT_EQ(st["opening_balance"], "1000.00");
  // The balances are signed strings. CAMT.053 writes an amount without a sign and puts the side in
  // CdtDbtInd, so a debit balance has to come out with a minus here.
  EXPECT_EQ(st["closing_balance"], "-250.00");
  EXPECT_EQ(st["from_date"], "2025-03-05");
  const auto& first = st["entries"][0];
  EXPECT_EQ(first["credit_debit"], "Credit");
  EXPECT_EQ(first["counterparty_name"], "Jansen Installatie");
  EXPECT_EQ(first["counterparty_iban"], kR1Iban);
  EXPECT_EQ(first["matched_relation_id"], "R1");
  // This is 0.9 held as a single-precision float and widened to double, as the 0.10000000149011612
  // below is 0.1. The comparison is exact, so computing or storing the confidence as a double
  // would give 0.9 and fail here.
  EXPECT_EQ(first["match_confidence"].get<double>(), 0.8999999761581421);
  const auto& second = st["entries"][1];
  EXPECT_EQ(second["description"], "Bankkosten maart");
  EXPECT_EQ(second["matched_account_id"], "47990");
  EXPECT_EQ(second["match_confidence"].get<double>(), 0.10000000149011612);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 2);

  // The reply to a repeated upload still lists both entries: staging skips the rows it knows, the
  // answer does not. A client can therefore show the whole statement again.
  const auto again = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(Json::parse(again.body)["statements"][0]["entries"].size(), 2u);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 2);
}

// Two payments alike in all their fields are two payments. An identity made of the contents alone
// would fold them into one row, so it also counts the place of a line among its identical ones;
// that place is the same on the next upload, which is why the count stays at 2.
TEST(StatementUpload, RepeatedPaymentsInOneFileStayApart) {
  BankWorld w;
  const auto& file = statement_file("camt: one payment twice");
  const auto r = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 2);
  ASSERT_EQ(w.upload(file.query, file.filename, file.content).status, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 2);
}

// An MT940 file that holds the same line twice (a statement sent twice in
// one file), where an earlier build read the line otherwise: uploaded
// again, each line is known by the identity it was staged under, its place
// among the identical lines kept, and nothing more is staged.
TEST(StatementUpload, IdenticalMt940LinesReadOtherwiseBeforeStayStagedOnce) {
  for (const char* name : {"mt940 shape: iDEAL field, bank unknown", "mt940 shape: ABN AMRO iDEAL, one field",
                           "mt940 width: ABN AMRO counting the tag", "mt940 counterparty: Knab on two lines",
                           "mt940 ING 2012: IBAN and BIC ending the first line"}) {
    BankWorld w;
    const auto& file = statement_file(name);
    // The file is joined to itself with nothing between, so whatever it holds occurs twice and the
    // second copy of a line takes the next place among its identical lines.
    const std::string twice = file.content + file.content;
    ASSERT_EQ(w.upload(file.query, file.filename, twice).status, 200) << name;
    // The baseline is taken from the first upload because the files need not hold the same number
    // of lines. At least 2 rows means the copies were not folded into one.
    const auto staged = w.count("SELECT COUNT(*) FROM bank_staging_lines");
    EXPECT_GE(staged, 2) << name;
    // Two repeats, not one: a repeat that added a row under another identity would change what the
    // next one finds, and the count is held to the baseline after both.
    for (int again = 0; again < 2; ++again) {
      const auto r = w.upload(file.query, file.filename, twice);
      ASSERT_EQ(r.status, 200) << name << ": " << r.body.substr(0, 300);
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), staged) << name;
    }
  }
}

// Where a day's rows were staged already, the builds before counted the
// identity of each of two identical lines twice and staged the second at
// the third place among them: such a row is known as the second line's,
// as the row of the first is the first's. A third identical line is
// another payment, staged anew.
TEST(StatementUpload, ALineStagedAtAnotherPlaceAmongIdenticalLinesIsKnownByItsRow) {
  // The file is read directly here, not through the route, so that the rows staged by hand below
  // carry exactly the fields the reader makes of it now. The asserts on one statement and one
  // entry guard the [0] indexes that follow.
  const auto& file = statement_file("mt940 shape: iDEAL field, bank unknown");
  const auto read = bank::parse_mt940_statement(file.content);
  ASSERT_EQ(read.statements.size(), 1u);
  ASSERT_EQ(read.statements[0].entries.size(), 1u);
  const auto& e = read.statements[0].entries[0];
  // The date and the amount are taken from the JSON form, so the identity is built from the same
  // text the reply shows and no second formatting of them is needed here.
  const auto j = bank::to_json(e);
  // A fresh world for both numbers of copies, so the rows seeded for 2 copies are not there when 3
  // are tried.
  for (const int copies : {2, 3}) {
    BankWorld w;
    // Places count from 0, so this seeds the first and the third place and leaves the second,
    // place 1, empty. An upload that looked up places 0 and 1 alone would miss the row at place 2
    // and stage the second line again.
    for (const std::size_t occurrence : {0u, 2u}) {
      w.stage_as_read(j["date"].get<std::string>(), j["amount"].get<std::string>(), bank::side_name(e.credit_debit),
                      e.description, read.statements[0].account_iban, e.reference.value_or(""), occurrence);
    }
    std::string content;
    // The reader sees as many identical lines as there are copies, at places 0 and 1, and with
    // three copies also at place 2.
    for (int i = 0; i < copies; ++i) content += file.content;
    for (int upload = 0; upload < 2; ++upload) {
      const auto r = w.upload(file.query, file.filename, content);
      ASSERT_EQ(r.status, 200) << copies << ": " << r.body.substr(0, 300);
      // Two rows are there before the upload. With 2 copies both lines are known and the count
      // stays 2; with 3 copies the third line finds no row left to claim and is added, which makes
      // 3. The second upload must find all of them again.
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), copies) << copies << " " << upload;
    }
  }
}

// The three files share one world, since what is checked is the reply and not the staging table.
TEST(StatementUpload, FormatsAreDetected) {
  BankWorld w;
  const auto& mt940 = statement_file("mt940: detected without a name");
  const auto mt = w.upload(mt940.query, mt940.filename, mt940.content);
  ASSERT_EQ(mt.status, 200) << mt.body;
  EXPECT_EQ(Json::parse(mt.body)["source_format"], "Mt940");

  const auto& plain = statement_file("csv: default layout");
  const auto csv = w.upload(plain.query, plain.filename, plain.content);
  ASSERT_EQ(csv.status, 200) << csv.body;
  const auto j = Json::parse(csv.body);
  EXPECT_EQ(j["source_format"], "Csv");
  EXPECT_EQ(j["statements"][0]["entries"][0]["credit_debit"], "Debit");
  // Amounts in the reply carry no sign and use a decimal point; the direction stands apart in
  // credit_debit. The default layout and the ING profile have to arrive at the same pair, Debit
  // and 12.50.
  EXPECT_EQ(j["statements"][0]["entries"][0]["amount"], "12.50");

  const auto& ing_file = statement_file("csv: ING profile");
  const auto ing = w.upload(ing_file.query, ing_file.filename, ing_file.content);
  ASSERT_EQ(ing.status, 200) << ing.body;
  EXPECT_EQ(Json::parse(ing.body)["statements"][0]["entries"][0]["credit_debit"], "Debit");
  EXPECT_EQ(Json::parse(ing.body)["statements"][0]["entries"][0]["amount"], "12.50");
}

// A CAMT.053 file is known by its content, whatever it is called: with a
// byte-order mark, without a prolog, after a blank line.
TEST(StatementUpload, Camt053IsKnownByItsContent) {
  const std::string cases[] = {"camt: by content, .camt with a byte-order mark", "camt: by content, .053 without a prolog",
                               "camt: by content, no extension", "camt: by content, .txt after a blank line",
                               "camt: by content, .csv"};
  // One world for all the files on purpose: the count after the loop depends on them meeting the
  // same staging table.
  BankWorld w;
  for (const auto& name : cases) {
    const auto& file = statement_file(name);
    const std::string& filename = file.filename;
    const auto r = w.upload(file.query, filename, file.content);
    ASSERT_EQ(r.status, 200) << filename << ": " << r.body;
    const auto j = Json::parse(r.body);
    EXPECT_EQ(j["source_format"], "Camt053") << filename;
    EXPECT_EQ(j["statements"][0]["entries"][0]["description"], "Bankkosten maart") << filename;
  }
  // Five uploads leave one row, because the files hold the same bank costs line and neither the
  // file name nor the wrapping of the XML is part of a line's identity.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 1);
}

// A NUL in a statement file would be staged into a line that can be
// neither booked nor corrected: every format refuses it at the upload.
TEST(StatementUpload, NulCharactersAreRefusedAndStageNothing) {
  // Built with an explicit length: a plain \"\\0\" literal turned into a std::string would stop at
  // the NUL and be empty, and the cases below would then test ordinary text.
  const std::string nul(1, '\0');
  const std::string bank_costs = "<Ntry><Amt Ccy=\"EUR\">12.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-03-06"
                                 "</Dt></BookgDt><AddtlNtryInf>Bank" + nul + "kosten</AddtlNtryInf></Ntry>";
  // The last two cases use this one document, once whole and once cut from its Document tag on, so
  // that it has no prolog and a name that does not say XML.
  const std::string camt_file = camt(bank_costs);
  // An empty query leaves the format to detection; a format in the query forces the reader. The
  // cases cover both ways, so the check cannot sit in the detection alone.
  struct Case {
    std::string name;
    std::string query;
    std::string filename;
    std::string content;
  };
  const Case cases[] = {
      {"CSV description", "", "x.csv", "datum,bedrag,omschrijving\n2025-03-01,-12.50,Koffie" + nul + "thee\n"},
      {"CSV by profile", "?format=csv_ing", "x.csv", "h\n20250301;Naam;x;NL01;y;Af;12,50;z;Omschrij" + nul + "ving\n"},
      {"MT940 :86:", "", "x.sta",
       ":20:STMT\n:25:NL02RABO0123456789EUR\n:61:2503050305C50,00NTRFNONREF\n:86:Huur" + nul + "maart\n"},
      {"MT940 in Latin-1", "?format=mt940", "x.txt",
       ":20:STMT\n:25:NL02RABO0123456789EUR\n:61:2503050305C50,00NTRFNONREF\n:86:caf\xE9" + nul + "\n"},
      {"CAMT.053 raw byte", "", "a.xml", camt_file},
      {"CAMT.053 named otherwise", "", "a.053", camt_file.substr(camt_file.find("<Document"))},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto r = w.upload(c.query, c.filename, c.content);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    // With the last argument false the parser returns a discarded value instead of throwing on a
    // body that is no JSON. The line after it then compares the raw body, so a plain text refusal
    // is judged by the same message.
    const auto j = Json::parse(r.body, nullptr, false);
    EXPECT_EQ(j.is_object() ? j.value("error", "") : r.body, "NUL character (\\u0000) is not allowed in a string")
        << c.name << ": " << r.body;
  }
  // Checked through the route as well as in the table: the list must still answer 200 and be
  // empty, so no refused file has left a line that spoils the reading of the list.
  const auto staged = w.get("/api/v1/bank/staging");
  ASSERT_EQ(staged.status, 200) << staged.body;
  EXPECT_EQ(Json::parse(staged.body)["items"], Json::array());
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);
}

TEST(StatementUpload, BadFilesAreRefusedAndStageNothing) {
  BankWorld w;
  // Three hundred Stmt elements inside each other, all closed again, so the XML is well formed and
  // what is wrong is its content. It has to end in the ordinary refusal for a missing Acct, not in
  // exhausted recursion.
  std::string nested = "<?xml version=\"1.0\"?><Document><BkToCstmrStmt>";
  for (int i = 0; i < 300; ++i) nested += "<Stmt>";
  for (int i = 0; i < 300; ++i) nested += "</Stmt>";
  nested += "</BkToCstmrStmt></Document>";
  // message_start is the beginning of the refusal and not the whole of it, because some messages
  // go on with details, such as the position of a parse error, that this test does not fix.
  struct Case {
    std::string name;
    std::string query;
    std::string filename;
    std::string content;
    std::string message_start;
  };
  // The side is CRDT whatever the code, so the amount text is the one thing that can be wrong with
  // a balance made here. The closing balance case puts a good OPBD of 18.15 first, which shows
  // that CLBD is checked too.
  const auto balance = [](const std::string& code, const std::string& amount) {
    return "<Bal><Tp><CdOrPrtry><Cd>" + code + "</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">" + amount +
           "</Amt><CdtDbtInd>CRDT</CdtDbtInd></Bal>";
  };
  // Several cases are values a lenient parser would take: 1e3 as 1000, 18.15.1 as 18.15, and
  // 230230, which is 30 February 2023, as a day in March. The CSV case has three sound UTF-8
  // letters beside one bare 0xE9, so it counts as damaged UTF-8 and is not read as Windows-1252.
  const Case cases[] = {
      {"empty", "", "a.xml", "", "No file uploaded"},
      {"truncated", "", "a.xml", camt(kDebitWithInfo).substr(0, 300), "CAMT.053 parse error: "},
      {"camt052", "", "a.xml", camt(kDebitWithInfo, "", "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02"),
       "CAMT.053 parse error: not a CAMT.053 document (namespace 'urn:iso:std:iso:20022:tech:xsd:camt.052.001.02')"},
      {"entities", "", "a.xml",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><Document>"
       "<BkToCstmrStmt><Stmt><Acct><Id><IBAN>&b;</IBAN></Id></Acct></Stmt></BkToCstmrStmt></Document>",
       "CAMT.053 parse error: at "},
      {"external entity", "", "a.xml",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Document>"
       "<BkToCstmrStmt><Stmt><Acct><Id><IBAN>&x;</IBAN></Id></Acct></Stmt></BkToCstmrStmt></Document>",
       "CAMT.053 parse error: at "},
      {"nesting", "", "a.xml", nested, "CAMT.053 parse error: missing field `Acct`"},
      {"no date", "", "a.xml",
       camt("<Ntry><Amt>1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Tm>10:00:00</Tm></BookgDt></Ntry>"),
       "CAMT.053 parse error: missing field `Dt`"},
      {"amount", "", "a.xml",
       camt("<Ntry><Amt>1.234,56</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-03-01</Dt></BookgDt></Ntry>"),
       "Invalid amount '1.234,56': "},
      {"indicator", "", "a.xml",
       camt("<Ntry><Amt>1.00</Amt><CdtDbtInd>RVSL</CdtDbtInd><BookgDt><Dt>2025-03-01</Dt></BookgDt></Ntry>"),
       "Invalid credit/debit indicator 'RVSL'"},
      // A balance that is no amount (18.15 corrupted), as MT940 refuses one.
      {"opening balance abc", "", "a.xml", camt(kDebitWithInfo, balance("OPBD", "abc")), "Invalid balance 'abc' (OPBD): "},
      {"opening balance 18,15", "", "a.xml", camt(kDebitWithInfo, balance("OPBD", "18,15")),
       "Invalid balance '18,15' (OPBD): "},
      {"opening balance 1e3", "", "a.xml", camt(kDebitWithInfo, balance("OPBD", "1e3")), "Invalid balance '1e3' (OPBD): "},
      {"opening balance 18.15.1", "", "a.xml", camt(kDebitWithInfo, balance("PRCD", "18.15.1")),
       "Invalid balance '18.15.1' (PRCD): "},
      {"closing balance xyz", "", "a.xml", camt(kDebitWithInfo, balance("OPBD", "18.15") + balance("CLBD", "xyz")),
       "Invalid balance 'xyz' (CLBD): "},
      {"mt940 balance", "", "x.sta", ":20:X\n:25:NL01\n:60F:C250301EUR18.15.1\n", "Invalid balance '18.15.1': "},
      {"not utf-8 csv", "", "x.csv", "datum,bedrag,omschrijving\n2025-03-01,1.00,Zo\u00eb, Ren\u00e9 en No\u00ebl caf\xE9\n",
       "Invalid UTF-8: "},
      {"mt940 date", "", "x.sta", ":20:X\n:61:230230C1,00NTRFNONREF\n", "Invalid date in :61:: 230230"},
      {"group header alone", "", "a.xml",
       "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>"
       "<GrpHdr><MsgId>1</MsgId><CreDtTm>2025-03-31T10:00:00</CreDtTm></GrpHdr></BkToCstmrStmt></Document>",
       "CAMT.053 parse error: missing field `Stmt` (the file holds no statement)"},
      {"mt940 forced, no statement", "?format=mt940", "x.txt", "Rekeningafschrift maart\nGeen mutaties\n",
       "MT940 parse error: the file holds no statement (no :25: account and no :61: line)"},
      {"mt940 envelope, no statement", "", "x.sta", "{1:F01RABONL2UXXXX0000000000}{2:I940RABONL2UXXXXN}{4:\n:20:940S250331\n-}",
       "MT940 parse error: the file holds no statement"},
      {"mt940 detected, no statement", "", "x.txt", ":20:940S250331\n:28C:00000\n:86:alleen tekst\n",
       "MT940 parse error: the file holds no statement"},
  };
  // All cases run in one world, and the count after the loop covers them together: a file that
  // staged a line before its fault was found would show there.
  for (const auto& c : cases) {
    const auto r = w.upload(c.query, c.filename, c.content);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    const auto j = Json::parse(r.body, nullptr, false);
    const std::string message = j.is_object() && j.contains("error") ? j["error"].get<std::string>() : r.body;
    // Searching backwards from position 0 can match only at position 0, so this is a test that the
    // message starts with the expected text.
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << c.name << ": " << r.body;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);

  // A currency is three capital letters of ISO 4217, in every reader; the
  // refusal quotes the value once, cut short.
  const std::pair<std::string, std::string> currencies[] = {
      {"CAMT entry of 100 KB", "Invalid currency '" + std::string(40, 'E') + "\u2026' in Ntry/Amt: not an ISO 4217 currency code"},
      {"CAMT account", "Invalid currency 'EURO' in Acct/Ccy: not an ISO 4217 currency code"},
      {"CAMT balance", "Invalid currency 'eur' in Bal/Amt: not an ISO 4217 currency code"},
      {"MT940 balance", "Invalid currency 'XYZ' in the balance C250301XYZ100,00: not an ISO 4217 currency code"},
  };
  for (const auto& [name, message] : currencies) {
    const auto& file = statement_file("refused: currency: " + name);
    const auto r = w.upload(file.query, file.filename, file.content);
    EXPECT_EQ(r.status, 400) << name << ": " << r.body.substr(0, 300);
    // The bound matters for the 100 KB currency: the reply may quote 40 characters of it and an
    // ellipsis, but must not send the value back whole.
    EXPECT_LT(r.body.size(), 400u) << name;
    // Here the message is compared whole, unlike above, since the element or balance it names
    // after the value is what tells the user where to look.
    EXPECT_EQ(Json::parse(r.body)["error"], message) << name;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);

  // Past the upload limit: refused before the body is read.
  const auto big = w.upload("", "a.xml", std::string(26 * 1024 * 1024, 'x'));
  // The body is 26 MiB, 27,262,976 bytes. Raising the upload limit to that size or beyond would
  // let the body through to the reader and lose the 413, so this size has to grow with the limit.
  EXPECT_EQ(big.status, 413) << big.body.substr(0, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);
}

// The upload says where a statement does not add up, is not in the
// company's currency or holds amounts below the cent, and still reads it.
TEST(StatementUpload, WarnsOfStatementsThatDoNotAddUp) {
  BankWorld w;
  const auto& file = statement_file("camt: statements that do not add up");
  const auto r = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(r.status, 200) << r.body;
  // The warnings below are read by index, so their order is part of what is tested: by statement,
  // and within the first statement the balance before the currency.
  const auto j = Json::parse(r.body);
  EXPECT_EQ(j["statements"][0]["currency"], "SEK");
  EXPECT_EQ(j["statements"][1]["currency"], "EUR");
  EXPECT_EQ(j["statements"][0]["closing_balance"], "-27.00");
  const auto& warnings = j["warnings"];
  ASSERT_EQ(warnings.size(), 5u) << warnings.dump();
  EXPECT_EQ(warnings[0]["kind"], "balance_difference");
  EXPECT_EQ(warnings[0]["statement"], 0);
  EXPECT_EQ(warnings[0]["lines_total"], "8.85");
  // The difference is the closing balance less what the opening and the lines make: 18.15 + 8.85 =
  // 27.00, and -27.00 - 27.00 = -54.00. Taking it the other way round would turn the sign.
  EXPECT_EQ(warnings[0]["difference"], "-54.00");
  EXPECT_EQ(warnings[0]["message"],
            "The opening balance 18.15 and the lines (8.85) make 27.00, but the closing balance is -27.00 (a "
            "difference of -54.00)");
  EXPECT_EQ(warnings[1]["kind"], "currency");
  EXPECT_EQ(warnings[1]["statement"], 0);
  EXPECT_EQ(warnings[1]["currency"], "SEK");
  EXPECT_EQ(warnings[1]["company_currency"], "EUR");
  // The statement itself is in EUR, as checked above, so it gets no currency warning; it is the
  // line in USD that is reported. The entries are indexes from 0 within their statement, so 1 is
  // its second line.
  EXPECT_EQ(warnings[2]["kind"], "line_currency");
  EXPECT_EQ(warnings[2]["statement"], 1);
  EXPECT_EQ(warnings[2]["currency"], "USD");
  EXPECT_EQ(warnings[2]["entries"], Json::array({1}));
  EXPECT_EQ(warnings[3]["kind"], "amount_precision");
  EXPECT_EQ(warnings[3]["statement"], 1);
  EXPECT_EQ(warnings[3]["entries"], Json::array({0}));
  EXPECT_EQ(warnings[4]["kind"], "amount_precision");
  EXPECT_EQ(warnings[4]["statement"], 2);
  // Warnings hold nothing back: the lines of the statements warned about are staged like others.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 4);

  // A company that keeps its books in kronor is told nothing about them.
  ASSERT_EQ(w.send("POST", "/api/v1/settings", {{"company_id", "default"}, {"key", "base_currency"}, {"value", "SEK"}})
                .status,
            200);
  // The lines are staged already by now, yet the warnings are worked out again, against the base
  // currency as it stands. With SEK the first statement loses its currency warning and the second,
  // in EUR, gets one, so index 1 now points to statement 1.
  const auto again = Json::parse(w.upload(file.query, file.filename, file.content).body)["warnings"];
  EXPECT_EQ(again[0]["kind"], "balance_difference");
  EXPECT_EQ(again[1]["kind"], "currency");
  EXPECT_EQ(again[1]["statement"], 1);
}

// The last argument makes the request as another user than the other tests do. The answer must be
// 403 and not a remark on the file, and nothing may be staged.
TEST(StatementUpload, NeedsTheImportPermission) {
  BankWorld w;
  const auto r = w.upload("?company_id=default", "a.xml", camt(kDebitWithInfo), w.keeper);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);
}

}  // namespace
}  // namespace morvinta::bank_test

namespace morvinta::bank_test {
namespace {

// Larger than what a reply keeps in memory: the reply and the staging list
// come from their spools whole, and a bad line at the very end still stages
// nothing of the lines before it.
TEST(StatementUpload, LargeFilesAreAnsweredWholeAndStagedAllOrNothing) {
  BankWorld w;
  constexpr int kRows = 12'000;
  const std::string csv = payments_csv(kRows);
  // The bad line comes after 12,000 good ones and fails on its date alone, 30 February. Staging
  // line by line without one transaction around the whole, or without reading to the end first,
  // would leave the good ones behind.
  const auto refused = w.upload("", "big.csv", csv + "2025-02-30,1.00,kapot,,\n");
  EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 200);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);

  const auto r = w.upload("", "big.csv", csv);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  const auto j = Json::parse(r.body);
  const auto& entries = j["statements"][0]["entries"];
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(j["source_format"], "Csv");
  EXPECT_EQ(j["statements"][0]["from_date"], "2025-03-01");
  // The date follows 1 + i % 28. The last line is i = 11999, and 11999 % 28 is 15, so it falls on
  // the 16th although earlier lines reach the 28th: to_date is the date of the last line, not the
  // latest date.
  EXPECT_EQ(j["statements"][0]["to_date"], "2025-03-16");  // the last line's
  EXPECT_EQ(entries[0]["amount"], "10.50");
  EXPECT_EQ(entries[0]["credit_debit"], "Debit");
  EXPECT_EQ(entries[0]["matched_relation_id"], "R1");
  EXPECT_EQ(entries[kRows - 1]["description"], "Betaling nummer " + std::to_string(kRows - 1));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), kRows);
  // R1 pays the lines whose number divides by 7, starting at 0, so the count is 12000 / 7 rounded
  // up: 12006 / 7 gives 1715 in whole numbers.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE suggested_relation_id = 'R1'"), (kRows + 6) / 7);

  const auto listed = w.get("/api/v1/bank/staging");
  ASSERT_EQ(listed.status, 200);
  const auto items = Json::parse(listed.body)["items"];
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kRows));
  // The list puts the latest date first and not the first line of the file, which is of 1 March.
  EXPECT_EQ(items[0]["date"], "2025-03-28");

  // The same file again answers every line and stages nothing new.
  const auto again = w.upload("", "big.csv", csv);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(Json::parse(again.body)["statements"][0]["entries"].size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), kRows);
}

// A file that holds staged lines and new ones stages only the new ones,
// each with its own values, in the order of the file.
TEST(StatementUpload, ARepeatedFileWithNewLinesStagesOnlyTheNewOnes) {
  BankWorld w;
  // Writes the whole table as one string in the order of the ids, so that one comparison covers
  // values, order and number of rows. COALESCE is needed because joining text to NULL gives NULL
  // in SQL and group_concat skips it: a line without a relation would vanish from the string.
  const auto staged = [&] {
    return w.text("SELECT group_concat(line, ';') FROM (SELECT description || '/' || statement_date || '/' || amount || "
                  "'/' || debit_credit || '/' || COALESCE(suggested_relation_id, '-') AS line FROM bank_staging_lines "
                  "ORDER BY id)");
  };
  ASSERT_EQ(w.upload("", "maart.csv", payments_csv(130)).status, 200);
  const std::string first = staged();
  const auto r = w.upload("", "maart.csv", payments_csv(200));
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  EXPECT_EQ(Json::parse(r.body)["statements"][0]["entries"].size(), 200u);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 200);
  // The earlier rows must still stand first and unchanged; a row deleted and staged again would
  // get a later id and move out of this prefix.
  EXPECT_EQ(staged().substr(0, first.size()), first);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    if (i > 0) expected += ";";
    const std::string amount = std::to_string(10 + i % 90) + ".50";
    expected += fmt::format("Betaling nummer {}/2025-03-{:02}/{}/{}/{}", i, 1 + i % 28, amount,
                            i % 3 ? "Credit" : "Debit", i % 7 == 0 ? "R1" : "-");
  }
  EXPECT_EQ(staged(), expected);
}

}  // namespace
}  // namespace morvinta::bank_test

namespace morvinta::bank_test {
namespace {

// The open invoices of the relation that pays, as the trial balance holds
// them in the books' last year: that year's own opening starts them, so
// the invoices of the years before it are no open invoices any more; paid
// invoices and lines outside the receivable and payable accounts are none
// either.
TEST(StatementUpload, MatchesTheOpenInvoicesOfThePayingRelation) {
  BankWorld w;
  w.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('default', 'BEGIN', 'Begin', "
         "'Opening')");
  const struct {
    int id;
    const char* journal;
    int year;
    int period;
    const char* account;
    const char* side;
    const char* amount;
    const char* invoice;
  } lines[] = {
      {1, "VERK", 2025, 3, "1300", "Debit", "121.00", "F-2025-1"},
      {2, "VERK", 2025, 3, "1300", "Debit", "75.00", "F-2"},
      {3, "VERK", 2025, 0, "1300", "Debit", "50.00", "F-OPEN"},
      {4, "BEGIN", 2025, 1, "1300", "Debit", "60.00", "F-JRNL"},
      {5, "VERK", 2025, 3, "1300", "Debit", "70.00", "F-PAID"},
      {6, "BANK", 2025, 3, "1300", "Credit", "70.00", "F-PAID"},
      {7, "VERK", 2025, 3, "8000", "Credit", "80.00", "F-8000"},
      {8, "VERK", 2023, 0, "1300", "Debit", "90.00", "F-OPEN-2023"},  // opening balances of other years
      {9, "VERK", 2026, 0, "1300", "Debit", "95.00", "F-OPEN-2026"},
  };
  for (const auto& l : lines) {
    // The date is 2025-03-01 for all of them, also for 2023 and 2026, so the year an invoice
    // belongs to can come only from fiscal_year and period_number.
    w.exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date) VALUES ('default', {}, '{}', 'Factuur', {}, {}, '2025-03-01')",
                       l.id, l.journal, l.period, l.year));
    w.exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit, relation_id, invoice_ref) VALUES "
                       "('default', {}, 1, '{}', '2025-03-01', 'Factuur', '{}', '{}', 'R1', '{}')",
                       l.id, l.account, l.amount, l.side, l.invoice));
  }
  const auto& file = statement_file("camt: payments of R1's open invoices");
  const auto r = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto entries = Json::parse(r.body)["statements"][0]["entries"];
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[7]["matched_invoice_ref"], "F-OPEN-2026");
  EXPECT_EQ(entries[7]["match_open_item_reason"], "Exacte bedrag-match op factuur F-OPEN-2026");
  // The payer is still recognised as R1; only the invoice is missing. The two invoice fields are
  // then left out of the entry altogether, not sent as null, which is why contains is tested.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(entries[i]["matched_relation_id"], "R1") << i;
    EXPECT_FALSE(entries[i].contains("matched_invoice_ref")) << i;
    EXPECT_FALSE(entries[i].contains("match_open_item_reason")) << i;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE suggested_invoice_ref IS NOT NULL"), 1);
  // Without that opening the year 2025 is the last, its own opening (period
  // 0, whatever the journal) starts the items and 2023's counts no more.
  w.exec("DELETE FROM transaction_lines WHERE transaction_id = 9");
  w.exec("DELETE FROM transactions WHERE id = 9");
  // Emptied so that the second upload meets no lines staged while 2026 was still the last year.
  w.exec("DELETE FROM bank_staging_lines");
  const auto again = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(again.status, 200) << again.body;
  const auto matched = Json::parse(again.body)["statements"][0]["entries"];
  // By position in the file: the first four payments now find their invoice, F-JRNL among them,
  // since a journal of type Opening in period 1 does not start the year. A nullptr stands for a
  // payment that must get no invoice, and the last is the one that matched F-OPEN-2026 before.
  const char* invoices[] = {"F-2025-1", "F-2", "F-OPEN", "F-JRNL", nullptr, nullptr, nullptr, nullptr};
  for (std::size_t i = 0; i < matched.size(); ++i) {
    if (invoices[i]) {
      EXPECT_EQ(matched[i]["matched_invoice_ref"], invoices[i]) << i;
    } else {
      EXPECT_FALSE(matched[i].contains("matched_invoice_ref")) << i;
    }
  }
  // The two ways to find an invoice: its number in the description of the payment, as here, or
  // failing that an open amount equal to the payment, as in the next line.
  EXPECT_EQ(matched[0]["match_open_item_reason"], "Factuur F-2025-1 in omschrijving");
  EXPECT_EQ(matched[1]["match_open_item_reason"], "Exacte bedrag-match op factuur F-2");
}

}  // namespace
}  // namespace morvinta::bank_test

namespace morvinta::bank_test {
namespace {

// Lines staged while the reader still described them otherwise (every
// purpose line of numbered subfields, a labelled field as written) are
// known again by that description: a file uploaded before and after is
// staged once.
TEST(StatementUpload, LinesStagedUnderAFormerDescriptionAreNotStagedAgain) {
  // former_description is the text a row was staged under and own is the account of the statement,
  // which for these Triodos files is a bank and account number, not an IBAN.
  struct Staged {
    std::string file;
    std::string date, amount, side, former_description, own;
  };
  const Staged staged[] = {
      {"mt940 counterparty: Triodos before SEPA", "2011-05-25", "80.00", "Debit",
       "J. JANSEN HUUR PERIODE 01-05 TOT EN M ET 31-05-2011", "TRIODOSBANK/0390123456"},
      {"mt940 counterparty: Triodos SEPA, name in its own line", "2014-01-06", "100.00", "Credit",
       "OVERBOEKING AA99BBBB0555555555 BBBBAA99 NAAM 2 FACTUUR 2014-01", "TRIODOSBANK/0666666666"},
      {"mt940 counterparty: Knab", "2014-03-27", "45.00", "Credit",
       "FACTUUR 201403110, REK: NL46ABNA0499998748/NAAM: ARBEIDSONGESCHIKTHEIDSFONDS", "NL30KNAB0555123456"},
  };
  BankWorld w;
  for (const auto& s : staged) {
    // The identity is made with the same function the upload uses, with an empty reference and
    // place 0. It must be given the very values the row stores below, or the upload would look for
    // another identity.
    const std::string hash =
        bank::staging_dedup_hash("default", s.date, s.amount, s.side, s.former_description, s.own, "", 0);
    w.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
           "bank_account_iban, dedup_hash) VALUES ('default', '" + s.date + "', '" + s.amount + "', '" + s.side +
           "', '" + s.former_description + "', '" + s.own + "', '" + hash + "')");
  }
  for (const auto& s : staged) {
    const auto& file = statement_file(s.file);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << s.file << ": " << r.body;
    // Keeps the test meaningful: were the reader to make the former description again, the row
    // would be found by its present identity and the lookup by the former one would go untested.
    EXPECT_NE(Json::parse(r.body)["statements"][0]["entries"][0]["description"], s.former_description) << s.file;
  }
  // Three rows were put in and three files uploaded, so a count of 3 means all were recognised; a
  // file that was not would have added its line.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 3);
  // A line staged under no former description is staged as before.
  const auto& other = statement_file("mt940 counterparty: Triodos before SEPA without >31");
  ASSERT_EQ(w.upload(other.query, other.filename, other.content).status, 200);
  // The fourth row shows that the lookup by former descriptions does not swallow a similar Triodos
  // line that was never staged.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 4);
}

}  // namespace
}  // namespace morvinta::bank_test
