// What an audit file holds decides, not its bytes: a file holding bookings
// that an earlier import wrote is a repeat, declared totals must match the
// lines, the parts the schema leaves optional may be left out, a header
// whose year holds none of the bookings gives way to their dates, and no
// text may carry a NUL character. All through the real upload routes.
#include <gtest/gtest.h>

#include "core/decimal.hpp"
#include "golden.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {
namespace {

const std::string kImport = "/api/v1/xaf/import?company_id=demo";

// The element `tag` with its content removed from the file.
std::string without(const std::string& text, const std::string& tag) {
  // Finds the first bare opening tag, one without attributes, and the first closing tag after it.
  // Later elements of the same name stay in the text.
  const auto open = text.find("<" + tag + ">");
  const auto end = text.find("</" + tag + ">", open);
  // EXPECT is used because an ASSERT macro returns without a value and cannot stand in a function
  // that returns a string. A missing tag marks the test as failed, and the text goes back
  // unchanged.
  EXPECT_NE(open, std::string::npos) << tag;
  if (open == std::string::npos) return text;
  // The 3 counts the characters "</" and ">" around the name. For linesCount, 10 characters long,
  // the text continues 13 characters after the start of the closing tag.
  return text.substr(0, open) + text.substr(end + tag.size() + 3);
}

// Each case changes the bytes of the file but not what its bookings say, so comparing whole files
// or their checksums would miss the repeat.
TEST(XafFileContent, TheSameBookingsInAnotherFileAreARepeat) {
  XafWorld w;
  // The first import holds the opening section as well. The case without that section is therefore
  // a file with fewer bookings than were imported, and it must still be known as a repeat.
  const auto first = with_opening_section();
  ASSERT_EQ(w.upload(kImport, first).status, 200);
  // Taken after the first import, as the state each refused upload has to leave untouched.
  const auto before = w.books_state("demo");
  const struct {
    std::string name, file;
  } cases[] = {
      {"re-dated", replaced(first, "<dateCreated>2025-03-14", "<dateCreated>2026-01-02")},
      {"trailing line break", first + "\n"},
      {"without the opening-balance section", kGoldenText},
      {"amounts written without their zeros",
       replaced(replaced(first, "<amnt>121.00</amnt>", "<amnt>121</amnt>"), "<amnt>121.00</amnt>", "<amnt>121.0</amnt>")},
      {"another creator and layout",
       replaced(replaced(first, "<softwareDesc>Morvinta", "<softwareDesc>Ander pakket"), "\n        <transaction>",
                "<transaction>")},
  };
  for (const auto& c : cases) {
    const auto r = w.upload(kImport, c.file);
    EXPECT_EQ(r.status, 400) << c.name << r.body;
    // Matches a part of the message, so the words around it may change; the name of the company
    // that was imported into must stay in it.
    EXPECT_NE(r.json().value("error", "").find("already been imported into company 'demo'"), std::string::npos)
        << c.name << r.body;
    EXPECT_EQ(w.books_state("demo"), before) << c.name;
  }
  // Another company's books with the same bookings are no repeat.
  const auto other = w.upload(kImport, replaced(kGoldenText, "<companyIdent>demo", "<companyIdent>elders"));
  // This upload still goes to demo, where the same bookings already are. What makes it acceptable
  // is the companyIdent in the file, not the company named in the route.
  EXPECT_EQ(other.status, 200) << other.body;
}

// Each case alters one declared figure and leaves the lines alone, so the message must show the
// declared figure first and the one found from the lines second.
TEST(XafFileContent, DeclaredTotalsMustMatchTheLines) {
  XafWorld w;
  const std::string golden = kGoldenText;
  const struct {
    std::string name, file, message;
  } cases[] = {
      {"total debit", replaced(golden, "<totalDebit>121.00", "<totalDebit>122.00"),
       "The file declares totalDebit 122.00 but its lines add up to 121.00"},
      {"total credit", replaced(golden, "<totalCredit>121.00", "<totalCredit>12.10"),
       "The file declares totalCredit 12.10 but its lines add up to 121.00"},
      {"lines count", replaced(golden, "<linesCount>2", "<linesCount>3"),
       "The file declares linesCount 3 but holds 2 lines"},
      {"opening balance", replaced(with_opening_section(), "<totalDebit>1500.00", "<totalDebit>1501.00"),
       "The file declares openingBalance totalDebit 1501.00 but its lines add up to 1500.00"},
  };
  const auto before = w.books_state("demo");
  for (const auto& c : cases) {
    // Peek has to refuse such a file with the very same message as the import, so that a file
    // cannot look fine in the preview and fail afterwards.
    for (const std::string route : {kImport, std::string("/api/v1/xaf/peek")}) {
      const auto r = w.upload(route, c.file);
      EXPECT_EQ(r.status, 400) << c.name << r.body;
      // The whole message is compared, including the way the amounts are written: 12.10 keeps its
      // last zero.
      EXPECT_EQ(r.json().value("error", ""), c.message) << c.name;
    }
    // The totals must be checked before anything is kept: a refused file leaves the books as they
    // were.
    EXPECT_EQ(w.books_state("demo"), before) << c.name;
  }
  // A file that declares no totals answers those of its lines.
  const auto undeclared = without(without(without(golden, "linesCount"), "totalDebit"), "totalCredit");
  const auto r = w.upload(kImport, replaced(undeclared, "<amnt>121.00</amnt>", "<amnt>121.0</amnt>"));
  ASSERT_EQ(r.status, 200) << r.body;
  // The replacement changed the first amount only, which is the debit line, so the two totals show
  // that the decimals of the lines are kept: "121.0" for debit and "121.00" for credit. With the
  // totals left in the file, this would not show where the figures come from.
  EXPECT_EQ(r.json()["total_debit"], "121.0");
  EXPECT_EQ(r.json()["total_credit"], "121.00");
}

// Each part the schema leaves optional, or 3.1 files leave out, left out
// of the golden file on its own.
TEST(XafFileContent, OptionalPartsLeftOutReadAsEmpty) {
  XafWorld w;
  const std::string golden = kGoldenText;
  const std::string ob = with_opening_section();
  const struct {
    std::string name, file;
  } cases[] = {
      {"curCode", without(golden, "curCode")},
      {"taxRegistrationCountry", without(golden, "taxRegistrationCountry")},
      {"taxRegIdent", without(golden, "taxRegIdent")},
      {"company streetAddress", replaced(golden, "<streetAddress>\n      <streetname></streetname>\n      <city></city>\n"
                                                 "      <postalCode></postalCode>\n      <country>NL</country>\n"
                                                 "    </streetAddress>",
                                         "")},
      // With the lines' references to them: the schema holds each to a
      // relation of the file.
      {"customersSuppliers", without(without(golden, "customersSuppliers"), "custSupID")},
      {"vatCodes", without(golden, "vatCodes")},
      {"periods", without(golden, "periods")},
      {"3.1 namespace", replaced(golden, "XAF/3.2", "XAF/3.1")},
  };
  // Each case goes into a company of its own, c1, c2 and so on. They all hold the same booking, so
  // a shared company would refuse the second file as a repeat.
  int n = 0;
  for (const auto& c : cases) {
    const std::string company = "c" + std::to_string(++n);
    const auto r = w.upload("/api/v1/xaf/import?company_id=" + company, c.file);
    // Stops the test here on failure, because the checks below read fields that an error answer
    // does not have.
    ASSERT_EQ(r.status, 200) << c.name << r.body;
    EXPECT_EQ(r.json()["transactions"], 1) << c.name;
    // The year must be right even in the case where the periods are left out of the file.
    EXPECT_EQ(r.json()["fiscal_year"], 2024) << c.name;
    // Leaving out an optional part is normal and must not be reported: the warnings key is absent
    // altogether, not an empty list.
    EXPECT_FALSE(r.json().contains("warnings")) << c.name << r.body;
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = '" + company + "'"), 2) << c.name;
  }

  // Opening lines without amntTp: the sign gives the side.
  std::string signed_opening = ob;
  // Each pass takes the side off the first opening line that still has the given one, so two debit
  // lines and one credit line lose theirs.
  for (const char* side : {"<amntTp>D</amntTp></obLine>", "<amntTp>D</amntTp></obLine>", "<amntTp>C</amntTp></obLine>"}) {
    signed_opening = replaced(signed_opening, side, "</obLine>");
  }
  // This must come after the loop, as the searched text has the amount directly followed by the
  // end of the line, which is true only once amntTp is gone.
  signed_opening = replaced(signed_opening, "<amnt>1500.00</amnt></obLine>", "<amnt>-1500.00</amnt></obLine>");
  const auto opening = w.upload("/api/v1/xaf/import?company_id=signed", signed_opening);
  ASSERT_EQ(opening.status, 200) << opening.body;
  // The minus sign is turned into a side and is not stored: -1500.00 becomes Credit 1500.00, while
  // the unsigned amounts become debits. The opening booking is found by its period number 0.
  EXPECT_EQ(query_text(w, "SELECT account_id || ' ' || debit_credit || ' ' || amount FROM transaction_lines l JOIN "
                          "transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id WHERE "
                          "l.company_id = 'signed' AND t.period_number = 0 ORDER BY l.line_nr"),
            "0100 Debit 1000.00;1000 Debit 500.00;0500 Credit 1500.00");
}

// A package's own file as it comes: 3.1, no currency, no tax identity, no
// relations, VAT codes or periods, no totals, signed opening lines, a period
// numbered by the day of the year, and its own booking numbers.
const char* const kPackageFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<auditfile xmlns="http://www.auditfiles.nl/XAF/3.1">
  <header>
    <fiscalYear>2015</fiscalYear>
    <startDate>2015-01-01</startDate>
    <endDate>2015-12-31</endDate>
    <dateCreated>2016-02-01</dateCreated>
    <softwareDesc>Pakket</softwareDesc>
    <softwareVersion>7</softwareVersion>
  </header>
  <company>
    <companyIdent>K1</companyIdent>
    <companyName>Klein BV</companyName>
    <generalLedger>
      <ledgerAccount><accID>1000</accID><accDesc>Kas</accDesc><accTp>B</accTp></ledgerAccount>
      <ledgerAccount><accID>0500</accID><accDesc>Kapitaal</accDesc><accTp>B</accTp></ledgerAccount>
      <ledgerAccount><accID>8000</accID><accDesc>Omzet</accDesc><accTp>P</accTp></ledgerAccount>
    </generalLedger>
    <openingBalance>
      <opBalDate>2015-01-01</opBalDate>
      <obLine><nr>1</nr><accID>1000</accID><amnt>250.00</amnt></obLine>
      <obLine><nr>2</nr><accID>0500</accID><amnt>-250.00</amnt></obLine>
    </openingBalance>
    <transactions>
      <journal><jrnID>KAS</jrnID><desc>Kasboek</desc><jrnTp>C</jrnTp>
        <transaction><nr>16100001</nr><desc>Contante verkoop</desc><periodNumber>300</periodNumber>
          <trDt>2015-10-27</trDt>
          <trLine><nr>1</nr><accID>1000</accID><effDate>2015-10-27</effDate><amnt>60.50</amnt><amntTp>D</amntTp></trLine>
          <trLine><nr>2</nr><accID>8000</accID><effDate>2015-10-27</effDate><amnt>60.50</amnt><amntTp>C</amntTp></trLine>
        </transaction>
        <transaction><nr>1-1</nr><desc>Correctie</desc><periodNumber>13</periodNumber><trDt>2015-12-31</trDt>
          <trLine><nr>1</nr><accID>8000</accID><effDate>2015-12-31</effDate><amnt>0.50</amnt><amntTp>D</amntTp></trLine>
          <trLine><nr>2</nr><accID>1000</accID><effDate>2015-12-31</effDate><amnt>0.50</amnt><amntTp>C</amntTp></trLine>
        </transaction>
      </journal>
    </transactions>
  </company>
</auditfile>
)";

