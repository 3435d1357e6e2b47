// The report page layout on its own: amount texts, the cursor and its page
// breaks, paragraphs and the section tables, read from the operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/annual_report/pdf_layout.hpp"

using namespace morvinta;
using namespace morvinta::annual_report;
using Json = nlohmann::ordered_json;

namespace {

// The text runs of a page, without its frame (header title, page number).
std::vector<formats::TextOp> texts(const std::vector<formats::DrawOp>& ops) {
  // The frame is recognised by height alone: 287 and 15 mm. Both are whole numbers that floating
  // point holds exactly, so the plain comparison is reliable. Lines and other operations are
  // skipped, and the remaining texts keep their drawing order.
  std::vector<formats::TextOp> out;
  for (const auto& op : ops) {
    if (const auto* t = std::get_if<formats::TextOp>(&op)) {
      if (t->y_mm != 287 && t->y_mm != 15) out.push_back(*t);
    }
  }
  return out;
}

}  // namespace

// Covers three rules. Only a true zero prints "-", so 0.004 gives "0,00". Extra decimals are cut
// off, not rounded: 999.999 gives "999,99". Negative amounts go in brackets without a minus, even
// when the visible digits are all zero, as with -0.001.
TEST(ReportPdfLayout, AmountTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "-"},           {"-0", "-"},           {"0.00", "-"},
      {"1000", "1.000,00"}, {"-12.3", "(12,30)"},  {"0.004", "0,00"},
      {"-0.001", "(0,00)"}, {"999.999", "999,99"}, {"1234567.891", "1.234.567,89"},
      {"-1000", "(1.000,00)"}, {"12345678901.5", "12.345.678.901,50"}, {"999", "999,00"}};
  for (const auto& [amount, text] : cases) {
    EXPECT_EQ(format_pdf_amount(core::Decimal::parse(amount)), text) << amount;
  }
}

// Sets the cursor by hand just above and just below each limit and checks on which page the next
// piece lands. A finished page moves to layout.pages, while layout.operations holds the page in
// progress.
TEST(ReportPdfLayout, CursorAndPageBreaks) {
  auto layout = new_report_pdf_layout("Titel", "Kop");
  layout.cursor_y = 30;
  step_down_pdf(layout, 5);
  EXPECT_FLOAT_EQ(layout.cursor_y, 25);  // exactly 25 stays on the page
  EXPECT_EQ(layout.page_number, 1u);
  // 25 - 0.1 = 24.9 falls below the limit, so a new page starts and the cursor goes back to its
  // top at 280.
  step_down_pdf(layout, 0.1F);
  EXPECT_EQ(layout.page_number, 2u);
  EXPECT_FLOAT_EQ(layout.cursor_y, 280);

  // A heading needs 12 mm above the lower limit of 25: at 37 it still fits, at 36.9 it moves to
  // the next page. There its text stands at 280 - 4 = 276.
  layout.cursor_y = 36.9F;
  write_pdf_heading(layout, "Kop twee");
  EXPECT_EQ(layout.page_number, 3u);
  EXPECT_FLOAT_EQ(texts(layout.operations).front().y_mm, 276);
  layout.cursor_y = 37;
  write_pdf_heading(layout, "Blijft");
  EXPECT_EQ(layout.page_number, 3u);

  // A year header at 27 mm: its texts stay, its rule goes to the new page.
  layout.cursor_y = 27;
  write_pdf_year_header(layout, 2024);
  EXPECT_EQ(layout.page_number, 4u);
  const auto before = texts(layout.pages.back());
  ASSERT_GE(before.size(), 2u);
  // Only the last two texts are looked at, because the heading "Blijft" and the earlier one are on
  // this page too.
  EXPECT_EQ(before[before.size() - 2].text, "2024");
  EXPECT_EQ(before.back().text, "2023");
  EXPECT_FLOAT_EQ(layout.cursor_y, 276);
  const auto rule = std::get<formats::LineOp>(layout.operations.back());
  EXPECT_DOUBLE_EQ(rule.y1_mm, 280);

  // Saving takes the layout by move, so nothing may read it afterwards. The rfind with position 0
  // tests whether the text starts with the PDF signature.
  const std::string pdf = save_pdf_document(std::move(layout));
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
}

