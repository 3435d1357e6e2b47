#pragma once
// Text of an uploaded PDF: its own text layer, else the OCR service's
// reading of the JPEG images it holds. No HTTP types here.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvinta::documents {

struct PdfText {
  std::string text;
  std::string source;  // "pdf" or "pdf-images"
};

// The stored bytes of every DCT-encoded image stream, in object order; the
// error text when the file cannot be read as a PDF.
std::variant<std::vector<std::string>, std::string> extract_pdf_page_images(std::string_view pdf);

// None when the PDF has fewer than 40 bytes of text and its images give no
// text either; the caller then hands the PDF itself to an engine.
std::optional<PdfText> extract_pdf_text(std::string_view pdf, std::string_view kestrum_url);

}  // namespace morvinta::documents
