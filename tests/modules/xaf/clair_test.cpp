// The older CLAIR-generation audit files: Latin-1 text, generated periods,
// journal types, line amounts and the refusals with their fixed reasons.
#include <gtest/gtest.h>

#include "core/api_error.hpp"
#include "modules/xaf/audit_file.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {
namespace {

// The pieces are joined as they stand, without escaping, so lines must already be XML and the
// other arguments free of markup. The period is passed through untouched, which lets one file
// carry several spellings of a period number.
std::string transaction(const std::string& id, const std::string& period, const std::string& date,
                        const std::string& lines) {
  return "<transaction><transactionID>" + id + "</transactionID><description>T" + id +
         "</description><period>" + period + "</period><transactionDate>" + date + "</transactionDate>" + lines +
         "</transaction>";
}

// Both amount elements are written even when one side is empty, so an empty creditAmount stands
// for "not set" here. The default date leaves effectiveDate empty, the case in which the parser
// takes the booking's date.
std::string line(const std::string& record, const std::string& account, const std::string& debit,
                 const std::string& credit, const std::string& date = "") {
  return "<line><recordID>" + record + "</recordID><accountID>" + account + "</accountID><effectiveDate>" + date +
         "</effectiveDate><debitAmount>" + debit + "</debitAmount><creditAmount>" + credit + "</creditAmount></line>";
}

// Latin-1 bytes (an é before the version marker); bookings in periods 3, 1, 2.
std::string clair_file(const std::string& journal_type = "Memoriaal", const std::string& extra_line = "",
                       const std::string& total_debit = "300.00") {
  // Each of the three bookings uses this pair, 100.00 debit on 1000 against 100.00 credit on 8000.
  // That gives the 6 entries and 300.00 per side stated in the file, and record IDs 1 and 2 come
  // back in each booking.
  const std::string balanced = line("1", "1000", "100.00", "") + line("2", "8000", "", "100.00");
  // The space after \xE9 ends the hex escape; a letter from a to f or a digit there would be read
  // as part of it. The periods are spelled "3", "P01" and "2023-02", out of order. An extra line
  // goes into the first booking only and leaves numberEntries and totalCredit as they are.
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<auditfile><header><companyName>Caf\xE9 De Hoek</companyName>"
         "<auditfileVersion>CLAIR2.00.00</auditfileVersion><companyID>hoek</companyID>"
         "<taxRegistrationNr>NL001234567B01</taxRegistrationNr><fiscalYear> 2023 </fiscalYear>"
         "<startDate>2023-01-01</startDate><endDate>2023-12-31</endDate><currencyCode>EUR</currencyCode>"
         "<dateCreated>2024-02-01</dateCreated><productID>Boekhoud</productID><productVersion>7</productVersion>"
         "</header><generalLedger><ledgerAccount><accountID>1000</accountID><accountDesc>Kas</accountDesc>"
         "<accountType>balans</accountType></ledgerAccount><ledgerAccount><accountID>8000</accountID>"
         "<accountDesc>Omzet</accountDesc><accountType>Winst en verlies</accountType></ledgerAccount></generalLedger>"
         "<customersSuppliers><customerSupplier><custSupID>K1</custSupID><companyName>Bakker</companyName>"
         "<taxRegistrationNr>BE0123456789</taxRegistrationNr>"
         "<streetAddress xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"><address>x</address>"
         "</streetAddress></customerSupplier></customersSuppliers>"
         "<transactions><numberEntries>6</numberEntries><totalDebit>" + total_debit +
         "</totalDebit><totalCredit>300.00</totalCredit><journal><journalID>70</journalID><type>" + journal_type +
         "</type>" + transaction("1", "3", "2023-03-05", balanced + extra_line) +
         transaction("2", "P01", "2023-01-09", balanced) + transaction("3", "2023-02", "2023-02-10", balanced) +
         "</journal></transactions></auditfile>";
}

// An accepted file gives the empty string, which can't equal an expected message, so a refusal
// that fails to happen shows up as a mismatch. Exceptions of other types pass through and fail the
// test.
std::string failure(const std::string& file) {
  try {
    xaf::parse_audit_file(file);
  } catch (const core::ApiError& e) {
    return e.text();
  }
  return "";
}

// The first half checks the parsed structure, the second sends the same bytes through the peek and
// import routes.
TEST(ClairAuditFile, Latin1FileImportsWithGeneratedPeriods) {
  const auto file = xaf::parse_audit_file(clair_file());
  // The single Latin-1 byte E9 must come out as two UTF-8 bytes: its top two bits go into C3 and
  // its low six into A9.
  EXPECT_EQ(file.company_name, "Caf\xC3\xA9 De Hoek");
  // The file holds the year with a space on either side, so this also covers trimming.
  EXPECT_EQ(file.header.fiscal_year, 2023);
  // An ASSERT, because the checks below index up to periods[2]. The three periods are expected in
  // number order although the bookings come as 3, 1, 2.
  ASSERT_EQ(file.periods.size(), 3u);
  EXPECT_EQ(file.periods[0].description, "Periode 01");
  EXPECT_EQ(file.periods[1].description, "Periode 02");
  // The end is that of the calendar month, not the date of the one booking in it, 2023-02-10.
  EXPECT_EQ(file.periods[1].end_date.to_string(), "2023-02-28");
  EXPECT_EQ(file.periods[2].number, 3);
  EXPECT_EQ(file.accounts[0].account_type, core::AccountType::Balance);  // "balans" in any case
  EXPECT_FALSE(file.accounts[0].category);
  EXPECT_EQ(file.accounts[1].category, "Winst en verlies");
  // The nil element still contains an address with "x" in it; that content has to be ignored.
  EXPECT_EQ(file.relations[0].street_address, core::Address{});  // nil: absent
  // The parser leaves the country empty although the number starts with BE. The import fills it
  // in, as the last check of this test shows.
  EXPECT_FALSE(file.relations[0].tax_registration_country);
  // A line without its own date carries its booking's.
  EXPECT_EQ(file.transactions[1].lines[0].effective_date.to_string(), "2023-01-09");

  XafWorld w;
  const auto peek = w.upload("/api/v1/xaf/peek", clair_file());
  ASSERT_EQ(peek.status, 200) << peek.body;
  // The whole body is compared as text, so the order of the fields counts as well as their values.
  EXPECT_EQ(peek.body, "{\"fiscal_year\":2023,\"company_name\":\"Caf\xC3\xA9 De Hoek\",\"start_date\":\"2023-01-01\","
                       "\"end_date\":\"2023-12-31\",\"transactions\":3,\"ledger_accounts\":2,\"relations\":1,"
                       "\"xaf_version\":\"CLAIR\"}");
  const auto imported = w.upload("/api/v1/xaf/import?company_id=hoek", clair_file());
  ASSERT_EQ(imported.status, 200) << imported.body;
  // Three bookings of two lines each.
  EXPECT_EQ(imported.json()["transaction_lines"], 6);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM relations WHERE company_id = 'hoek' AND tax_registration_country = "
                        "'BE'"),
            1);
}

