#pragma once
// A PDF read back with poppler for tests: each page's text as poppler lays
// it out, and its words with their places in millimetres from the bottom
// left corner of the page.
#include <string>
#include <vector>

namespace morvinta::harness {

struct PdfWord {
  std::string text;
  double x_mm;         // left edge
  double baseline_mm;  // approximately: the box bottom less the font's descent
  std::string font;
};

struct PdfPageText {
  std::string text;
  std::vector<PdfWord> words;
  double width = 0, height = 0;  // points
};

struct PdfText {
  std::string title;
  std::vector<PdfPageText> pages;
  std::vector<std::string> fonts;
  bool embedded = false;  // any font embedded
};

// Throws std::runtime_error when the bytes are not a PDF.
PdfText read_pdf_text(const std::string& bytes);

// The first word with this text on the page, or null.
const PdfWord* find_word(const PdfPageText& page, const std::string& text);

}  // namespace morvinta::harness
