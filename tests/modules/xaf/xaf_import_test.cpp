// Import and peek of audit files through the real server: the answer,
// refusals that leave the books untouched, balance and period lock, the
// opening-balance modes and the rate limit.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "golden.hpp"
#include "schema_check.hpp"
#include "support/books_balance.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {
namespace {

// A file the import refuses, with the refusal it gives.
struct RefusedFile {
  std::string name, file, message;
};

// Each file is refused with its message, the company's books as they were.
template <std::size_t N>
void expect_refused_writing_nothing(XafWorld& w, const RefusedFile (&cases)[N]) {
  const auto before = w.books_state("demo");
  for (const auto& c : cases) {
    const auto r = w.upload("/api/v1/xaf/import?company_id=demo", c.file);
    EXPECT_EQ(r.status, 400) << c.name << r.body;
    EXPECT_EQ(r.json().value("error", ""), c.message) << c.name;
    EXPECT_EQ(w.books_state("demo"), before) << c.name;
  }
}

// The golden file with an opening journal in front of the sales journal,
// its totals and line count to match.
std::string with_opening() {
  std::string file = declaring_opening_accounts(kGoldenText);
  file = replaced(file, "<linesCount>2</linesCount>", "<linesCount>4</linesCount>");
  file = replaced(file, "<totalDebit>121.00</totalDebit>", "<totalDebit>171.00</totalDebit>");
  file = replaced(file, "<totalCredit>121.00</totalCredit>", "<totalCredit>171.00</totalCredit>");
  return replaced(file, "      <journal>\n        <jrnID>VK</jrnID>",
                  "      <journal><jrnID>BEG</jrnID><desc>Beginbalans</desc><jrnTp>O</jrnTp>"
                  "<transaction><nr>1</nr><desc>Opening</desc><periodNumber>0</periodNumber><trDt>2024-01-01</trDt>"
                  "<trLine><nr>1</nr><accID>1000</accID><effDate>2024-01-01</effDate><amnt>50</amnt>"
                  "<amntTp>D</amntTp></trLine><trLine><nr>2</nr><accID>0500</accID><effDate>2024-01-01</effDate>"
                  "<amnt>50</amnt><amntTp>C</amntTp></trLine></transaction></journal>\n"
                  "      <journal>\n        <jrnID>VK</jrnID>");
}

TEST(XafImport, GoldenFileFillsTheCompany) {
  XafWorld w;
  const auto r = w.upload("/api/v1/xaf/import?company_id=demo", kGoldenText);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto body = nlohmann::ordered_json::parse(r.body);
  const std::vector<std::string> keys = {"status", "company_id", "company_name", "fiscal_year",
                                         "opening_balance_mode_applied", "opening_balance_overlap_detected",
                                         "opening_balance_rows_skipped", "relations", "ledger_accounts", "vat_codes",
                                         "journals", "transactions", "transaction_lines", "total_debit",
                                         "total_credit"};
  std::vector<std::string> seen;
  for (const auto& [key, value] : body.items()) seen.push_back(key);
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(body.dump(),
            R"({"status":"imported","company_id":"demo","company_name":"Demo & Zn","fiscal_year":2024,)"
            R"("opening_balance_mode_applied":"keep_existing","opening_balance_overlap_detected":false,)"
            R"("opening_balance_rows_skipped":0,"relations":1,"ledger_accounts":2,"vat_codes":0,"journals":1,)"
            R"("transactions":1,"transaction_lines":2,"total_debit":"121.00","total_credit":"121.00"})");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies WHERE id = 'demo' AND name = 'Demo & Zn'"), 1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'demo' AND fiscal_year = 2024"), 12);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM relation_bank_accounts WHERE company_id = 'demo' AND relation_id = "
                        "'D1001' AND account_nr = 'NL00BANK0123456789'"),
            1);

  const auto peek = w.upload("/api/v1/xaf/peek", kGoldenText);
  ASSERT_EQ(peek.status, 200) << peek.body;
  EXPECT_EQ(peek.body, R"({"fiscal_year":2024,"company_name":"Demo & Zn","start_date":"2024-01-01",)"
                       R"("end_date":"2024-12-31","transactions":1,"ledger_accounts":2,"relations":1,)"
                       R"("xaf_version":"3.2"})");
  const auto faults = harness::books_balance_faults(w.api, w.admin_session);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(XafImport, RefusedFilesWriteNothing) {
  XafWorld w;
  const std::string ns = "xmlns=\"http://www.auditfiles.nl/XAF/3.2\"";
  const std::string missing_ns =
      "Not a valid XAF 3.2 file: missing namespace declaration 'http://www.auditfiles.nl/XAF/3.2'";
  const std::string golden = kGoldenText;
  const RefusedFile cases[] = {
      {"3.0", replaced(golden, "XAF/3.2", "XAF/3.0"), missing_ns},
      {"single quotes", replaced(golden, ns, "xmlns='http://www.auditfiles.nl/XAF/3.2'"), missing_ns},
      {"prefixed", replaced(golden, ns, "xmlns:x=\"http://www.auditfiles.nl/XAF/3.2\""), missing_ns},
      {"no generalLedger", replaced(replaced(golden, "<generalLedger>", "<ledger>"), "</generalLedger>", "</ledger>"),
       "XAF parse error: missing field `generalLedger`"},
      {"no such day", replaced(golden, "<trDt>2024-01-15</trDt>", "<trDt>2023-02-29</trDt>"),
       "Invalid date '2023-02-29': input is out of range"},
      {"latin-1 declared as UTF-8",
       replaced(golden, "Omzet", "Omz\xE9t"),
       "Failed to read XAF file: stream did not contain valid UTF-8"},
      {"unknown encoding",
       replaced(replaced(golden, "encoding=\"UTF-8\"", "encoding=\"x-morvinta-unknown\""), "Omzet", "Omz\xE9t"),
       "Failed to read XAF file: unsupported encoding 'x-morvinta-unknown'"},
      {"split journal runs",
       replaced(golden, "</journal>\n", "</journal><linesCount>2</linesCount><journal><jrnID>X</jrnID><jrnTp>M</jrnTp></journal>"),
       "XAF parse error: duplicate field `linesCount`"},
      {"text after an item", replaced(golden, "</customerSupplier>\n", "</customerSupplier>tekst\n"),
       "XAF parse error: invalid type: string \"tekst\", expected struct XafCustomerSupplier"},
      {"child in curCode", replaced(golden, "<curCode>EUR</curCode>", "<curCode>E<b>UR</b></curCode>"),
       "XAF parse error: unexpected `Event::Start(\"b\")`"},
      {"fiscal year", replaced(golden, "<fiscalYear>2024</fiscalYear>", "<fiscalYear>0</fiscalYear>"),
       "Invalid fiscalYear: out of range"},
  };
  const auto before = w.books_state("demo");
  expect_refused_writing_nothing(w, cases);
  // Entities are never expanded.
  const auto entity = w.upload("/api/v1/xaf/import?company_id=demo",
                               replaced(replaced(golden, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                                 "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY boom \"BOOM\">]>"),
                                        "Omzet", "&boom;"));
  EXPECT_EQ(entity.status, 400);
  EXPECT_NE(entity.json().value("error", "").find("unrecognized entity"), std::string::npos) << entity.body;
  const auto truncated = w.upload("/api/v1/xaf/import?company_id=demo", golden.substr(0, golden.size() / 2));
  EXPECT_EQ(truncated.status, 400);
  EXPECT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", "").json().value("error", ""), "No file uploaded");
  EXPECT_EQ(w.books_state("demo"), before);
}