// Checks how the file's own numbering is mapped: periods that fit no month are replaced, while
// booking numbers that are not integers are kept beside the booking.
TEST(XafFileContent, APackageFileWithItsOwnNumbersAndPeriods) {
  XafWorld w;
  const auto r = w.upload("/api/v1/xaf/import?company_id=klein", kPackageFile);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["fiscal_year"], 2015);
  // The opening balance is reported separately, by its lines, and does not count as a third
  // transaction.
  EXPECT_EQ(r.json()["transactions"], 2);
  EXPECT_EQ(r.json()["opening_balance_lines"], 2);
  // 60.50 for the sale and 0.50 for the correction make 61.00. The 250.00 of the opening balance
  // stays out of this total.
  EXPECT_EQ(r.json()["total_debit"], "61.00");
  // Neither period number is a month, so the month of the booking's date is stored: 300 on 27
  // October becomes 10, and 13 on 31 December becomes 12. The file's own numbers, even "1-1", stay
  // available through xaf_imported_bookings. The filter on period 0 keeps the opening booking out.
  EXPECT_EQ(query_text(w, "SELECT t.period_number || ' ' || x.file_nr FROM transactions t JOIN xaf_imported_bookings x "
                          "ON x.company_id = t.company_id AND x.transaction_id = t.id WHERE t.company_id = 'klein' "
                          "AND t.period_number > 0 ORDER BY t.date"),
            "10 16100001;12 1-1");
  // The second opening line is -250.00 without a side, and is stored as a credit of 250.00.
  EXPECT_EQ(query_text(w, "SELECT debit_credit || ' ' || amount FROM transaction_lines l JOIN transactions t ON "
                          "t.company_id = l.company_id AND t.id = l.transaction_id WHERE l.company_id = 'klein' AND "
                          "t.period_number = 0 ORDER BY l.line_nr"),
            "Debit 250.00;Credit 250.00");
  // The file has no periods element, yet its year gets the twelve monthly periods.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'klein' AND fiscal_year = 2015"), 12);
}

