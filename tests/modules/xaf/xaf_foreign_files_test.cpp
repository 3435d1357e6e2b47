// Audit files as other bookkeeping packages write them, through the real
// upload routes: a declared Latin-1 encoding, UTF-16, the 3.1 namespace, header
// fields left out, line numbers that are no integers, journal types of their
// own, an opening-balance section, and the same file imported twice.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "core/decimal.hpp"
#include "core/encoding.hpp"
#include "golden.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {
namespace {

const std::string kForeignImport = "/api/v1/xaf/import?company_id=demo";

// Sums that start at zero, one for each side. The number of lines is kept with them because a
// selection without any lines would also show equal sides.
struct Sides {
  core::Decimal debit, credit;
  int lines = 0;
};

// Debit and credit of the company's lines that `where` selects (on t and l).
Sides sides(XafWorld& w, const std::string& where) {
  // The condition is added to the SQL as it stands and is combined with the filter on company
  // demo. A condition of "1" is true for each row and so selects all lines of that company.
  auto lease = w.api.pool().acquire();
  SQLite::Statement q(lease.db(),
                      "SELECT l.debit_credit, l.amount FROM transaction_lines l JOIN transactions t ON "
                      "t.company_id = l.company_id AND t.id = l.transaction_id WHERE l.company_id = 'demo' AND " +
                          where);
  Sides s;
  while (q.executeStep()) {
    // A reference to one of the two sums, so the next statement updates the struct itself. A line
    // that is not "Debit" counts as credit.
    auto& side = q.getColumn(0).getString() == "Debit" ? s.debit : s.credit;
    side = side + core::Decimal::parse(q.getColumn(1).getString());
    ++s.lines;
  }
  return s;
}

// The search text runs on to the periodNumber element, so it matches the description of the
// booking itself and not the same words elsewhere in the file.
const std::string kSaleDesc = "<desc>Factuur 2024-001</desc>\n          <periodNumber>";

// The golden file written by a package that says Latin-1: an accented
// description and a euro sign as single bytes.
std::string latin1_file(const std::string& label) {
  std::string file = replaced(kGoldenText, "encoding=\"UTF-8\"", "encoding=\"" + label + "\"");
  file = replaced(file, "<accDesc>Omzet</accDesc>", "<accDesc>Omzet cr\xEBme</accDesc>");
  // The e after \xE9 is written as \x65, because a plain e would be read as a further hexadecimal
  // digit of the escape. The byte 0x80 is the euro sign in windows-1252; in strict ISO-8859-1 it
  // would be a control character.
  return replaced(file, kSaleDesc, "<desc>Cr\xEBme br\xFBl\xE9\x65 \x80 5</desc>\n          <periodNumber>");
}

// Both labels must give the same text, euro sign included, so a file that says ISO-8859-1 is read
// with the windows-1252 table.
TEST(XafForeignFiles, DeclaredLatin1IsReadInItsEncoding) {
  for (const std::string label : {"ISO-8859-1", "windows-1252"}) {
    // A new world for each label, since both files hold the same booking and the second would
    // otherwise be refused as a repeat.
    XafWorld w;
    const auto peek = w.upload("/api/v1/xaf/peek", latin1_file(label));
    ASSERT_EQ(peek.status, 200) << label << peek.body;
    EXPECT_EQ(peek.json()["transactions"], 1);
    const auto r = w.upload(kForeignImport, latin1_file(label));
    ASSERT_EQ(r.status, 200) << label << r.body;
    EXPECT_EQ(r.json()["transaction_lines"], 2);
    EXPECT_EQ(r.json()["total_debit"], "121.00");
    // The stored text is UTF-8: the single byte EB became C3 AB, and 80 became the three bytes E2
    // 82 AC.
    EXPECT_EQ(query_text(w, "SELECT description FROM transactions WHERE company_id = 'demo'"),
              "Cr\xC3\xABme br\xC3\xBBl\xC3\xA9\x65 \xE2\x82\xAC 5")
        << label;
    EXPECT_EQ(query_text(w, "SELECT description FROM ledger_accounts WHERE company_id = 'demo' AND id = '8000'"),
              "Omzet cr\xC3\xABme");
  }
}

// The golden file as a Windows program saves it in UTF-16, with its mark.
std::string utf16_file(bool big_endian) {
  // The declaration inside the file is changed to UTF-16 as well, so that the label agrees with
  // the bytes.
  std::string units = core::utf8_to_utf16be(replaced(kGoldenText, "encoding=\"UTF-8\"", "encoding=\"UTF-16\""));
  if (!big_endian) {
    // Swapping the two bytes of each unit turns big-endian into little-endian. The units must
    // still be without their mark here, as the mark is added below in its final order.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
  }
  // FE FF marks big-endian and FF FE little-endian.
  return (big_endian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + units;
}

// Read as the statements are: UTF-16 as the text it holds, the same answers
// as the UTF-8 file; UTF-32 refused by name, nothing imported.
TEST(XafForeignFiles, Utf16IsReadAsItsTextAndUtf32IsRefused) {
  // This world imports the UTF-8 file, and its answers serve as the standard for both byte orders.
  // Whole answers are compared, so a difference in any field or warning shows up.
  XafWorld plain;
  const auto expected_peek = plain.upload("/api/v1/xaf/peek", kGoldenText);
  ASSERT_EQ(expected_peek.status, 200) << expected_peek.body;
  const auto expected = plain.upload(kForeignImport, kGoldenText);
  ASSERT_EQ(expected.status, 200) << expected.body;
  for (const bool big_endian : {false, true}) {
    XafWorld w;
    const auto peek = w.upload("/api/v1/xaf/peek", utf16_file(big_endian));
    ASSERT_EQ(peek.status, 200) << big_endian << peek.body;
    EXPECT_EQ(peek.json(), expected_peek.json());
    const auto r = w.upload(kForeignImport, utf16_file(big_endian));
    ASSERT_EQ(r.status, 200) << big_endian << r.body;
    EXPECT_EQ(r.json(), expected.json());
  }
  // The length of 12 has to be given because the texts hold NUL bytes, which would end them early.
  // The little-endian mark of UTF-32 begins with FF FE, the same two bytes as that of UTF-16, so a
  // reader that looks at two bytes alone would take this file for UTF-16.
  const std::pair<std::string, std::string> utf32[] = {
      {std::string("\xFF\xFE\0\0<\0\0\0?\0\0\0", 12), "little-endian"},
      {std::string("\0\0\xFE\xFF\0\0\0<\0\0\0?", 12), "big-endian"},
  };
  for (const auto& [file, form] : utf32) {
    XafWorld w;
    const auto r = w.upload(kForeignImport, file);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error"], "Failed to read XAF file: The file is in UTF-32 (" + form +
                                     "), which is not read: save it as UTF-8");
    // Compared with a world in which nothing was uploaded.
    EXPECT_EQ(w.books_state("demo"), XafWorld().books_state("demo"));
  }
}

// A value the reader refuses is quoted cut short and escaped.
TEST(XafForeignFiles, ABadValueIsQuotedShort) {
  XafWorld w;
  const std::pair<std::string, std::string> values[] = {
      {std::string(100000, '7'), std::string(40, '7') + "\u2026"},
      {"20\x01\x1b[2;4", "20\\u{1}\\u{1b}[2;4"},
  };
  for (const auto& [value, shown] : values) {
    const auto r = w.upload(kForeignImport, replaced(kGoldenText, "<fiscalYear>2024</fiscalYear>", "<fiscalYear>" + value +
                                                                                               "</fiscalYear>"));
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
    // The limit on the whole answer makes sure that the long value is not repeated elsewhere in
    // it.
    EXPECT_LT(r.body.size(), 400u) << r.body.substr(0, 300);
    EXPECT_EQ(r.json()["error"].get<std::string>().rfind("XAF parse error: invalid type: string \"" + shown + "\"", 0), 0u)
        << r.body.substr(0, 300);
    // The x is needed because a long row of sevens could be a valid amount on its own; with it,
    // the value is no number in either case.
    const auto amount = w.upload(kForeignImport, replaced(kGoldenText, "<amnt>121.00</amnt>", "<amnt>" + value + "x</amnt>"));
    EXPECT_EQ(amount.status, 400) << amount.body.substr(0, 300);
    EXPECT_LT(amount.body.size(), 400u) << amount.body.substr(0, 300);
    // The added x is visible only if it falls within the 40 characters shown. After 100000 sevens
    // it is cut off and the quote is the same as before; after the short value it comes at the
    // end.
    const std::string cut = value.size() > 39 ? shown : shown + "x";
    EXPECT_EQ(amount.json()["error"].get<std::string>().rfind("Invalid amount '" + cut + "'", 0), 0u)
        << amount.body.substr(0, 300);
  }
}

// A currency is three capital letters of ISO 4217: any other curCode is
// refused, quoted once and short, and nothing is written.
TEST(XafForeignFiles, ACurrencyThatIsNoIsoCodeIsRefusedQuotedShort) {
  XafWorld w;
  const auto before = w.books_state("demo");
  // One value for each way to be wrong: far too long, four letters, lower case, and three
  // characters with a control character among them.
  const std::pair<std::string, std::string> values[] = {
      {std::string(100000, 'E'), std::string(40, 'E') + "\u2026"},
      {"EURO", "EURO"},
      {"eur", "eur"},
      {"E\x01R", "E\\u{1}R"},
  };
  for (const auto& [value, shown] : values) {
    const auto r = w.upload(kForeignImport, replaced(kGoldenText, "<curCode>EUR</curCode>", "<curCode>" + value + "</curCode>"));
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
    EXPECT_LT(r.body.size(), 400u) << r.body.substr(0, 300);
    // Compared in full, so the value must be quoted once, in its shortened form, with nothing
    // after the message.
    EXPECT_EQ(r.json()["error"], "Invalid curCode '" + shown + "': not an ISO 4217 currency code") << shown;
  }
  // One comparison after all four uploads is enough, as anything written by one of them would
  // still be there.
  EXPECT_EQ(w.books_state("demo"), before);
}

TEST(XafForeignFiles, ThreeOneHeaderAndLeftOutFieldsRead) {
  XafWorld w;
  // The three changes are combined in one file: the older namespace, no software version and no
  // description of the period.
  std::string file = replaced(kGoldenText, "XAF/3.2", "XAF/3.1");
  file = replaced(file, "<softwareVersion>0.95.38</softwareVersion>", "");
  file = replaced(file, "<periodDesc>Januari 2024</periodDesc>", "");
  const auto peek = w.upload("/api/v1/xaf/peek", file);
  ASSERT_EQ(peek.status, 200) << peek.body;
  // The version is taken from the namespace of the file, so it follows the replacement above.
  EXPECT_EQ(peek.json()["xaf_version"], "3.1");
  EXPECT_EQ(peek.json()["transactions"], 1);
  const auto r = w.upload(kForeignImport, file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["transactions"], 1);
  EXPECT_EQ(r.json()["transaction_lines"], 2);
  // Both sides are summed from the stored lines, to show that the amounts arrived as well and not
  // just the counts.
  EXPECT_EQ(sides(w, "1").debit.to_string(), "121.00");
  EXPECT_EQ(sides(w, "1").credit.to_string(), "121.00");
}

TEST(XafForeignFiles, LineNumbersThatAreNoIntegersFollowFileOrder) {
  // Line numbers are kept only if they are integers that do not repeat within the booking. "1:1"
  // and "1-1" are no integers, and 7 twice would give two lines the same number, so these are
  // numbered 1 and 2 in file order; 5 and 9 stay as they are. The booking's own number may be any
  // text.
  const struct {
    std::string name, booking_nr, first, second, stored;
  } cases[] = {
      {"colon", "String", "1:1", "1:2", "1,2"},
      {"dash", "1-1", "1-1", "1-2", "1,2"},
      {"repeated", "42", "7", "7", "1,2"},
      {"integers kept", "42", "5", "9", "5,9"},
  };
  for (const auto& c : cases) {
    XafWorld w;
    // The golden file pads this number with spaces, which keeps it apart from the unpadded line
    // numbers replaced below.
    std::string file = replaced(kGoldenText, "<nr>       42</nr>", "<nr>" + c.booking_nr + "</nr>");
    file = replaced(file, "<nr>1</nr>", "<nr>" + c.first + "</nr>");
    file = replaced(file, "<nr>2</nr>", "<nr>" + c.second + "</nr>");
    const auto r = w.upload(kForeignImport, file);
    ASSERT_EQ(r.status, 200) << c.name << r.body;
    EXPECT_EQ(r.json()["transaction_lines"], 2) << c.name;
    // The inner query sorts the numbers before they are joined, so the expected text does not
    // depend on how the rows are stored.
    EXPECT_EQ(query_text(w, "SELECT group_concat(line_nr, ',') FROM (SELECT line_nr FROM transaction_lines "
                            "WHERE company_id = 'demo' ORDER BY line_nr)"),
              c.stored)
        << c.name;
  }
}

TEST(XafForeignFiles, UnknownJournalTypeIsMemorialWithAWarning) {
  XafWorld w;
  // Q stands for a type the import does not know. The file is still accepted: the journal is
  // stored as a memorial journal and the answer names both the type and the journal.
  const auto file = replaced(kGoldenText, "<jrnTp>S</jrnTp>", "<jrnTp>Q</jrnTp>");
  const auto r = w.upload(kForeignImport, file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["transactions"], 1);
  EXPECT_EQ(r.json()["warnings"].dump(),
            R"(["Unknown journal type 'Q' for journal VK: imported as a memorial journal"])");
  EXPECT_EQ(query_text(w, "SELECT journal_type FROM journals WHERE company_id = 'demo' AND id = 'VK'"), "Memorial");
  // Files of the standard's types answer as before, without the key: Z
  // (sundry) and Y (payroll) are memorial journals.
  for (const std::string type : {"S", "Z", "Y"}) {
    XafWorld plain;
    const auto answer = plain.upload(kForeignImport, replaced(kGoldenText, "<jrnTp>S</jrnTp>", "<jrnTp>" + type + "</jrnTp>"));
    ASSERT_EQ(answer.status, 200) << type << answer.body;
    EXPECT_FALSE(answer.json().contains("warnings")) << type << answer.body;
  }
}

// The section has no booking of its own in the file, so the import makes one: in journal BEGIN,
// with period number 0 and dated the first day of the year.
TEST(XafForeignFiles, OpeningBalanceSectionBecomesTheOpeningBooking) {
  XafWorld w;
  const auto r = w.upload(kForeignImport, with_opening_section());
  ASSERT_EQ(r.status, 200) << r.body;
  const auto body = r.json();
  // The booking made from the section is left out of these two counts and is reported through
  // opening_balance_lines.
  EXPECT_EQ(body["transactions"], 1);
  EXPECT_EQ(body["transaction_lines"], 2);
  EXPECT_EQ(body["opening_balance_lines"], 3);
  EXPECT_EQ(body["journals"], 2);  // the sales journal and the opening journal
  const auto opening = sides(w, "t.period_number = 0 AND t.fiscal_year = 2024 AND t.journal_id = 'BEGIN' AND "
                                "t.date = '2024-01-01' AND t.description = 'Beginbalans 2024'");
  // Debits of 1000.00 and 500.00 stand against one credit of 1500.00. If any part of the condition
  // failed to match, no lines would be found here.
  EXPECT_EQ(opening.lines, 3);
  EXPECT_EQ(opening.debit.to_string(), "1500.00");
  EXPECT_EQ(opening.credit.to_string(), "1500.00");
  EXPECT_EQ(query_text(w, "SELECT journal_type FROM journals WHERE company_id = 'demo' AND id = 'BEGIN'"), "Opening");
  // The lines outside period 0 are those of the sale, whose amount the opening must not change.
  EXPECT_EQ(sides(w, "t.period_number <> 0").debit.to_string(), "121.00");

  // Another file bringing the same year's opening: kept out by default.
  const auto again = w.upload(kForeignImport, other_copy(with_opening_section(), 2));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json()["opening_balance_overlap_detected"], true);
  // What is skipped is counted by booking and not by line: the section has three lines, but the
  // answer is 1.
  EXPECT_EQ(again.json()["opening_balance_rows_skipped"], 1);
  EXPECT_EQ(again.json()["opening_balance_lines"], 0);
  // Still the three lines of the first import, so the second opening was not added to them.
  EXPECT_EQ(sides(w, "t.period_number = 0").lines, 3);

  // An opening that does not balance refuses the file.
  const auto before = w.books_state("fresh");
  // One amount is a cent off, so debit and credit no longer agree. The import goes to a company
  // that has no books yet, which shows that none are begun for a refused file.
  const auto unbalanced = w.upload("/api/v1/xaf/import?company_id=fresh", with_opening_section("1499.99"));
  EXPECT_EQ(unbalanced.status, 400) << unbalanced.body;
  EXPECT_EQ(w.books_state("fresh"), before);
}

TEST(XafForeignFiles, SameFileTwiceIsRefusedUnlessOverwritten) {
  XafWorld w;
  const auto file = with_opening_section();
  ASSERT_EQ(w.upload(kForeignImport, file).status, 200);
  const auto before = w.books_state("demo");
  // The refusal of a repeat comes before the choice of what to do with the opening balance:
  // neither the default nor these two modes lets the file through.
  for (const std::string mode : {"", "&opening_balance_mode=keep_existing", "&opening_balance_mode=merge"}) {
    const auto again = w.upload(kForeignImport + mode, file);
    EXPECT_EQ(again.status, 400) << mode << again.body;
    EXPECT_NE(again.json().value("error", "").find("already been imported into company 'demo'"), std::string::npos)
        << again.body;
    // Merge in particular must not add the opening lines a second time.
    EXPECT_EQ(w.books_state("demo"), before) << mode;
  }
  // Overwrite replaces what the first import wrote: nothing doubles.
  const auto replaced_import = w.upload(kForeignImport + "&opening_balance_mode=overwrite", file);
  ASSERT_EQ(replaced_import.status, 200) << replaced_import.body;
  EXPECT_EQ(replaced_import.json()["transactions"], 1);
  // The old bookings are removed and written again, and the result must equal what the first
  // import left.
  EXPECT_EQ(w.books_state("demo"), before);
  const auto all = sides(w, "1");
  // Three opening lines and two lines of the sale make five; 1500.00 and 121.00 make 1621.00 on
  // each side. A doubled import would show ten lines and 3242.00.
  EXPECT_EQ(all.lines, 5);
  EXPECT_EQ(all.debit.to_string(), "1621.00");
  EXPECT_EQ(all.credit.to_string(), "1621.00");
  // And the replacement is remembered in its turn.
  EXPECT_EQ(w.upload(kForeignImport, file).status, 400);
  // The same file into another company is no repeat.
  EXPECT_EQ(w.upload("/api/v1/xaf/import?company_id=other", file).status, 200);
}

}  // namespace
}  // namespace morvinta::xaf_test
