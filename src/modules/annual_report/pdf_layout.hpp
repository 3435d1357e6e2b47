#pragma once
// The printed annual report's page layout: fixed positions in millimetres
// and one cursor that walks down the A4 page, breaking to a new framed page
// (header title, rule, page number) where the text area ends at 25 mm.
// Each operation stands on its own, so the workbench's bulk reports compose
// the same pages. No HTTP types.
// Not shared between threads: a layout belongs to the one renderer call
// that made it.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "formats/pdf_page.hpp"

namespace morvinta::annual_report {

struct ReportPdfLayout {
  std::string document_title;
  std::vector<formats::DrawOp> operations;          // the page being filled
  std::vector<std::vector<formats::DrawOp>> pages;  // the finished pages
  std::string header_title;
  float cursor_y = 280;
  std::uint32_t page_number = 1;
};

// A layout with page 1 framed.
ReportPdfLayout new_report_pdf_layout(std::string document_title, std::string header_title);

void write_pdf_text(ReportPdfLayout& layout, const std::string& text, float size, float x, float y, bool bold);
void draw_pdf_rule(ReportPdfLayout& layout, float y_left, float y_right);
void write_pdf_page_frame(ReportPdfLayout& layout);
void start_pdf_page(ReportPdfLayout& layout);
// The cursor moves down `d` mm; below 25 mm a new page starts at once.
void step_down_pdf(ReportPdfLayout& layout, float d);
// A new page first when `h` mm would not fit above 25 mm.
void need_pdf(ReportPdfLayout& layout, float h);
void write_pdf_heading(ReportPdfLayout& layout, const std::string& text);
void write_pdf_amount_row(ReportPdfLayout& layout, const std::string& label, const std::string& current,
                          const std::string& previous, bool bold, float indent);
void write_pdf_year_header(ReportPdfLayout& layout, std::int32_t fiscal_year);
void write_pdf_paragraph(ReportPdfLayout& layout, const std::string& text);
// A section group's totals table: a row per section, a rule, the total.
void write_pdf_section_totals(ReportPdfLayout& layout, const nlohmann::ordered_json& group,
                              const std::string& total_label);
// The accounts of the group's sections that ask to be shown in detail.
void write_pdf_sections(ReportPdfLayout& layout, const nlohmann::ordered_json& group);
// Closes the last page and returns the document's bytes.
std::string save_pdf_document(ReportPdfLayout&& layout);

// "1.234.567,89", "(12,30)" for a negative, "-" for any zero; cut off, not
// rounded, after two places.
std::string format_pdf_amount(const core::Decimal& amount);

// The reading rules of the printed report: a key's string, amount, flag or
// list; anything missing or of another type reads as "", 0, false or none.
std::string pdf_text_of(const nlohmann::ordered_json& object, std::string_view key);
core::Decimal pdf_amount_of(const nlohmann::ordered_json& object, std::string_view key);
bool pdf_flag_of(const nlohmann::ordered_json& object, std::string_view key);
const nlohmann::ordered_json& pdf_list_of(const nlohmann::ordered_json& object, std::string_view key);
const nlohmann::ordered_json& pdf_member(const nlohmann::ordered_json& object, std::string_view key);

}  // namespace morvinta::annual_report