TEST(XafFileContent, AHeaderYearThatHoldsNoneOfTheBookingsGivesWayToTheirDates) {
  XafWorld w;
  // Only the header moves to 2004: its year here, its start and end date on the next line. The
  // bookings and the date of the opening balance stay in 2015, so no booking falls within the
  // header's year.
  std::string file = replaced(kPackageFile, "<fiscalYear>2015", "<fiscalYear>2004");
  file = replaced(replaced(file, "<startDate>2015", "<startDate>2004"), "<endDate>2015", "<endDate>2004");
  const auto r = w.upload("/api/v1/xaf/import?company_id=klein", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["fiscal_year"], 2015);
  // The whole list is compared, so this has to be the single warning. The raw strings need the
  // delimiter x because the text itself holds a closing parenthesis followed by a quote, which
  // would end a plain raw string.
  EXPECT_EQ(r.json()["warnings"].dump(),
            R"x(["The header's fiscal year 2004 holds none of the bookings' dates: each booking is booked in the )x"
            R"x(fiscal year of its date (2015)"])x");
  // No periods may be made for the header's year either, or an empty 2004 would stay behind in the
  // company.
  EXPECT_EQ(query_text(w, "SELECT DISTINCT fiscal_year FROM fiscal_periods WHERE company_id = 'klein'"), "2015");
  // The opening booking follows the bookings to 2015 and is not dated by the header.
  EXPECT_EQ(query_text(w, "SELECT DISTINCT fiscal_year || ' ' || date FROM transactions WHERE company_id = 'klein' "
                          "AND period_number = 0"),
            "2015 2015-01-01");
  // The two bookings of the file and the opening booking make three.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klein' AND fiscal_year = 2015"), 3);
}

