/*
 * Loads the bytes into a poppler document and copies what the tests compare into plain structs, so
 * that nothing in the result depends on poppler objects. Places are turned from points measured
 * down from the top into millimetres measured up from the bottom.
 */
#include "support/pdf_text.hpp"

#include <memory>
#include <stdexcept>

#include <poppler-document.h>
#include <poppler-page.h>

namespace morvinta::harness {

namespace {

// 72 points to the inch over 25.4 mm.
constexpr double kPointsPerMm = 2.834646;

std::string utf8(const poppler::ustring& s) {
  const auto bytes = s.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

PdfText read_pdf_text(const std::string& bytes) {
  // Poppler reads from the caller's buffer without copying it; `bytes` must outlive `doc`, as it
  // does here.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) throw std::runtime_error("not a PDF");
  PdfText out;
  out.title = utf8(doc->get_title());
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    PdfPageText p;
    p.text = utf8(page->text());
    const auto rect = page->page_rect();
    p.width = rect.width();
    p.height = rect.height();
    for (const auto& box : page->text_list(poppler::page::text_list_include_font)) {
      const auto b = box.bbox();
      // Helvetica descends about 0.21 of the font size below its baseline.
      const double baseline_pt = p.height - b.bottom() + 0.21 * box.get_font_size();
      // With a page 842 points high, a box bottom at 742 and size 10, the baseline is 842 - 742 +
      // 2.1 = 102.1 points, about 36.0 mm.
      p.words.push_back({utf8(box.text()), b.left() / kPointsPerMm, baseline_pt / kPointsPerMm, box.get_font_name()});
    }
    out.pages.push_back(std::move(p));
  }
  for (const auto& f : doc->fonts()) {
    out.fonts.push_back(f.name());
    out.embedded = out.embedded || f.is_embedded();
  }
  return out;
}

// The pointer is into `page.words`, so it holds only while that vector lives unchanged.
const PdfWord* find_word(const PdfPageText& page, const std::string& text) {
  for (const auto& w : page.words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

}  // namespace morvinta::harness
