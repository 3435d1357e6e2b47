/*
 * Builds the report's pages as lists of draw operations and renders them to bytes at the end. A
 * layout starts with page 1 framed; the writers then draw at the cursor and move it down, and a
 * move or a request for room that passes the bottom files the page and frames the next. Writers
 * therefore read the cursor again after each step instead of keeping a copy. The section writers
 * take their input from JSON through tolerant readers, so a missing key prints as blank or as a
 * dash instead of failing. Saving files the last page and uses up the layout.
 */
#include "modules/annual_report/pdf_layout.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "modules/annual_report/report_data.hpp"

namespace morvinta::annual_report {

namespace {

using Json = nlohmann::ordered_json;
using core::Decimal;

constexpr float kBottom = 25;
constexpr float kTop = 280;
constexpr float kCurrentColumn = 145;
constexpr float kPreviousColumn = 175;
// Counts bytes, not characters, so a line with accented letters in UTF-8 wraps a little earlier.
constexpr std::size_t kLineBytes = 95;

// A static object, so that pdf_member can return a reference when there is no member to refer to.
const Json& null_json() {
  static const Json kNull;
  return kNull;
}

// Lets callers loop over a missing list without a check of their own.
const Json& empty_list() {
  static const Json kEmpty = Json::array();
  return kEmpty;
}

}  // namespace

// The header title has to be set before the frame is written, because the frame prints it.
ReportPdfLayout new_report_pdf_layout(std::string document_title, std::string header_title) {
  ReportPdfLayout layout;
  layout.document_title = std::move(document_title);
  layout.header_title = std::move(header_title);
  write_pdf_page_frame(layout);
  return layout;
}

// Draws at the given position and leaves the cursor alone; the caller steps down afterwards.
void write_pdf_text(ReportPdfLayout& layout, const std::string& text, float size, float x, float y, bool bold) {
  formats::write_pdf_text(layout.operations, text, size, x, y,
                          bold ? formats::PdfFont::HelveticaBold : formats::PdfFont::Helvetica);
}

void draw_pdf_rule(ReportPdfLayout& layout, float y_left, float y_right) {
  layout.operations.emplace_back(formats::LineOp{20, y_left, 190, y_right});
}

// The header and page number lie outside the 280 to 25 mm text area, so body text does not run
// into them. Resetting the cursor here makes a frame the start of a page; call it once per page.
void write_pdf_page_frame(ReportPdfLayout& layout) {
  write_pdf_text(layout, layout.header_title, 8, 20, 287, false);
  draw_pdf_rule(layout, 285, 285);
  write_pdf_text(layout, fmt::format("Pagina {}", layout.page_number), 8, 175, 15, false);
  layout.cursor_y = kTop;
}

void start_pdf_page(ReportPdfLayout& layout) {
  layout.pages.push_back(std::move(layout.operations));
  // A moved-from vector has no guaranteed content, so it is cleared before the new frame is added.
  layout.operations.clear();
  // Raised before the frame is written, which prints the number.
  layout.page_number += 1;
  write_pdf_page_frame(layout);
}

// Distance left over at a break is dropped: from 27 mm a step of 5 gives 22, and the cursor goes
// to 280 on the new page, not 277. Landing exactly on 25 stays on the page.
void step_down_pdf(ReportPdfLayout& layout, float d) {
  layout.cursor_y -= d;
  if (layout.cursor_y < kBottom) start_pdf_page(layout);
}

// Does not move the cursor when there is room: at 31 mm a height of 6 just fits, at 30.5 the page
// breaks.
void need_pdf(ReportPdfLayout& layout, float h) {
  if (layout.cursor_y - h < kBottom) start_pdf_page(layout);
}

void write_pdf_heading(ReportPdfLayout& layout, const std::string& text) {
  // The steps below add up to 11.5 mm, so reserving 12 keeps the text and its rule on one page.
  // Raise this when the steps grow.
  need_pdf(layout, 12);
  step_down_pdf(layout, 4);
  write_pdf_text(layout, text, 13, 20, layout.cursor_y, true);
  step_down_pdf(layout, 1.5F);
  draw_pdf_rule(layout, layout.cursor_y, layout.cursor_y);
  step_down_pdf(layout, 6);
}

void write_pdf_amount_row(ReportPdfLayout& layout, const std::string& label, const std::string& current,
                          const std::string& previous, bool bold, float indent) {
  // One millimetre more than the step, so the three cells share a page and the step after them
  // cannot break it.
  need_pdf(layout, 6);
  write_pdf_text(layout, label, 9, 20 + indent, layout.cursor_y, bold);
  write_pdf_text(layout, current, 9, kCurrentColumn, layout.cursor_y, bold);
  write_pdf_text(layout, previous, 9, kPreviousColumn, layout.cursor_y, bold);
  step_down_pdf(layout, 5);
}

void write_pdf_year_header(ReportPdfLayout& layout, std::int32_t fiscal_year) {
  write_pdf_text(layout, "", 9, 20, layout.cursor_y, true);
  write_pdf_text(layout, std::to_string(fiscal_year), 9, kCurrentColumn, layout.cursor_y, true);
  // Widened before subtracting, so the lowest 32-bit year does not overflow.
  write_pdf_text(layout, std::to_string(static_cast<std::int64_t>(fiscal_year) - 1), 9, kPreviousColumn,
                 layout.cursor_y, true);
  step_down_pdf(layout, 5);
  draw_pdf_rule(layout, layout.cursor_y, layout.cursor_y);
  step_down_pdf(layout, 4);
}

// Wraps greedily by words, and runs of spaces shrink to one. Each newline starts a new line, and a
// blank line moves down 3 mm. An empty text counts as one blank line.
void write_pdf_paragraph(ReportPdfLayout& layout, const std::string& text) {
  const auto write_line = [&](const std::string& line) {
    need_pdf(layout, 5);
    write_pdf_text(layout, line, 9, 20, layout.cursor_y, false);
    step_down_pdf(layout, 4.5F);
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto words = core::split_unicode_whitespace(piece);
    if (words.empty()) {
      step_down_pdf(layout, 3);
    } else {
      std::string line = words.front();
      for (std::size_t i = 1; i < words.size(); ++i) {
        // The 1 is the joining space: 90 bytes plus a word of 4 makes 95 and fits, a word of 5
        // starts a new line. A word longer than the limit is not split and stands on a line of its
        // own.
        if (line.size() + 1 + words[i].size() <= kLineBytes) {
          line += ' ';
          line += words[i];
        } else {
          write_line(line);
          line = words[i];
        }
      }
      write_line(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void write_pdf_section_totals(ReportPdfLayout& layout, const Json& group, const std::string& total_label) {
  for (const auto& section : pdf_list_of(group, "sections")) {
    // Calculated sections are printed bold like the total, which is read from the group and not
    // added up here.
    write_pdf_amount_row(layout, pdf_text_of(section, "label"),
                         format_pdf_amount(pdf_amount_of(section, "current_total")),
                         format_pdf_amount(pdf_amount_of(section, "previous_total")),
                         pdf_flag_of(section, "calculated"), 0);
  }
  step_down_pdf(layout, 1);
  draw_pdf_rule(layout, layout.cursor_y, layout.cursor_y);
  step_down_pdf(layout, 4);
  write_pdf_amount_row(layout, total_label, format_pdf_amount(pdf_amount_of(group, "total_current")),
                       format_pdf_amount(pdf_amount_of(group, "total_previous")), true, 0);
  step_down_pdf(layout, 2);
}

void write_pdf_sections(ReportPdfLayout& layout, const Json& group) {
  for (const auto& section : pdf_list_of(group, "sections")) {
    const Json& calculated = pdf_member(section, "calculated");
    // A missing or non-boolean show_detail reads as false, so detail has to be asked for
    // explicitly.
    if (!pdf_flag_of(section, "show_detail") || (calculated.is_boolean() && calculated.get<bool>())) continue;
    const Json& accounts = pdf_list_of(section, "accounts");
    if (accounts.empty()) continue;
    const std::string label = pdf_text_of(section, "label");
    // Covers the steps of 2 and 5 around the title. Each account row asks for its own room, so a
    // long list runs on to further pages without repeating the title.
    need_pdf(layout, 10);
    step_down_pdf(layout, 2);
    write_pdf_text(layout, label, 10, 20, layout.cursor_y, true);
    step_down_pdf(layout, 5);
    for (const auto& account : accounts) {
      need_pdf(layout, 6);
      write_pdf_text(layout,
                     fmt::format("{}  {}", pdf_text_of(account, "account_id"), pdf_text_of(account, "description")),
                     9, 24, layout.cursor_y, false);
      write_pdf_text(layout, format_pdf_amount(pdf_amount_of(account, "current")), 9, kCurrentColumn,
                     layout.cursor_y, false);
      write_pdf_text(layout, format_pdf_amount(pdf_amount_of(account, "previous")), 9, kPreviousColumn,
                     layout.cursor_y, false);
      step_down_pdf(layout, 5);
    }
    step_down_pdf(layout, 1);
    draw_pdf_rule(layout, layout.cursor_y, layout.cursor_y);
    step_down_pdf(layout, 4);
    write_pdf_amount_row(layout, "Totaal " + label, format_pdf_amount(pdf_amount_of(section, "current_total")),
                         format_pdf_amount(pdf_amount_of(section, "previous_total")), true, 0);
    step_down_pdf(layout, 3);
  }
}

// The page being filled is not yet in the page list, so it is added here. The layout's operations
// are moved out; do not draw on it or save it again.
std::string save_pdf_document(ReportPdfLayout&& layout) {
  layout.pages.push_back(std::move(layout.operations));
  return formats::render_report_pdf(layout.document_title, layout.pages);
}

// Only an exact zero gives the dash: 0.004 is cut to "0,00", and -0.004 gives "(0,00)" because the
// sign is taken from the uncut amount.
std::string format_pdf_amount(const Decimal& amount) {
  if (amount.is_zero()) return "-";
  // The fixed scale guarantees a decimal point for the split below: 5 becomes "5.00".
  const std::string plain =
      amount.abs().round_dp(2, core::RoundingMode::TowardZero).with_scale(2).to_string();
  const std::size_t point = plain.find('.');
  const std::string digits = plain.substr(0, point);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in where the digits left are a multiple of three: 1234567 gets one with 6 left
    // and one with 3 left, giving 1.234.567.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  const std::string text = grouped + "," + plain.substr(point + 1);
  return amount.is_negative() ? "(" + text + ")" : text;
}

// The reference points into the object or at a shared null, so the object has to outlive it. A
// value that is not an object reads as having no members.
const Json& pdf_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return null_json();
  const auto it = object.find(key);
  return it == object.end() ? null_json() : *it;
}

// Nothing is converted: the number 12 reads as an empty string, not as "12".
std::string pdf_text_of(const Json& object, std::string_view key) {
  const Json& v = pdf_member(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

Decimal pdf_amount_of(const Json& object, std::string_view key) { return amount_of(object, key); }

bool pdf_flag_of(const Json& object, std::string_view key) {
  const Json& v = pdf_member(object, key);
  return v.is_boolean() && v.get<bool>();
}

// The returned list belongs to the object passed in, so do not pass a temporary and keep the
// result.
const Json& pdf_list_of(const Json& object, std::string_view key) {
  const Json& v = pdf_member(object, key);
  return v.is_array() ? v : empty_list();
}

}  // namespace morvinta::annual_report