TEST(XafFileContent, TheCompanyTakesTheFilesTaxIdentityWhereItHasNone) {
  XafWorld w;
  // The searched text runs on into the next line, so it finds the empty taxRegIdent that stands
  // directly before a streetAddress at this indentation, and no other one.
  const auto file = replaced(kGoldenText, "<taxRegIdent></taxRegIdent>\n    <streetAddress>",
                             "<taxRegIdent>NL001234567B01</taxRegIdent>\n    <streetAddress>");
  ASSERT_EQ(w.upload(kImport, file).status, 200);
  // Read from the companies table, so the number must have been stored with the company and not
  // just accepted from the file.
  EXPECT_EQ(query_text(w, "SELECT tax_ident || ' ' || tax_registration_country FROM companies WHERE id = 'demo'"),
            "NL001234567B01 NL");
}

// An export of a closed year as this program wrote it before the closing
// booking was left out: a sale, and the close's booking of its result.
const char* const kClosedYearFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<auditfile xmlns="http://www.auditfiles.nl/XAF/3.2">
  <header><fiscalYear>2024</fiscalYear><startDate>2024-01-01</startDate><endDate>2024-12-31</endDate>
    <curCode>EUR</curCode><dateCreated>2025-02-01</dateCreated><softwareDesc>Morvinta</softwareDesc>
    <softwareVersion>0.95.38</softwareVersion></header>
  <company>
    <companyIdent>oud</companyIdent><companyName>Oud</companyName>
    <generalLedger>
      <ledgerAccount><accID>1000</accID><accDesc>Kas</accDesc><accTp>B</accTp></ledgerAccount>
      <ledgerAccount><accID>8000</accID><accDesc>Omzet</accDesc><accTp>P</accTp></ledgerAccount>
      <ledgerAccount><accID>99997</accID><accDesc>Eigen vermogen</accDesc><accTp>B</accTp></ledgerAccount>
      <ledgerAccount><accID>99998</accID><accDesc>Resultaat</accDesc><accTp>B</accTp></ledgerAccount>
    </generalLedger>
    <transactions><linesCount>6</linesCount><totalDebit>300.00</totalDebit><totalCredit>300.00</totalCredit>
      <journal><jrnID>MEMO</jrnID><desc>Memoriaal</desc><jrnTp>M</jrnTp>
        <transaction><nr>2</nr><desc>Year-end closing 2024 - result to equity</desc><periodNumber>12</periodNumber>
          <trDt>2024-12-31</trDt>
          <trLine><nr>1</nr><accID>99998</accID><effDate>2024-12-31</effDate><amnt>100.00</amnt><amntTp>D</amntTp></trLine>
          <trLine><nr>2</nr><accID>99997</accID><effDate>2024-12-31</effDate><amnt>100.00</amnt><amntTp>C</amntTp></trLine>
          <trLine><nr>3</nr><accID>8000</accID><effDate>2024-12-31</effDate><amnt>100.00</amnt><amntTp>D</amntTp></trLine>
          <trLine><nr>4</nr><accID>99998</accID><effDate>2024-12-31</effDate><amnt>100.00</amnt><amntTp>C</amntTp></trLine>
        </transaction>
        <transaction><nr>1</nr><desc>Verkoop</desc><periodNumber>3</periodNumber><trDt>2024-03-05</trDt>
          <trLine><nr>1</nr><accID>1000</accID><effDate>2024-03-05</effDate><amnt>100.00</amnt><amntTp>D</amntTp></trLine>
          <trLine><nr>2</nr><accID>8000</accID><effDate>2024-03-05</effDate><amnt>100.00</amnt><amntTp>C</amntTp></trLine>
        </transaction>
      </journal>
    </transactions>
  </company>
