// The booking sheet PDF through a real server, read back with poppler: its
// texts, their places on the page, fonts, and the answers around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"
#include "support/pdf_text.hpp"

using namespace morvinta;
using namespace morvinta::harness;

namespace {

using Word = PdfWord;

// The one page of a booking sheet, with what the document says of itself.
struct Sheet {
  std::string text;  // the page text as poppler lays it out
  std::vector<Word> words;
  double width = 0, height = 0;
  std::vector<std::string> fonts;
  bool embedded = false;
  std::string title;
};

// Throws rather than asserts because it has to return a value; gtest reports the exception as a
// failure of the running test. Reading a sheet therefore also checks that it fills exactly one
// page. The texts are moved out of the parsed document, which is not used again.
Sheet read_pdf(const std::string& bytes) {
  PdfText doc = read_pdf_text(bytes);
  if (doc.pages.size() != 1) throw std::runtime_error("expected one page");
  auto& page = doc.pages.front();
  return Sheet{std::move(page.text), std::move(page.words), page.width, page.height, std::move(doc.fonts),
               doc.embedded,         std::move(doc.title)};
}

// The first word with this text.
const Word* word(const Sheet& sheet, const std::string& text) {
  // The result points into the sheet's own word list, so the sheet must outlive it: keep the sheet
  // in a variable and never pass a temporary. A missing word gives nullptr, which EXPECT_AT
  // catches.
  for (const auto& w : sheet.words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// Every match in the order of the word list, for texts that stand on the sheet more than once. An
// empty result shows that a text is absent. The pointers live as long as the sheet.
std::vector<const Word*> words(const Sheet& sheet, const std::string& text) {
  std::vector<const Word*> out;
  for (const auto& w : sheet.words) {
    if (w.text == text) out.push_back(&w);
  }
  return out;
}

// Positions are in millimetres, with the baseline counted from the bottom of the page: the company
// name stands at 277, the footer at 10. Table rows lie 5 mm apart, so a tolerance of 0.7 cannot
// take one row for the next. ASSERT_NE leaves the calling function before a null pointer is read,
// so the macro works only in functions returning void. It evaluates its first argument several
// times, so that must have no side effects.
#define EXPECT_AT(w, x, y)                          \
  do {                                              \
    ASSERT_NE((w), nullptr);                        \
    EXPECT_NEAR((w)->x_mm, (x), 0.5);               \
    EXPECT_NEAR((w)->baseline_mm, (y), 0.7);        \
  } while (0)

core::TransactionLine sheet_line(std::int64_t nr, std::string account, std::string_view amount, core::DebitCredit side,
                           std::string description = "regel") {
  core::TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.effective_date = *core::Date::from_ymd(2025, 3, 1);
  l.description = std::move(description);
  l.amount = core::Decimal::parse(amount);
  l.debit_credit = side;
  return l;
}

// Each test builds its own, so booking numbers and rows never carry over from one test to another.
// The member account is limited to "acme", while the tests let the admin read bookings of
// "default" and "acme" alike.
struct BookingSheetWorld {
  ApiHarness api;
  std::string admin, member;
  BookingSheetWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    api.exec("UPDATE companies SET name = 'Bakkerij Één' WHERE id = 'acme'");
    admin = api.add_user("admin", {{"default", "Admin"}});
    member = api.add_user("member", {{"acme", "Boekhouder"}}, {"acme"});
  }
  HeaderList as(const std::string& user) { return api.session_headers(user); }

  // Stores the booking straight through the repository and not over HTTP, so a test can also set
  // up bookings with no lines or with a debit side only.
  std::int64_t book(const std::string& company, std::vector<core::TransactionLine> lines,
                    std::string description = "Inkoop kantoorartikelen") {
    core::Transaction tx;
    tx.company_id = company;
    tx.journal_id = "MEMO";
    tx.description = std::move(description);
    tx.period_number = 3;
    tx.fiscal_year = 2025;
    tx.date = *core::Date::from_ymd(2025, 3, 1);
    // The lines are moved here, so the loop below must read tx.lines; the parameter is spent.
    tx.lines = std::move(lines);
    // The books keep every line on an account of its company's chart.
    for (const auto& l : tx.lines) {
      // OR IGNORE lets several lines share an account, as the 45 lines on 4000 do. The ids are
      // pasted into the SQL, so they must not contain a quote.
      api.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES ('" + company +
               "', '" + l.account_id + "', 'Rekening', 'Balance')");
    }
    return storage::insert_transaction(api.pool(), tx);
  }

  // The query is appended as it stands and brings its own "?". An empty user means the admin, so a
  // request without a session has to go through the client directly.
  HttpResult pdf(const std::string& query, const std::string& user = "") {
    return api.client().get("/api/v1/transactions/pdf" + query, as(user.empty() ? admin : user));
  }
};

using core::DebitCredit;

}  // namespace

TEST(BookingSheet, TwoLinesOnOneA4Page) {
  BookingSheetWorld w;
  const auto id = w.book("acme", {sheet_line(1, "4000", "100.00", DebitCredit::Debit, "Papier"),
                                  sheet_line(2, "1100", "100.00", DebitCredit::Credit, "Betaling")});
  const auto r = w.pdf("?id=" + std::to_string(id) + "&company_id=acme");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/pdf");
  EXPECT_EQ(r.header("content-disposition"), "inline; filename=\"boeking-" + std::to_string(id) + ".pdf\"");
  Sheet sheet = read_pdf(r.body);
  // A4 in points: 210 mm / 25.4 * 72 = 595.276 and 297 mm / 25.4 * 72 = 841.89.
  EXPECT_NEAR(sheet.width, 595.276, 0.01);
  EXPECT_NEAR(sheet.height, 841.89, 0.01);
  EXPECT_EQ(sheet.title, "Boeking " + std::to_string(id));
  EXPECT_FALSE(sheet.embedded);
  // Sorted because the order in which the fonts are listed does not matter here.
  std::sort(sheet.fonts.begin(), sheet.fonts.end());
  EXPECT_EQ(sheet.fonts, (std::vector<std::string>{"Helvetica", "Helvetica-Bold"}));

  for (const std::string& expected : std::vector<std::string>{"Bakkerij Één", "Boeking #" + std::to_string(id), "Datum: 2025-03-01", "Dagboek: MEMO",
        "Periode: 3 / Boekjaar: 2025", "Omschrijving: Inkoop kantoorartikelen", "Rekening", "Debet", "Credit",
        "Papier", "Betaling", "Totaal", "Gegenereerd op "}) {
    EXPECT_NE(sheet.text.find(expected), std::string::npos) << expected << "\n" << sheet.text;
  }
  EXPECT_AT(word(sheet, "Bakkerij"), 20, 277);
  EXPECT_EQ(word(sheet, "Bakkerij")->font, "Helvetica-Bold");
  EXPECT_AT(word(sheet, "Dagboek:"), 100, 251);
  // Words are compared whole, so this finds the column heading and not the "#" joined to the
  // booking number in the title.
  EXPECT_AT(word(sheet, "#"), 20, 231);
  EXPECT_AT(word(sheet, "4000"), 30, 223);
  EXPECT_AT(word(sheet, "Papier"), 65, 223);
  EXPECT_AT(word(sheet, "1100"), 30, 218);
  const auto hundreds = words(sheet, "100.00");
  ASSERT_EQ(hundreds.size(), 4u);  // one per row, then both totals
  // The x position tells the side: debit amounts start at 140, credit amounts at 165. Row n stands
  // at 223 - 5 * (n - 1), and the totals 12 below the last row: 218 - 12 = 206.
  EXPECT_AT(hundreds[0], 140, 223);
  EXPECT_AT(hundreds[1], 165, 218);
  EXPECT_AT(hundreds[2], 140, 206);
  EXPECT_AT(hundreds[3], 165, 206);
  EXPECT_EQ(hundreds[2]->font, "Helvetica-Bold");
  EXPECT_AT(word(sheet, "Totaal"), 65, 206);
  EXPECT_AT(word(sheet, "Gegenereerd"), 20, 10);
  EXPECT_EQ(word(sheet, "Gegenereerd")->font, "Helvetica");
}

TEST(BookingSheet, AmountsDescriptionsAndCharacters) {
  BookingSheetWorld w;
  const std::string forty(40, 'a');
  // The description limit counts bytes: 40, then 41, then 39 plus a two-byte character and an "x",
  // which makes 42.
  const auto id = w.book("default", {sheet_line(1, "4000", "12.345", DebitCredit::Debit, forty),
                                     sheet_line(2, "4010", "7", DebitCredit::Debit, forty + "b"),
                                     sheet_line(3, "4020", "0", DebitCredit::Debit, std::string(39, 'c') + "\xC3\xA9x"),
                                     sheet_line(4, "1100", "19.35", DebitCredit::Credit, "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x94 \xE6\x97\xA5")},
                         "Omschrijving met \xC3\xA9\xC3\xA9n teken");
  const auto r = w.pdf("?id=" + std::to_string(id));
  ASSERT_EQ(r.status, 200) << r.body;
  const Sheet sheet = read_pdf(r.body);
  // Rounding halves up would print 12.35 here and 19.35 as the debit total.
  EXPECT_AT(word(sheet, "12.34"), 140, 223);
  EXPECT_AT(word(sheet, "7.00"), 140, 218);
  // The fourth row: 223 - 3 * 5 = 208. The credit total has the same text, but the row comes first
  // in the word list.
  EXPECT_AT(word(sheet, "19.35"), 165, 208);
  // 12.345 + 7 + 0 cut to two places; the zero line leaves both cells blank.
  EXPECT_AT(word(sheet, "19.34"), 140, 196);
  EXPECT_EQ(words(sheet, "0.00").size(), 0u);
  EXPECT_EQ(words(sheet, forty).size(), 2u);  // 40 bytes whole, 41 cut to 40
  EXPECT_EQ(word(sheet, forty + "b"), nullptr);
  // The cut keeps whole characters: "é" would straddle byte 40.
  EXPECT_NE(word(sheet, std::string(39, 'c')), nullptr);
  // Text in WinAnsi: characters the code page has survive, others become "?".
  EXPECT_NE(sheet.text.find("Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x94 ?"), std::string::npos) << sheet.text;
  EXPECT_NE(sheet.text.find("Omschrijving: Omschrijving met \xC3\xA9\xC3\xA9n teken"), std::string::npos);
  EXPECT_NE(sheet.text.find("Mijn Administratie"), std::string::npos);
}

TEST(BookingSheet, RowLimitAndEmptyBooking) {
  BookingSheetWorld w;
  std::vector<core::TransactionLine> lines;
  for (int i = 1; i <= 45; ++i) lines.push_back(sheet_line(i, "4000", "1.00", DebitCredit::Debit));
  const auto many = w.book("default", lines);
  const Sheet sheet = read_pdf(w.pdf("?id=" + std::to_string(many)).body);
  EXPECT_AT(word(sheet, "39"), 20, 33);
  EXPECT_EQ(word(sheet, "40"), nullptr);
  EXPECT_AT(word(sheet, "Totaal"), 65, 21);
  // The total adds up the 39 printed rows, not all 45 lines of the booking.
  EXPECT_AT(word(sheet, "39.00"), 140, 21);
  // A total of zero is printed as "0.00", unlike a zero amount in a row, which stays blank.
  EXPECT_AT(word(sheet, "0.00"), 165, 21);

  const auto empty = w.book("default", {});
  const Sheet blank = read_pdf(w.pdf("?id=" + std::to_string(empty)).body);
  // Without rows the totals move up to 7 below the place of the first row: 223 - 7 = 216.
  EXPECT_AT(word(blank, "Totaal"), 65, 216);
  const auto zeros = words(blank, "0.00");
  ASSERT_EQ(zeros.size(), 2u);
  EXPECT_AT(zeros[0], 140, 216);
  EXPECT_AT(zeros[1], 165, 216);
}

TEST(BookingSheet, RefusalsAndLookups) {
  BookingSheetWorld w;
  const auto id = w.book("default", {sheet_line(1, "4000", "5", DebitCredit::Debit), sheet_line(2, "1000", "5", DebitCredit::Credit)});
  // The requests below write the number 1 out, so the test stops here if the booking got another
  // one.
  ASSERT_EQ(id, 1);
  // No id: booking 0, which does not exist.
  auto r = w.pdf("");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["error_key"], "error.not_found");
  EXPECT_EQ(r.json()["error_params"]["entity"], "Transaction");
  EXPECT_EQ(r.json()["error_params"]["id"], "0");
  // An empty company stays empty: booking 1 of "default" is not found there.
  r = w.pdf("?id=1&company_id=");
  EXPECT_EQ(r.status, 404) << r.body;
  EXPECT_EQ(r.json()["error_params"]["id"], "1");
  // The same number in another company is another booking.
  EXPECT_EQ(w.pdf("?id=1&company_id=acme").status, 404);
  // The same number without a company is found in "default", so the two 404 answers above come
  // from the company asked for.
  EXPECT_EQ(w.pdf("?id=1").status, 200);
  EXPECT_EQ(w.pdf("?id=42").status, 404);
  // An id that is no number is a bad request, while a missing id counts as 0 and is merely not
  // found.
  EXPECT_EQ(w.pdf("?id=abc").status, 400);
  // A company the caller may not use is refused before the handler.
  EXPECT_EQ(w.pdf("?id=1&company_id=beta", w.member).status, 403);
  EXPECT_EQ(w.api.client().get("/api/v1/transactions/pdf?id=1").status, 401);
}

#undef EXPECT_AT
