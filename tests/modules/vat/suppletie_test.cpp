// The supplementary-return worksheet PDF through a real server, read back
// with poppler: the worked example on one page, conclusions and advice,
// amounts as people type them, page breaks, and amounts that do not read.
#include <gtest/gtest.h>

#include "support/pdf_text.hpp"
#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

namespace {

using harness::find_word;
using harness::PdfPageText;
using harness::PdfWord;
using Page = PdfPageText;

std::vector<Page> read_pdf(const std::string& bytes) { return harness::read_pdf_text(bytes).pages; }

// Searches the page's whole extracted text, so a phrase of several words can match, and case
// counts.
bool has(const Page& page, const std::string& text) { return page.text.find(text) != std::string::npos; }

// Baseline request that the tests copy and then alter. The difference is declared minus correct,
// 4410,00 - 4515,00 = -105,00, and a negative one means money still to pay. Rows and totals are
// separate fields, so a test that replaces the rows still sends a total difference of -105,00
// unless it overrides that too.
Json worked_example() {
  return {{"company_name", "Voorbeeld BV"},
          {"kvk", "12345678"},
          {"fiscal_year", 2024},
          {"generated_on", "2025-02-10"},
          {"rows", {{{"rubriek", "1a"},
                     {"label", "Leveringen/diensten belast met hoog tarief"},
                     {"aangegeven", "4410,00"},
                     {"correct", "4515,00"},
                     {"verschil", "-105,00"}}}},
          {"total_aangegeven", "4410,00"},
          {"total_correct", "4515,00"},
          {"total_verschil", "-105,00"}};
}

struct Suppletie : ::testing::Test {
  VatWorld w;
  HttpResult render(const Json& body) { return w.post("/api/v1/vat/suppletie/pdf?company_id=acme", body); }
};

TEST_F(Suppletie, WorkedExampleIsOnePageWithItsConclusionAndAdvice) {
  const auto r = render(worked_example());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/pdf");
  EXPECT_EQ(r.header("content-disposition"), "attachment; filename=\"suppletie-ob-2024.pdf\"");
  const auto pages = read_pdf(r.body);
  ASSERT_EQ(pages.size(), 1u);
  const auto& p = pages[0];
  EXPECT_TRUE(has(p, "Nog te betalen aan de Belastingdienst: EUR 105,00")) << p.text;
  EXPECT_TRUE(has(p, "Het verschil is kleiner dan EUR 1.000.")) << p.text;
  EXPECT_TRUE(has(p, "KvK: 12345678"));
  EXPECT_FALSE(has(p, "Btw-nummer"));
  // Positions are in millimetres with y growing upwards from the bottom of the page, so 280 is the
  // top line and 203 the lowest one checked. The request holds no rubriek 5g; that line has to
  // come from the renderer, 11 mm under the single row.
  const struct {
    const char* text;
    double x, y;
  } placed[] = {{"Suppletie", 20, 280}, {"Boekjaar", 20, 272}, {"Voorbeeld", 20, 265}, {"Opgesteld", 20, 255.5},
                {"Aangegeven", 95, 241}, {"1a", 20, 230},      {"4410,00", 95, 230},   {"-105,00", 165, 230},
                {"5g", 20, 219},         {"Nog", 20, 210},     {"Het", 20, 203}};
  for (const auto& c : placed) {
    const PdfWord* found = find_word(p, c.text);
    // Stops the test here, because the checks below dereference the pointer.
    ASSERT_NE(found, nullptr) << c.text;
    EXPECT_NEAR(found->x_mm, c.x, 0.5) << c.text;
    EXPECT_NEAR(found->baseline_mm, c.y, 0.7) << c.text;
  }
}

// The row keeps its -105,00 in every case, so a conclusion that followed the rows instead of the
// total would fail here. Zero and empty both count as no difference, a positive total is a refund
// and a negative one a payment.
TEST_F(Suppletie, TheTotalDifferenceDecidesConclusionAndAdvice) {
  // The advice depends on the size without its sign, and the limit itself belongs to the upper
  // side: 999.99 is smaller, -1000 is already "of meer". The conclusion prints the amount
  // unsigned, with a decimal comma and no thousands dots, so "-1.234,56" becomes EUR 1234,56.
  const struct {
    const char* verschil;
    const char* conclusion;
    const char* advice;  // "" for none
  } cases[] = {
      {"0,00", "Geen verschil: suppletie niet nodig.", ""},
      {"", "Geen verschil: suppletie niet nodig.", ""},
      {"1000,00", "Terug te ontvangen van de Belastingdienst: EUR 1000,00", "Het verschil is EUR 1.000 of meer."},
      {"999.99", "Terug te ontvangen van de Belastingdienst: EUR 999,99", "Het verschil is kleiner dan EUR 1.000."},
      {"-1000", "Nog te betalen aan de Belastingdienst: EUR 1000,00", "Het verschil is EUR 1.000 of meer."},
      {"-1.234,56", "Nog te betalen aan de Belastingdienst: EUR 1234,56", "Het verschil is EUR 1.000 of meer."},
  };
  for (const auto& c : cases) {
    auto body = worked_example();
    body["total_verschil"] = c.verschil;
    const auto r = render(body);
    ASSERT_EQ(r.status, 200) << c.verschil << r.body;
    const auto p = read_pdf(r.body).at(0);
    EXPECT_TRUE(has(p, c.conclusion)) << c.verschil << "\n" << p.text;
    // Both advice sentences start with these words and no conclusion contains them, so this also
    // proves that no advice appears when there is no difference.
    EXPECT_EQ(has(p, "Het verschil is"), std::string(c.advice) != "") << c.verschil;
    if (*c.advice) EXPECT_TRUE(has(p, c.advice)) << c.verschil;
  }
}

TEST_F(Suppletie, AmountsReadWithDecimalCommaAndThousandsDots) {
  auto body = worked_example();
  // A dot before a comma separates thousands, while a lone dot in "1234.56" is the decimal sign;
  // both must print as 1234,56. Spaces around an amount are accepted, and the third decimal of
  // 12,345 is expected to go, leaving 12,34 and not 12,35.
  body["rows"] = {{{"rubriek", "1a"}, {"label", "a"}, {"aangegeven", "1.234,56"}, {"correct", "1234.56"},
                   {"verschil", " 12,345 "}}};
  const auto p = read_pdf(render(body).body).at(0);
  std::vector<double> columns;
  for (const auto& w : p.words) {
    if (w.text == "1234,56") columns.push_back(w.x_mm);
  }
  ASSERT_EQ(columns.size(), 2u) << p.text;  // declared and correct alike
  EXPECT_NEAR(columns[0], 95, 0.5);
  EXPECT_NEAR(columns[1], 130, 0.5);
  const PdfWord* cut = find_word(p, "12,34");
  ASSERT_NE(cut, nullptr) << p.text;
  EXPECT_NEAR(cut->x_mm, 165, 0.5);
}

TEST_F(Suppletie, AnAmountThatDoesNotReadIsRefusedNamingRowAndField) {
  auto body = worked_example();
  // This row leaves out "aangegeven" and "verschil", yet the error must name "correct": an absent
  // amount is not what gets refused. Rows are numbered from 1 and reported as a string, so the
  // pushed row is "2".
  body["rows"].push_back({{"rubriek", "1b"}, {"label", "b"}, {"correct", "twaalf"}});
  auto r = render(body);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error_key"], "error.suppletie.invalid_amount");
  EXPECT_EQ(r.json()["error_params"], Json({{"row", "2"}, {"field", "correct"}}));
  body = worked_example();
  // An unreadable total is reported with "totaal" where a row number would otherwise stand.
  body["total_verschil"] = "1,2,3";
  r = render(body);
  EXPECT_EQ(r.json()["error_params"], Json({{"row", "totaal"}, {"field", "total_verschil"}}));
}

TEST_F(Suppletie, TheFortyFirstRowStartsTheSecondPage) {
  auto body = worked_example();
  body["rows"] = Json::array();
  for (int i = 1; i <= 41; ++i) {
    // Numbering stops at 41, so the text "r41" can only come from the last row.
    body["rows"].push_back({{"rubriek", "r" + std::to_string(i)}, {"label", "regel"}, {"verschil", "1"}});
  }
  const auto pages = read_pdf(render(body).body);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(has(pages[0], "r40"));
  EXPECT_FALSE(has(pages[0], "r41"));
  const PdfWord* first = find_word(pages[1], "r41");
  ASSERT_NE(first, nullptr) << pages[1].text;
  // The continued row takes the top line of the new page, at the height the title has on page one,
  // and the column headings are not repeated above it. The conclusion follows the last row and so
  // moves along to page two.
  EXPECT_NEAR(first->baseline_mm, 280, 0.7);
  EXPECT_FALSE(has(pages[1], "Aangegeven"));
  EXPECT_TRUE(has(pages[1], "Geen verschil") || has(pages[1], "Nog te betalen")) << pages[1].text;
}

}  // namespace
