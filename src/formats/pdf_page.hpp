#pragma once
// A PDF drawn as a list of operations (text runs and rules, in millimetres
// from the bottom-left corner of an A4 page), rendered with the standard
// fonts (not embedded) and their text in WinAnsi. libharu stays behind this
// file.
#include <string>
#include <variant>
#include <vector>

namespace morvinta::formats {

enum class PdfFont { Helvetica, HelveticaBold };

struct TextOp {
  std::string text;  // UTF-8
  double size;       // points
  double x_mm, y_mm;
  PdfFont font;
};
struct LineOp {
  double x1_mm, y1_mm, x2_mm, y2_mm;
};
using DrawOp = std::variant<TextOp, LineOp>;

void write_pdf_text(std::vector<DrawOp>& ops, std::string text, double size, double x_mm, double y_mm, PdfFont font);

// A rule across the page's text width (20 to 190 mm) at `y_mm`.
void write_pdf_rule(std::vector<DrawOp>& ops, double y_mm);
// A rule from `x1_mm` to `x2_mm` at `y_mm`.
void write_pdf_rule(std::vector<DrawOp>& ops, double y_mm, double x1_mm, double x2_mm);

// A document of several pages drawn in order: operations go to the page
// being filled, and a break closes it and starts the next.
struct PdfPages {
  std::vector<std::vector<DrawOp>> finished;
  std::vector<DrawOp> current;

  void break_page() { finished.push_back(std::move(current)); current.clear(); }
  // Every page, the one being filled last (also when it is empty).
  std::vector<std::vector<DrawOp>> all() && {
    finished.push_back(std::move(current));
    return std::move(finished);
  }
};

// One A4 page of the operations. A writer failure throws Internal
// ("PDF writer failed: ...").
std::string render_pdf(const std::string& title, const std::vector<DrawOp>& ops);
// One A4 page per element, in order (at least one page).
std::string render_pdf_pages(const std::string& title, const std::vector<std::vector<DrawOp>>& pages);

// A printed report of several pages: each page exactly A4 (595.2756 x
// 841.8898 pt) with its trim and crop boxes equal to its media box, the
// title in UTF-16BE (any character, as readers expect of the Info
// dictionary), and
// every text run written, an empty one too. Throws as render_pdf.
std::string render_report_pdf(const std::string& title, const std::vector<std::vector<DrawOp>>& pages);

}  // namespace morvinta::formats