// The golden file's sale with each line's own amount in dollars
// (trLine/currency): `debit` on the receivable, `credit` on the revenue.
std::string with_dollars(const std::string& debit, const std::string& credit) {
  std::string file = replaced(kGoldenText, "<custSupID>D1001</custSupID>\n          </trLine>",
                              "<custSupID>D1001</custSupID><currency><curCode>USD</curCode><curAmnt>" + debit +
                                  "</curAmnt></currency>\n          </trLine>");
  return replaced(file, "<amntTp>C</amntTp>\n",
                  "<amntTp>C</amntTp><currency><curCode>USD</curCode><curAmnt>" + credit + "</curAmnt></currency>\n");
}

// The side of a line is its amntTp; curAmnt gives the size of its own
// amount, whether the writer signs it by the side or by amnt.
TEST(XafImport, AForeignAmountSignedOrNotIsBookedOnItsSide) {
  for (const auto& [name, credit] : {std::pair{"signed", "-150.00"}, std::pair{"unsigned", "150.00"}}) {
    XafWorld w;
    const auto r = w.upload("/api/v1/xaf/import?company_id=demo", with_dollars("150.00", credit));
    ASSERT_EQ(r.status, 200) << name << ": " << r.body;
    EXPECT_EQ(query_text(w, "SELECT t.currency || ' ' || l.amount || ' ' || l.debit_credit || ' ' || l.base_amount "
                            "FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
                            "l.transaction_id WHERE l.company_id = 'demo' ORDER BY l.line_nr"),
              "USD 150.00 Debit 121.00;USD 150.00 Credit 121.00")
        << name;
    const auto faults = harness::books_balance_faults(w.api, w.admin_session);
    EXPECT_TRUE(faults.empty()) << name << ::testing::PrintToString(faults);
  }
}