</auditfile>
)";

// The file holds a sale of 100.00 and the booking that closes its year. Whether that closing
// booking counts in the result depends on the program named in softwareDesc, so the same file is
// imported a second time under another name.
TEST(XafFileContent, AClosingBookingThisProgramExportedIsKnownAsTheYearsClose) {
  XafWorld w;
  // Reads the net result of 2024 from the profit and loss report. A missing key gives an empty
  // string, which then fails the comparison with an amount.
  const auto result = [&](const std::string& company) {
    const auto r = w.get("/api/v1/reports/profit-loss?company_id=" + company + "&fiscal_year=2024");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("net_result", "");
  };
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=oud", kClosedYearFile).status, 200);
  // The sale credits 8000 with 100.00 and the close debits it with 100.00. A result of 100.00
  // shows that the close is left out of the report; counted as an ordinary booking it would bring
  // the result to nil.
  EXPECT_EQ(result("oud"), "100.00");
  const auto closed = w.api.client().request("POST", "/api/v1/yearend/2024/close?company_id=oud", "", w.admin_session);
  ASSERT_EQ(closed.status, 200) << closed.body;
  // Closing the year takes the imported closing booking as its own and does not write a second
  // one.
  EXPECT_EQ(closed.json()["reused_memo"], true);
  EXPECT_EQ(closed.json()["net_result"], "100.00");
  // Still the sale and the one closing booking, also after the year was closed.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'oud' AND fiscal_year = 2024"), 2);
  // Another package's booking of that text is an ordinary booking.
  const auto other = replaced(kClosedYearFile, "<softwareDesc>Morvinta", "<softwareDesc>Ander pakket");
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=ander", other).status, 200);
  // Here the same debit on 8000 counts, so 100.00 less 100.00 leaves nothing. Comparing as Decimal
  // makes the test independent of how many zeros the report writes.
  EXPECT_EQ(core::Decimal::parse(result("ander")), core::Decimal());
}

TEST(XafFileContent, NulCharactersInTextsRefuseTheFile) {
  XafWorld w;
  const std::string golden = kGoldenText;
  // Built from a count and a character because a literal "\0" would be read as an empty string.
  // Added to a std::string, the character is kept as part of the text.
  const std::string nul(1, '\0');
  const struct {
    std::string name, file, message;
  } cases[] = {
      {"relation name", replaced(golden, "Bakkerij Jansen", "Bakkerij" + nul + "Jansen"),
       "NUL character (\\u0000) is not allowed in `custSupName`"},
      {"account description in CDATA", replaced(golden, "<accDesc>Omzet", "<accDesc><![CDATA[Om" + nul + "zet]]>"),
       "NUL character (\\u0000) is not allowed in `accDesc`"},
      {"character reference", replaced(golden, "Omzet", "Om&#x0;zet"),
       "XAF parse error: invalid character reference: 0x0 character is not permitted in XML"},
  };
  const auto before = w.books_state("demo");
  for (const auto& c : cases) {
    const auto r = w.upload(kImport, c.file);
    EXPECT_EQ(r.status, 400) << c.name << r.body;
    EXPECT_EQ(r.json().value("error", ""), c.message) << c.name;
    // A refusal must leave nothing behind, not even the accounts or relations that come before the
    // bad text in the file.
    EXPECT_EQ(w.books_state("demo"), before) << c.name;
  }
}

}  // namespace
}  // namespace morvinta::xaf_test