TEST(ReportPdfLayout, Paragraphs) {
  auto layout = new_report_pdf_layout("Titel", "Kop");
  std::string nineteen, twenty;
  // 19 words of 4 letters and 18 spaces make 94 characters, which still fit on one line. Adding "
  // efgh" makes 99, and the last word has to wrap.
  for (int i = 0; i < 19; ++i) nineteen += (i ? " " : "") + std::string("abcd");
  twenty = nineteen + " efgh";
  write_pdf_paragraph(layout, nineteen);
  write_pdf_paragraph(layout, twenty);
  write_pdf_paragraph(layout, " \t een \t\t twee  ");
  write_pdf_paragraph(layout, "eerste\n\ntweede");
  write_pdf_paragraph(layout, std::string(120, 'x'));
  const auto t = texts(layout.operations);
  // One line, two for the wrapped text, one, two around the blank line, and one for the long word:
  // seven in all.
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[0].text.size(), 94u);
  EXPECT_EQ(t[1].text, nineteen);
  EXPECT_EQ(t[2].text, "efgh");
  EXPECT_EQ(t[3].text, "een twee");
  EXPECT_EQ(t[4].text, "eerste");
  EXPECT_FLOAT_EQ(t[4].y_mm - t[5].y_mm, 7.5F);  // a line of 4.5 and a gap of 3
  // A single word longer than a line is neither split nor dropped.
  EXPECT_EQ(t[6].text.size(), 120u);
  // Separate calls add no space between them: the second paragraph starts one line of 4.5 mm
  // lower.
  EXPECT_FLOAT_EQ(t[0].y_mm - t[1].y_mm, 4.5F);
}

TEST(ReportPdfLayout, SectionTables) {
  auto layout = new_report_pdf_layout("Titel", "Kop");
  // Three kinds of section: a plain one, a calculated one that has accounts nonetheless, and one
  // whose total is a JSON number and whose previous total and calculated flag are absent.
  const Json group = Json::parse(R"({"sections": [
      {"label": "Omzet", "show_detail": true, "calculated": false, "current_total": "1000.00",
       "previous_total": "-0", "accounts": [{"account_id": "8000", "description": "Verkopen", "current": "1000.00",
       "previous": "-0"}]},
      {"label": "Formule", "show_detail": true, "calculated": true, "current_total": "0", "previous_total": "0",
       "accounts": [{"account_id": "1", "description": "x", "current": "1", "previous": "1"}]},
      {"label": "Getal", "show_detail": true, "current_total": 12.5, "accounts": [
       {"account_id": "9", "description": "y", "current": "2", "previous": "3"}]}],
      "total_current": "1000.00", "total_previous": "0"})");
  write_pdf_section_totals(layout, group, "Totaal");
  auto t = texts(layout.operations);
  // Three texts per row, a label and two amounts, for three sections and the closing total: 4 x 3
  // = 12.
  ASSERT_EQ(t.size(), 12u);
  EXPECT_EQ(t[0].text, "Omzet");
  EXPECT_EQ(t[1].text, "1.000,00");
  EXPECT_DOUBLE_EQ(t[1].x_mm, 145);
  EXPECT_EQ(t[2].text, "-");
  EXPECT_EQ(t[3].font, formats::PdfFont::HelveticaBold);  // a calculated section is bold
  EXPECT_EQ(t[7].text, "-");                             // a number, not a decimal text
  EXPECT_EQ(t[9].text, "Totaal");

  // Emptied so that the indexes below count only what the detailed table writes.
  layout.operations.clear();
  write_pdf_sections(layout, group);
  t = texts(layout.operations);
  std::vector<std::string> shown;
  for (const auto& op : t) shown.push_back(op.text);
  // The calculated section is left out entirely, accounts included. "Getal" shows its account
  // amounts, but its own total stays "-" for both the number and the absent value.
  EXPECT_EQ(shown, (std::vector<std::string>{"Omzet", "8000  Verkopen", "1.000,00", "-", "Totaal Omzet", "1.000,00",
                                             "-", "Getal", "9  y", "2,00", "3,00", "Totaal Getal", "-", "-"}));
  EXPECT_DOUBLE_EQ(t[1].x_mm, 24);
}