// Each word is put into the complete file as the type of journal 70, so the mapping is tested
// through the parser itself. An empty type is accepted and means Memorial.
TEST(ClairAuditFile, JournalTypes) {
  const struct {
    const char* word;
    core::JournalType type;
  } cases[] = {{"", core::JournalType::Memorial},           {"Memoriaal", core::JournalType::Memorial},
               {"Beginbalans", core::JournalType::Opening},  {"Inkoop", core::JournalType::Purchase},
               {"Inkomende facturen", core::JournalType::Purchase}, {"Verkoop", core::JournalType::Sales},
               {"Uitgaande facturen", core::JournalType::Sales},    {"Bank", core::JournalType::Bank},
               {"Kas-bank-giro", core::JournalType::Bank},   {"Kas\xA0", core::JournalType::Cash}};
  // The last word ends in A0, the Latin-1 no-break space, which must not keep "Kas" from being
  // recognised. The at(0) throws if the parser returns no journal.
  for (const auto& c : cases) {
    EXPECT_EQ(xaf::parse_audit_file(clair_file(c.word)).journals.at(0).journal_type, c.type) << c.word;
  }
}

// The messages are compared in full, so rewording one in the parser means changing it here too.
// "kas" is refused while "Kas" is accepted above: the match is case-sensitive.
TEST(ClairAuditFile, RefusalsWithTheirReasons) {
  const struct {
    std::string file, message;
  } cases[] = {
      {clair_file("kas"), "Unknown CLAIR journal type 'kas' for journal 70"},
      {clair_file("Memoriaal", line("", "1000", "1", "")),
       "Invalid CLAIR recordID '': cannot parse integer from empty string"},
      {clair_file("Memoriaal", line("9", "1000", "10", "5")),
       "Invalid CLAIR line '9': both debitAmount and creditAmount are set"},
      {clair_file("Memoriaal", line("9", "1000", "1,50", "")),
       "Invalid debitAmount '1,50': Invalid decimal: unknown character"},
      {clair_file("Memoriaal", "", ""), "Invalid totalDebit: Invalid decimal: empty"},
      {replaced(clair_file(), "<currencyCode>EUR</currencyCode>", "<currencyCode>EUROS</currencyCode>"),
       "Invalid currencyCode 'EUROS': not an ISO 4217 currency code"},
  };
  // The extra lines also unbalance the first booking and make 7 lines against the stated 6, yet
  // the expected message is the one about the line itself.
  for (const auto& c : cases) EXPECT_EQ(failure(c.file), c.message);

  // A refused file must leave nothing behind: the route answers 400 and the company named in the
  // request isn't created.
  XafWorld w;
  const auto r = w.upload("/api/v1/xaf/import?company_id=hoek", clair_file("kas"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies WHERE id = 'hoek'"), 0);
}

}  // namespace
}  // namespace morvinta::xaf_test