TEST(XafImport, AForeignAmountThatContradictsItsLineIsRefusedNamingTheBooking) {
  XafWorld w;
  const RefusedFile cases[] = {
      {"a debit signed as a credit", with_dollars("-150.00", "-150.00"),
       "The file's booking VK 42, line 1 states curAmnt -150.00 on a debit of amnt 121.00: its sign contradicts "
       "the side"},
      {"nothing beside an amount", with_dollars("150.00", "0.00"),
       "The file's booking VK 42, line 2 states curAmnt 0.00 beside amnt 121.00: no amount in its own currency"},
      {"another amount in the base currency",
       replaced(replaced(with_dollars("120.00", "121.00"), "<curCode>USD</curCode><curAmnt>120",
                         "<curCode>EUR</curCode><curAmnt>120"),
                "<curCode>USD</curCode><curAmnt>121", "<curCode>EUR</curCode><curAmnt>121"),
       "Booking VK 42, line 1 states its amount in EUR as 120.00 beside amnt 121.00: the file's amounts are in EUR, "
       "this company's base currency, and a line stating it states its amnt"},
      // A pound company's file of a sale in euro, into a euro company that
      // knows no rate of the pound: both currencies are named.
      {"a sale in euro of books in pounds, no rate of the pound",
       replaced(replaced(replaced(with_dollars("141.57", "141.57"), "<curCode>EUR</curCode>", "<curCode>GBP</curCode>"),
                         "<curCode>USD</curCode>", "<curCode>EUR</curCode>"),
                "<curCode>USD</curCode>", "<curCode>EUR</curCode>"),
       "The audit file's amounts are in GBP and this company's books in EUR, and no exchange rate of GBP to EUR is "
       "known on or before 2024-01-15: add the rates of GBP to EUR and import it again, or, while company 'demo' "
       "holds no bookings, give it the base currency GBP first"},
  };
  expect_refused_writing_nothing(w, cases);
}

