/*
 * Turns lists of drawing operations into the bytes of a PDF through libharu. The write_ functions
 * only append to a list; drawing starts when a render function hands its pages and a DocumentStyle
 * to the shared render. libharu reports trouble through a callback that fills a HaruError, which
 * render and draw_page look at between steps, and render throws it as an ApiError before any bytes
 * are read back.
 */
#include "formats/pdf_page.hpp"

#include <hpdf.h>

#include <memory>
#include <type_traits>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/encoding.hpp"

namespace morvinta::formats {

namespace {

// 72 points to the inch over 25.4 mm to the inch: 20 mm becomes 56.69 points.
constexpr double kPointsPerMm = 2.834646;

struct HaruError {
  HPDF_STATUS error = 0;
  HPDF_STATUS detail = 0;
};

// Returns instead of throwing, because a C++ exception must not cross libharu's C frames. Only the
// first failure is kept: later calls on a broken document may fail as a consequence and would hide
// the cause.
void on_haru_error(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) {
  auto* state = static_cast<HaruError*>(user_data);
  if (state->error == 0) *state = {error, detail};
}

// Freeing the document frees its pages and fonts too, so those handles are never released on their
// own.
struct DocCloser {
  void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

// render_report_pdf fills these by position, so their order matters.
struct DocumentStyle {
  bool exact_a4_with_boxes = false;
  bool title_in_utf16 = false;
  bool keep_empty_runs = false;
};

// A4 in points, as exact as the page size is written.
constexpr HPDF_REAL kA4Width = 595.2756F;
constexpr HPDF_REAL kA4Height = 841.8898F;

void draw_page(HPDF_Page page, const std::vector<DrawOp>& ops, HPDF_Font regular, HPDF_Font bold,
               const HaruError& failure, bool keep_empty_runs) {
  for (const auto& op : ops) {
    if (failure.error != 0) break;
    if (const auto* text = std::get_if<TextOp>(&op)) {
      const std::string encoded = core::utf8_to_cp1252(text->text);
      // Skipped before BeginText, so that an empty run leaves no text object on the page.
      if (encoded.empty() && !keep_empty_runs) continue;
      // Each run opens and closes its own text object, because the path calls of a rule are not
      // allowed inside one.
      HPDF_Page_BeginText(page);
      HPDF_Page_SetFontAndSize(page, text->font == PdfFont::HelveticaBold ? bold : regular,
                               static_cast<HPDF_REAL>(text->size));
      HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(text->x_mm * kPointsPerMm),
                        static_cast<HPDF_REAL>(text->y_mm * kPointsPerMm), encoded.c_str());
      HPDF_Page_EndText(page);
    } else {
      const auto& line = std::get<LineOp>(op);
      HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(line.x1_mm * kPointsPerMm),
                       static_cast<HPDF_REAL>(line.y1_mm * kPointsPerMm));
      HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(line.x2_mm * kPointsPerMm),
                       static_cast<HPDF_REAL>(line.y2_mm * kPointsPerMm));
      HPDF_Page_Stroke(page);
    }
  }
}

}  // namespace

void write_pdf_text(std::vector<DrawOp>& ops, std::string text, double size, double x_mm, double y_mm, PdfFont font) {
  ops.emplace_back(TextOp{std::move(text), size, x_mm, y_mm, font});
}

void write_pdf_rule(std::vector<DrawOp>& ops, double y_mm) { write_pdf_rule(ops, y_mm, 20, 190); }

void write_pdf_rule(std::vector<DrawOp>& ops, double y_mm, double x1_mm, double x2_mm) {
  ops.emplace_back(LineOp{x1_mm, y_mm, x2_mm, y_mm});
}

std::string render_pdf(const std::string& title, const std::vector<DrawOp>& ops) {
  return render_pdf_pages(title, {ops});
}

namespace {

// The title as UTF-16BE with its byte-order mark, which every reader decodes
// (libharu's own call takes a C string, which cannot hold the zero bytes).
void set_utf16_title(HPDF_Doc pdf, const std::string& title) {
  // Makes libharu create the info dictionary; the entry added below then replaces this empty
  // title.
  HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, "");
  if (pdf->info == nullptr) return;
  // "A" becomes FE FF 00 41. The length goes along with the bytes because of the zeros, and
  // libharu copies them, so this local may end here.
  std::string bytes = "\xFE\xFF" + core::utf8_to_utf16be(title);
  HPDF_Dict_Add(pdf->info, "Title",
                HPDF_Binary_New(pdf->mmgr, reinterpret_cast<HPDF_BYTE*>(bytes.data()),
                                static_cast<HPDF_UINT>(bytes.size())));
}

// libharu 2.3.0 writes only the media box; the trim and crop boxes go into
// the page dictionary by hand.
void set_page_boxes(HPDF_Page page) {
  const HPDF_Box box{0, 0, kA4Width, kA4Height};
  HPDF_Dict_Add(page, "TrimBox", HPDF_Box_Array_New(page->mmgr, box));
  HPDF_Dict_Add(page, "CropBox", HPDF_Box_Array_New(page->mmgr, box));
}

std::string render(const std::string& title, const std::vector<std::vector<DrawOp>>& pages,
                   const DocumentStyle& style) {
  // Declared before the document, so it is destroyed after it: the callback may still write here
  // while the document is freed.
  HaruError failure;
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocCloser> doc(HPDF_New(on_haru_error, &failure));
  if (!doc) throw core::ApiError::internal("PDF writer could not start");
  HPDF_Doc pdf = doc.get();
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  if (style.title_in_utf16) {
    set_utf16_title(pdf, title);
  } else {
    HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, core::utf8_to_cp1252(title).c_str());
  }
  HPDF_Font regular = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
  HPDF_Font bold = HPDF_GetFont(pdf, "Helvetica-Bold", "WinAnsiEncoding");
  // A list with one page without operations, so that a call without pages still gives a document
  // of one blank page.
  const std::vector<std::vector<DrawOp>> one_empty_page(1);
  for (const auto& ops : pages.empty() ? one_empty_page : pages) {
    if (failure.error != 0) break;
    HPDF_Page page = HPDF_AddPage(pdf);
    if (style.exact_a4_with_boxes) {
      HPDF_Page_SetWidth(page, kA4Width);
      HPDF_Page_SetHeight(page, kA4Height);
      set_page_boxes(page);
    } else {
      HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    }
    draw_page(page, ops, regular, bold, failure, style.keep_empty_runs);
  }
  // Saving can fail as well, hence the second look at the failure below.
  if (failure.error == 0) HPDF_SaveToStream(pdf);
  if (failure.error != 0) {
    throw core::ApiError::internal(
        fmt::format("PDF writer failed: error 0x{:04X}, detail {}", failure.error, failure.detail));
  }
  std::string bytes;
  bytes.resize(HPDF_GetStreamSize(pdf));
  // Goes in as the room in the buffer and comes back as the count of bytes read, to which the
  // result is then cut.
  HPDF_UINT32 length = static_cast<HPDF_UINT32>(bytes.size());
  HPDF_ResetStream(pdf);
  HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &length);
  bytes.resize(length);
  return bytes;
}

}  // namespace

std::string render_pdf_pages(const std::string& title, const std::vector<std::vector<DrawOp>>& pages) {
  return render(title, pages, DocumentStyle{});
}

std::string render_report_pdf(const std::string& title, const std::vector<std::vector<DrawOp>>& pages) {
  return render(title, pages, DocumentStyle{true, true, true});
}

}  // namespace morvinta::formats
