// The printed annual report through a real server, read back with poppler
// (texts, places, pages) and qpdf (page boxes, the title's bytes).
#include <gtest/gtest.h>

// qpdf's pointer API as it is; defined only so that its notice is not a warning.
#define POINTERHOLDER_TRANSITION 0
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <fmt/format.h>

#include "modules/annual_report/report_pdf.hpp"
#include "report_world.hpp"
#include "support/pdf_text.hpp"

using namespace morvinta;
using namespace morvinta::annual_report_data_test;
using harness::PdfText;

namespace {

PdfText read(const harness::HttpResult& r) { return harness::read_pdf_text(r.body); }

// Reads a box of the page as numbers in the order of the PDF array. Only the page's own dictionary
// is consulted, so a box inherited from the page tree would not be found.
std::vector<double> box(QPDFObjectHandle page, const std::string& key) {
  std::vector<double> out;
  auto array = page.getKey(key);
  for (int i = 0; i < array.getArrayNItems(); ++i) out.push_back(array.getArrayItem(i).getNumericValue());
  return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Prints the fixture's year with no assets, stakeholders or texts added, and checks the page
// count, the frame on each page, a few positions and finally the page boxes and title at the PDF
// level.
TEST(AnnualReportPdf, MinimalCompanyPagesHeaderAndBoxes) {
  ReportWorld w;
  add_trading_year(w);
  const auto r = w.get("/pdf?company_id=acme&fiscal_year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/pdf");
  // The name is sent twice, plain and in the UTF-8 form. They look the same here because the
  // company id needs no replacement.
  EXPECT_EQ(r.header("content-disposition"),
            "inline; filename=\"jaarrekening-2024-acme.pdf\"; filename*=UTF-8''jaarrekening-2024-acme.pdf");
  const PdfText pdf = read(r);
  EXPECT_EQ(pdf.title, "Jaarrekening 2024 — Acme BV");
  EXPECT_FALSE(pdf.embedded);
  ASSERT_EQ(pdf.pages.size(), 6u);
  // Page numbers are printed from 1, hence i + 1.
  for (std::size_t i = 0; i < pdf.pages.size(); ++i) {
    EXPECT_TRUE(contains(pdf.pages[i].text, "Acme BV — Utrecht — Jaarrekening 2024")) << pdf.pages[i].text;
    EXPECT_TRUE(contains(pdf.pages[i].text, fmt::format("Pagina {}", i + 1))) << pdf.pages[i].text;
  }
  const auto& balance = pdf.pages[1];
  // Positions are baselines in mm from the bottom edge. A heading at the top of a page belongs at
  // 276; the tolerance of 0.7 leaves room for how the reader measures text.
  const auto* heading = harness::find_word(balance, "Balans");
  ASSERT_NE(heading, nullptr);
  EXPECT_NEAR(heading->baseline_mm, 276, 0.7);
  const auto* first_row = harness::find_word(balance, "Materiele");
  ASSERT_NE(first_row, nullptr);
  EXPECT_NEAR(first_row->baseline_mm, 253.5, 0.7);
  EXPECT_NEAR(first_row->x_mm, 20, 0.5);
  EXPECT_TRUE(contains(pdf.pages[2].text, "Bruto-marge"));
  EXPECT_TRUE(contains(pdf.pages[2].text, "600,00"));

  QPDF q;
  // qpdf reads from this buffer without copying it, so r must outlive q. It is declared earlier in
  // the test and is therefore destroyed later.
  q.processMemoryFile("report", r.body.data(), r.body.size());
  const auto pages = QPDFPageDocumentHelper(q).getAllPages();
  ASSERT_EQ(pages.size(), 6u);
  for (const auto& page : pages) {
    const auto handle = page.getObjectHandle();
    for (const char* key : {"/MediaBox", "/TrimBox", "/CropBox"}) {
      const auto b = box(handle, key);
      // A fatal check, because the lines below index four elements.
      ASSERT_EQ(b.size(), 4u) << key;
      EXPECT_NEAR(b[0], 0, 1e-6);
      EXPECT_NEAR(b[1], 0, 1e-6);
      // A4 in points: 210 / 25.4 x 72 = 595.2756 and 297 / 25.4 x 72 = 841.8898.
      EXPECT_NEAR(b[2], 595.2756, 1e-3) << key;
      EXPECT_NEAR(b[3], 841.8898, 1e-3) << key;
    }
  }
  // The title in UTF-16BE with its byte-order mark.
  auto title = q.getTrailer().getKey("/Info").getKey("/Title");
  // getStringValue gives the raw bytes, so the mark is visible here, while getUTF8Value on the
  // next line decodes it away.
  EXPECT_EQ(title.getStringValue().substr(0, 2), "\xFE\xFF");
  EXPECT_EQ(title.getUTF8Value(), "Jaarrekening 2024 — Acme BV");
}

// Extends the fixture with large and negative amounts, an asset, a stakeholder and free texts, and
// expects the pages and lines that this data brings with it.
TEST(AnnualReportPdf, AmountsAndOptionalPages) {
  ReportWorld w;
  add_trading_year(w);
  w.account("acme", "1000", "Kas", core::AccountType::Balance);
  w.map(w.section("acme", "balance_assets", "Kasverschil", 1), "acme", "1000");
  // Together with the fixture's 1000.00 the revenue becomes 1235567.89, printed as "1.235.567,89".
  w.book("acme", 2024, 6, {{"1100", "1234567.89", D}, {"8000", "1234567.89", C}});
  // A credit on a cash account without other bookings makes an asset of -12.30, which prints as
  // "(12,30)".
  w.book("acme", 2024, 7, {{"43100", "12.30", D}, {"1000", "12.30", C}});
  // Bought before the year and disposed of within it, so the movement table has a disposal to
  // show. Five years of depreciation correspond to 20% a year.
  w.asset("acme", "v1", "Bus", "Vervoermiddelen", "2023-01-01", "1800.00", 5, "2024-06-30");
  w.stakeholder("acme", "sh-a", "Anna", "100", std::nullopt, std::nullopt);
  w.api.exec("INSERT INTO annual_report_texts (company_id, key, value) VALUES "
             "('acme', 'business_activity', 'Handel in ë-boeken'), ('acme', 'result_principles', '   '), "
             "('acme', 'continuity_statement', 'Wij gaan door.')");
  w.api.set_setting("acme", "company_size", "groot");
  const auto r = w.get("/pdf?company_id=acme&fiscal_year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  const PdfText pdf = read(r);
  // The pages are joined because the texts below may stand on any of them.
  std::string all;
  for (const auto& p : pdf.pages) all += p.text + "\n";
  for (const std::string part : {"1.235.567,89", "(12,30)", "Handel in ë-boeken", "Mutatie-overzicht materiele vaste activa",
                                 "Afschrijving desinvesteringen", "(Des)investeringen/correcties",
                                 "Kapitaal-mutaties per belanghebbende", "Continuïteitsverklaring", "Wij gaan door.",
                                 "20%"}) {
    EXPECT_TRUE(contains(all, part)) << part;
  }
  // The revenue account has no figure the year before: "0" prints "-".
  const auto& pl = pdf.pages[2];
  const auto* omzet = harness::find_word(pl, "Netto-omzet");
  ASSERT_NE(omzet, nullptr);
  bool dash = false;
  for (const auto& word : pl.words) {
    // Dashes occur in many places, so this one is identified by position: on the baseline of the
    // revenue row and at 175 mm, each within 0.5 mm.
    if (word.text == "-" && std::abs(word.baseline_mm - omzet->baseline_mm) < 0.5 && std::abs(word.x_mm - 175) < 0.5) {
      dash = true;
    }
  }
  EXPECT_TRUE(dash);
  // Three pages more than the six of the minimal report.
  EXPECT_EQ(pdf.pages.size(), 9u);
}

// Uses a company id with a quote and a space to see what reaches the download name, then breaks
// the storage to see the error response.
TEST(AnnualReportPdf, FileNameAndErrors) {
  ReportWorld w;
  const std::string root = w.api.add_user("root", {{"default", "Admin"}});
  w.api.exec("INSERT INTO companies (id, name) VALUES ('we\"ird x', 'we\"ird x')");
  const auto odd = w.api.client().get("/api/v1/annual-report/pdf?company_id=we%22ird%20x&fiscal_year=2024",
                                      w.as(root));
  ASSERT_EQ(odd.status, 200) << odd.body;
  // (The test client decodes %XX in header values; the exact bytes are below.)
  EXPECT_EQ(odd.header("content-disposition").rfind("inline; filename=\"jaarrekening-2024-we_ird_x.pdf\"; filename*=", 0),
            0u);
  // Called directly with a carriage return and line feed as well. The plain name replaces each
  // unsuitable character by one "_", and the UTF-8 form percent-encodes it, so neither can end the
  // quoted name or the header line early.
  EXPECT_EQ(annual_report::report_pdf_disposition("jaarrekening-2024-we\"ird x\r\n.pdf"),
            "inline; filename=\"jaarrekening-2024-we_ird_x__.pdf\"; "
            "filename*=UTF-8''jaarrekening-2024-we%22ird%20x%0D%0A.pdf");
  const PdfText pdf = read(odd);
  // This company was inserted without a city, and the page header leaves that part out together
  // with its dash.
  EXPECT_TRUE(contains(pdf.pages[0].text, "we\"ird x — Jaarrekening 2024"));

  // Comes last, since the world can't serve a report without this table. The failure must arrive
  // as a JSON error with status 500, not as a damaged PDF.
  w.api.exec("DROP TABLE fixed_assets");
  const auto failed = w.get("/pdf?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.json()["error_key"], "error.storage");
}