// The same line in euro beside a plain line, in the pound company's file:
// the booking is converted as the file's others are, and the amount it
// states in the company's base is named among those not kept.
TEST(XafImport, ALineInTheBaseBesidePlainLinesOfAFileInAnotherCurrencyIsConverted) {
  XafWorld w;
  w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('GBP', 'EUR', '1.17', "
             "'2024-01-01')");
  std::string file = replaced(kGoldenText, "<curCode>EUR</curCode>", "<curCode>GBP</curCode>");
  file = replaced(file, "<custSupID>D1001</custSupID>\n          </trLine>",
                  "<custSupID>D1001</custSupID><currency><curCode>EUR</curCode><curAmnt>141.57</curAmnt></currency>"
                  "\n          </trLine>");
  const auto r = w.upload("/api/v1/xaf/import?company_id=demo", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(query_text(w, "SELECT t.currency || ' ' || t.exchange_rate || ' ' || l.amount || ' ' || l.base_amount "
                          "FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
                          "l.transaction_id WHERE l.company_id = 'demo' ORDER BY l.line_nr"),
            "GBP 1.17 121.00 141.57;GBP 1.17 121.00 141.57");
  const Json warnings = r.json().value("warnings", Json::array());
  EXPECT_NE(warnings.dump().find("the amounts its lines state in another currency are not kept (line 1 EUR 141.57)"),
            std::string::npos)
      << r.body;
}

// A file whose header names another currency than its lines state their
// amounts in (an earlier export wrote the company's default currency over
// euro amounts): its lines stating the base at their amnt say the file's
// amounts are in the base, so nothing is converted and no rate of the
// header's currency is asked for.
TEST(XafImport, LinesInTheBaseCurrencyAreNeverConvertedWhateverTheHeaderSays) {
  XafWorld w;
  std::string file = replaced(kGoldenText, "<curCode>EUR</curCode>", "<curCode>GBP</curCode>");
  file = replaced(file, "<custSupID>D1001</custSupID>\n          </trLine>",
                  "<custSupID>D1001</custSupID><currency><curCode>EUR</curCode><curAmnt>121.00</curAmnt></currency>"
                  "\n          </trLine>");
  file = replaced(file, "<amntTp>C</amntTp>\n",
                  "<amntTp>C</amntTp><currency><curCode>EUR</curCode><curAmnt>121.00</curAmnt></currency>\n");
  const auto r = w.upload("/api/v1/xaf/import?company_id=demo", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(query_text(w, "SELECT COALESCE(t.currency, '-') || ' ' || l.amount || ' ' || COALESCE(l.base_amount, '-') "
                          "FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
                          "l.transaction_id WHERE l.company_id = 'demo' ORDER BY l.line_nr"),
            "EUR 121.00 -;EUR 121.00 -");
}

TEST(XafImport, BookingsPassTheBalanceCheckAndThePeriodLock) {
  XafWorld w;
  const std::string golden = kGoldenText;
  // One unbalanced booking refuses the whole file; negative amounts stay.
  const auto unbalanced = w.upload("/api/v1/xaf/import?company_id=demo",
                                   replaced(golden, "<amnt>121.00</amnt>\n            <amntTp>C", "<amnt>120.00</amnt>\n            <amntTp>C"));
  EXPECT_EQ(unbalanced.status, 400) << unbalanced.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies WHERE id = 'demo'"), 0);

  auto negative = replaced(replaced(golden, "<amnt>121.00</amnt>\n            <amntTp>D",
                                    "<amnt>-121.00</amnt>\n            <amntTp>D"),
                           "<amnt>121.00</amnt>\n            <amntTp>C", "<amnt>-121.00</amnt>\n            <amntTp>C");
  negative = replaced(replaced(negative, "<totalDebit>121.00", "<totalDebit>-121.00"), "<totalCredit>121.00",
                      "<totalCredit>-121.00");
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", negative).status, 200);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'demo' AND amount = '-121.00'"), 2);

  // A closed period refuses the file and leaves everything as it was.
  w.api.exec("UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = 'demo' AND fiscal_year = 2024 "
             "AND period_number = 1");
  const auto before = w.books_state("demo");
  const auto closed = w.upload("/api/v1/xaf/import?company_id=demo", golden);
  EXPECT_EQ(closed.status, 403) << closed.body;
  EXPECT_EQ(closed.json().value("error_key", ""), "error.period_closed");
  EXPECT_EQ(w.books_state("demo"), before);
}

// The golden file in US dollars: its sale split into three debit lines that
// round apart at 1.5 (33.33 + 33.33 + 33.34 against 100.00).
std::string in_dollars() {
  std::string file = replaced(kGoldenText, "<curCode>EUR</curCode>", "<curCode>USD</curCode>");
  file = replaced(file, "<amnt>121.00</amnt>\n            <amntTp>D</amntTp>", "<amnt>33.33</amnt><amntTp>D</amntTp>");
  file = replaced(file, "<amnt>121.00</amnt>\n            <amntTp>C</amntTp>", "<amnt>100.00</amnt><amntTp>C</amntTp>");
  std::string more;
  for (const auto& [nr, amount] : {std::pair{3, "33.33"}, std::pair{4, "33.34"}}) {
    more += fmt::format("<trLine><nr>{}</nr><accID>1300</accID><effDate>2024-01-15</effDate><desc>Deel</desc>"
                        "<amnt>{}</amnt><amntTp>D</amntTp></trLine>",
                        nr, amount);
  }
  file = replaced(file, "        </transaction>", more + "</transaction>");
  file = replaced(file, "<linesCount>2</linesCount>", "<linesCount>4</linesCount>");
  file = replaced(file, "<totalDebit>121.00</totalDebit>", "<totalDebit>100.00</totalDebit>");
  return replaced(file, "<totalCredit>121.00</totalCredit>", "<totalCredit>100.00</totalCredit>");
}

