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

// One A4 page of the operations. A writer failure throws Internal
// ("PDF writer failed: ...").
std::string render_pdf(const std::string& title, const std::vector<DrawOp>& ops);

}  // namespace morvinta::formats