TEST(XafImport, AFileInAnotherCurrencyIsBookedInItAtTheRatesOfItsDates) {
  XafWorld w;
  const auto file = in_dollars();
  // No rate of the dollar: refused, naming it, and nothing written.
  const auto before = w.books_state("demo");
  const auto refused = w.upload("/api/v1/xaf/import?company_id=demo", file);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_NE(refused.json().value("error", "").find("amounts are in USD"), std::string::npos) << refused.body;
  EXPECT_EQ(w.books_state("demo"), before);

  // A rate dated before the booking: its lines keep their dollars, with
  // base amounts that balance (the cent the rounding leaves goes to one line).
  auto headers = w.admin_session;
  const auto rate = w.api.client().post_json(
      "/api/v1/currency/rates", Json{{"from_currency", "USD"}, {"to_currency", "EUR"}, {"rate", "1.5"},
                                     {"date", "2024-01-01"}},
      headers);
  ASSERT_EQ(rate.status, 200) << rate.body;
  const auto r = w.upload("/api/v1/xaf/import?company_id=demo", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(query_text(w, "SELECT currency || ' ' || exchange_rate FROM transactions WHERE company_id = 'demo'"),
            "USD 1.5");
  EXPECT_EQ(query_text(w, "SELECT amount || ' ' || debit_credit || ' ' || base_amount FROM transaction_lines "
                          "WHERE company_id = 'demo' ORDER BY line_nr"),
            "33.33 Debit 50.00;100.00 Credit 150.01;33.33 Debit 50.00;33.34 Debit 50.01");
  const auto trial = w.get("/api/v1/reports/trial-balance?company_id=demo&fiscal_year=2024");
  ASSERT_EQ(trial.status, 200) << trial.body;
  EXPECT_NE(trial.body.find("150.01"), std::string::npos) << trial.body;
  const auto faults = morvinta::harness::books_balance_faults(w.api, w.admin_session);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  EXPECT_EQ(trial.body.find("150.00"), std::string::npos) << trial.body;
}

// Amounts of the file's currency keep their own decimals; their base
// amounts are in cents however few decimals the product has (2178 × 1.5,
// 0 × 1.5), and so is every total of them.
TEST(XafImport, BaseAmountsOfAForeignFileAreKeptInCents) {
  XafWorld w;
  std::string file = replaced(kGoldenText, "<curCode>EUR</curCode>", "<curCode>USD</curCode>");
  file = replaced(file, "<amnt>121.00</amnt>\n            <amntTp>D</amntTp>", "<amnt>2178</amnt><amntTp>D</amntTp>");
  file = replaced(file, "<amnt>121.00</amnt>\n            <amntTp>C</amntTp>", "<amnt>2178</amnt><amntTp>C</amntTp>");
  file = replaced(file, "        </transaction>",
                  "<trLine><nr>3</nr><accID>1300</accID><effDate>2024-01-15</effDate><desc>Nul</desc>"
                  "<amnt>0</amnt><amntTp>D</amntTp></trLine></transaction>");
  file = replaced(file, "<linesCount>2</linesCount>", "<linesCount>3</linesCount>");
  file = replaced(file, "<totalDebit>121.00</totalDebit>", "<totalDebit>2178</totalDebit>");
  file = replaced(file, "<totalCredit>121.00</totalCredit>", "<totalCredit>2178</totalCredit>");
  const auto rate = w.api.client().post_json(
      "/api/v1/currency/rates", Json{{"from_currency", "USD"}, {"to_currency", "EUR"}, {"rate", "1.5"},
                                     {"date", "2024-01-01"}},
      w.admin_session);
  ASSERT_EQ(rate.status, 200) << rate.body;
  const auto r = w.upload("/api/v1/xaf/import?company_id=demo", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(query_text(w, "SELECT amount || ' ' || debit_credit || ' ' || base_amount FROM transaction_lines "
                          "WHERE company_id = 'demo' ORDER BY line_nr"),
            "2178 Debit 3267.00;2178 Credit 3267.00;0 Debit 0.00");
  const auto trial = w.get("/api/v1/reports/trial-balance?company_id=demo&fiscal_year=2024");
  ASSERT_EQ(trial.status, 200) << trial.body;
  EXPECT_NE(trial.body.find("\"3267.00\""), std::string::npos) << trial.body;
  EXPECT_EQ(trial.body.find("\"3267.0\""), std::string::npos) << trial.body;
  const auto faults = morvinta::harness::books_balance_faults(w.api, w.admin_session);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// A file in the base currency whose amounts are written without cents
// (2178, 12.5) is booked in cents, so that the bookings and every report of
// them read 2178.00 and 12.50.
TEST(XafImport, AmountsOfABaseCurrencyFileWithoutCentsAreKeptInCents) {
  XafWorld w;
  std::string file = declaring_opening_accounts(kGoldenText);
  file = replaced(file, "<amnt>121.00</amnt>\n            <amntTp>D</amntTp>", "<amnt>2178</amnt><amntTp>D</amntTp>");
  file = replaced(file, "<amnt>121.00</amnt>\n            <amntTp>C</amntTp>", "<amnt>2178</amnt><amntTp>C</amntTp>");
  std::string more;
  for (const auto& [nr, account, amount, side] : {std::tuple{3, "1000", "12.5", "D"}, {4, "0500", "12.5", "C"}}) {
    more += fmt::format("<trLine><nr>{}</nr><accID>{}</accID><effDate>2024-01-15</effDate><desc>Kas</desc>"
                        "<amnt>{}</amnt><amntTp>{}</amntTp></trLine>",
                        nr, account, amount, side);
  }
  file = replaced(file, "        </transaction>", more + "</transaction>");
  file = replaced(file, "<linesCount>2</linesCount>", "<linesCount>4</linesCount>");
  file = replaced(file, "<totalDebit>121.00</totalDebit>", "<totalDebit>2190.50</totalDebit>");
  file = replaced(file, "<totalCredit>121.00</totalCredit>", "<totalCredit>2190.50</totalCredit>");
  const auto r = w.upload("/api/v1/xaf/import?company_id=demo", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(query_text(w, "SELECT amount || ' ' || debit_credit || ' ' || COALESCE(base_amount, '-') FROM "
                          "transaction_lines WHERE company_id = 'demo' ORDER BY line_nr"),
            "2178.00 Debit -;2178.00 Credit -;12.50 Debit -;12.50 Credit -");

  const auto trial = w.get("/api/v1/reports/trial-balance?company_id=demo&fiscal_year=2024");
  ASSERT_EQ(trial.status, 200) << trial.body;
  for (const char* shown : {"\"2178.00\"", "\"12.50\""}) {
    EXPECT_NE(trial.body.find(shown), std::string::npos) << shown << " " << trial.body;
  }
  for (const char* cut : {"\"2178\"", "\"12.5\""}) {
    EXPECT_EQ(trial.body.find(cut), std::string::npos) << cut << " " << trial.body;
  }
  const auto sheet = w.get("/api/v1/reports/balance-sheet?company_id=demo&fiscal_year=2024");
  ASSERT_EQ(sheet.status, 200) << sheet.body;
  EXPECT_NE(sheet.body.find("\"2178.00\""), std::string::npos) << sheet.body;
  EXPECT_NE(sheet.body.find("\"12.50\""), std::string::npos) << sheet.body;
  const auto cash = w.get("/api/v1/ledger/balance?company_id=demo&id=1000&fiscal_year=2024");
  ASSERT_EQ(cash.status, 200) << cash.body;
  EXPECT_EQ(cash.json()["debit"], "12.50") << cash.body;
  const auto faults = morvinta::harness::books_balance_faults(w.api, w.admin_session);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// A file booking on an account its general ledger does not declare: the
// sale's debtors' line on 1300, with 1300 left out of its ledger.
std::string without_debtors_account() {
  return replaced(kGoldenText,
                  "      <ledgerAccount>\n        <accID>1300</accID>\n        <accDesc>Debiteuren</accDesc>\n"
                  "        <accTp>B</accTp>\n      </ledgerAccount>\n",
                  "");
}

// An account the file does not declare is refused, by the import and the
// peek alike and before anything is written, unless the company has it:
// the line would stand on no account of the chart and drop out of every
// report.
TEST(XafImport, ABookingOnAnAccountNeitherTheFileNorTheCompanyHasIsRefused) {
  XafWorld w;
  // "having" holds 1300 from an earlier import of the whole golden file.
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=having", other_copy(kGoldenText, 9)).status, 200);
  const std::string refusal =
      "The file books on account 1300, which neither its general ledger nor the company has (booking VK 42)";
  const struct {
    std::string name, company, file, error;  // error empty: imported
  } cases[] = {
      {"undeclared, company lacks it", "demo", without_debtors_account(), refusal},
      {"undeclared, company has it", "having", without_debtors_account(), ""},
      {"declared", "fresh", kGoldenText, ""},
      {"undeclared in the opening balance",
       "demo",
       replaced(with_opening_section(), "<accID>0500</accID><accDesc>Eigen vermogen</accDesc>", "<accID>0501</accID>"
                                                                                                  "<accDesc>Eigen vermogen</accDesc>"),
       "The file books on account 0500, which neither its general ledger nor the company has (the opening balance)"},
      {"two undeclared", "demo",
       replaced(without_debtors_account(), "<accID>8000</accID>\n            <docRef>",
                "<accID>8001</accID>\n            <docRef>"),
       "The file books on accounts 1300 (booking VK 42), 8001 (booking VK 42), which neither its general ledger nor "
       "the company has"},
  };
  for (const auto& c : cases) {
    const auto before = w.books_state(c.company);
    const auto peek = w.upload("/api/v1/xaf/peek?company_id=" + c.company, c.file);
    const auto r = w.upload("/api/v1/xaf/import?company_id=" + c.company, c.file);
    if (c.error.empty()) {
      EXPECT_EQ(peek.status, 200) << c.name << peek.body;
      EXPECT_EQ(r.status, 200) << c.name << r.body;
      EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = '" + c.company +
                            "' AND account_id = '1300'"),
                c.company == "having" ? 2 : 1)
          << c.name;
      continue;
    }
    for (const auto* answer : {&peek, &r}) {
      EXPECT_EQ(answer->status, 400) << c.name << answer->body;
      EXPECT_EQ(answer->json().value("error_key", ""), "error.import") << c.name;
      EXPECT_EQ(answer->json().value("error", ""), c.error) << c.name;
    }
    EXPECT_EQ(w.books_state(c.company), before) << c.name;
  }
  const auto faults = harness::books_balance_faults(w.api, w.admin_session);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(XafImport, ImportNeedsTheWritePermissions) {
  XafWorld w;
  const auto r = w.upload("/api/v1/xaf/import?company_id=acme", kGoldenText, w.reader);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 0);
}

TEST(XafImport, OpeningBalanceModes) {
  XafWorld w;
  const auto file = with_opening();
  const auto openings = [&] {
    return w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'demo' AND period_number = 0");
  };
  const auto all = [&] { return w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'demo'"); };
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", file).status, 200);

  // Other files bringing the same year's opening: the modes decide.
  auto again = w.upload("/api/v1/xaf/import?company_id=demo", other_copy(file, 2)).json();
  EXPECT_EQ(again["opening_balance_overlap_detected"], true);
  EXPECT_EQ(again["opening_balance_mode_applied"], "keep_existing");
  EXPECT_EQ(again["opening_balance_rows_skipped"], 1);
  EXPECT_EQ(again["relations"], 0);
  EXPECT_EQ(again["transactions"], 1);
  EXPECT_EQ(openings(), 1);
  EXPECT_EQ(all(), 3);

  again = w.upload("/api/v1/xaf/import?company_id=demo&opening_balance_mode=Overwrite", other_copy(file, 3)).json();
  EXPECT_EQ(again["opening_balance_mode_applied"], "Overwrite");
  EXPECT_EQ(again["opening_balance_rows_skipped"], 0);
  EXPECT_EQ(openings(), 2);
  EXPECT_EQ(all(), 5);

  again = w.upload("/api/v1/xaf/import?company_id=demo&opening_balance_mode=overwrite", other_copy(file, 4)).json();
  EXPECT_EQ(again["opening_balance_mode_applied"], "overwrite");
  EXPECT_EQ(openings(), 1);
  EXPECT_EQ(all(), 5);  // two openings gone, one opening and one sale added

  // Another year's openings are untouched by an overwrite.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'demo'"), 10);
}

TEST(XafImport, TwentyFirstImportIsRateLimitedWhilePeekAndExportAnswer) {
  XafWorld w;
  for (int i = 0; i < 20; ++i) w.upload("/api/v1/xaf/import?company_id=demo", "x");
  const auto limited = w.upload("/api/v1/xaf/import?company_id=demo", kGoldenText);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.json().value("error", ""), "error.xaf.rate_limited");
  EXPECT_EQ(w.upload("/api/v1/xaf/peek", kGoldenText).status, 200);
  const auto exported = w.get("/api/v1/xaf/export?company_id=acme&year=2024");
  EXPECT_EQ(exported.status, 200);
  expect_valid_audit_file(exported.body, "after the limit");
}

}  // namespace
}  // namespace morvinta::xaf_test
