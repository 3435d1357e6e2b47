/*
 * Prints the annual report by reading the whole data set first and then walking through it once,
 * page by page. The section functions share one ReportPdfLayout, whose cursor_y says where the
 * next line goes, so the order of the calls is the order of the printed pages. Totals and results
 * are taken from the data set, and the one figure worked out here is the net investment of an
 * asset category. Sections without content return before they start a page. The finished layout is
 * moved into the saved document, after which only the file name is left to build.
 */
#include "modules/annual_report/report_pdf.hpp"

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "modules/annual_report/pdf_layout.hpp"
#include "modules/annual_report/report_data.hpp"

namespace morvinta::annual_report {

namespace {

using core::Decimal;

// One line of an amount_block. A null key turns the line into vertical space, and its label and
// bold flag are then ignored.
struct Row {
  const char* label;
  const char* key;  // null: a gap of 2 mm
  bool bold;
};

std::string amount_at(const Json& object, std::string_view key) {
  return format_pdf_amount(pdf_amount_of(object, key));
}

// Text of nothing but white space counts as blank, so a text field holding only spaces or line
// breaks does not get a page or paragraph of its own.
bool is_blank(const std::string& text) { return core::trim_unicode(text).empty(); }

// For results that the data set holds as a "current" and "previous" pair, such as the gross
// margin. They are always bold, which sets them apart from the section rows above them.
void year_pair_row(ReportPdfLayout& layout, const std::string& label, const Json& pair) {
  write_pdf_amount_row(layout, label, amount_at(pair, "current"), amount_at(pair, "previous"), true, 0);
}

// Steps down 3 mm, writes the title and steps down 6 mm, so a title takes 9 mm. It does not ask
// for room itself: callers call need_pdf first, with a height that also covers the rows below the
// title.
void block_title(ReportPdfLayout& layout, const std::string& title) {
  step_down_pdf(layout, 3);
  write_pdf_text(layout, title, 11, 20, layout.cursor_y, true);
  step_down_pdf(layout, 6);
}

// Writes on the layout as it was created, and is the one section that does not call
// start_pdf_page. Missing lines close up: with city and legal form the report title comes 40 + 10
// + 8 + 20 = 78 mm below the start, without both 40 + 10 + 12 = 62 mm.
void title_page(ReportPdfLayout& layout, const std::string& name, const std::string& city,
                const std::string& legal_form, std::int32_t year) {
  step_down_pdf(layout, 40);
  write_pdf_text(layout, name, 22, 20, layout.cursor_y, true);
  step_down_pdf(layout, 10);
  if (!city.empty()) {
    write_pdf_text(layout, city, 14, 20, layout.cursor_y, false);
    step_down_pdf(layout, 8);
  }
  if (!legal_form.empty()) {
    write_pdf_text(layout, legal_form, 12, 20, layout.cursor_y, false);
    step_down_pdf(layout, 20);
  } else {
    step_down_pdf(layout, 12);
  }
  write_pdf_text(layout, fmt::format("Jaarrekening {}", year), 18, 20, layout.cursor_y, true);
  step_down_pdf(layout, 12);
  // The print date is the local date at the moment of rendering, so the same figures printed on
  // another day give a different document.
  const std::string today = core::format_datetime(core::local_datetime(core::now()), "%d-%m-%Y");
  write_pdf_text(layout, "Gegenereerd op " + today, 10, 20, layout.cursor_y, false);
}

void balance_sheet(ReportPdfLayout& layout, const Json& data, std::int32_t year) {
  const Json& balance = pdf_member(data, "balance");
  start_pdf_page(layout);
  write_pdf_heading(layout, fmt::format("Balans per 31 december {}", year));
  write_pdf_text(layout, "Activa", 11, 20, layout.cursor_y, true);
  step_down_pdf(layout, 6);
  write_pdf_year_header(layout, year);
  write_pdf_section_totals(layout, pdf_member(balance, "assets"), "Totaal activa");
  step_down_pdf(layout, 4);
  // Asks for room before the second heading, so that "Passiva" is not left at the foot of a page
  // with its year header and rows on the next.
  need_pdf(layout, 20);
  write_pdf_text(layout, "Passiva", 11, 20, layout.cursor_y, true);
  step_down_pdf(layout, 6);
  write_pdf_year_header(layout, year);
  write_pdf_section_totals(layout, pdf_member(balance, "liabilities"), "Totaal passiva");
}

// The groups and results follow the order of the calculation: revenue, cost of sales, gross
// margin, expenses, operating result, financial items, result before tax. The results are read
// from the data set and not added up here, so moving a group changes the print but no figure.
void profit_and_loss(ReportPdfLayout& layout, const Json& data, std::int32_t year) {
  const Json& pl = pdf_member(data, "profit_loss");
  start_pdf_page(layout);
  write_pdf_heading(layout, fmt::format("Winst- en verliesrekening over {}", year));
  write_pdf_year_header(layout, year);
  write_pdf_section_totals(layout, pdf_member(pl, "revenue"), "Som der bedrijfsopbrengsten");
  write_pdf_section_totals(layout, pdf_member(pl, "cost_of_sales"), "Inkoopwaarde van de omzet");
  year_pair_row(layout, "Bruto-marge", pdf_member(pl, "gross_margin"));
  step_down_pdf(layout, 3);
  write_pdf_section_totals(layout, pdf_member(pl, "expenses"), "Som van de bedrijfskosten");
  year_pair_row(layout, "Bedrijfsresultaat", pdf_member(pl, "operating_result"));
  step_down_pdf(layout, 3);
  write_pdf_section_totals(layout, pdf_member(pl, "financial"), "Som van de financiele baten en lasten");
  year_pair_row(layout, "Resultaat voor belastingen", pdf_member(pl, "result_before_tax"));
}

void general_notes(ReportPdfLayout& layout, const Json& texts) {
  start_pdf_page(layout);
  write_pdf_heading(layout, "Algemene toelichting");
  const std::pair<const char*, const char*> notes[] = {{"Aard van de bedrijfsactiviteiten", "business_activity"},
                                                       {"Grondslagen van waardering", "valuation_principles"},
                                                       {"Grondslagen van resultaatbepaling", "result_principles"}};
  // All three headings are printed even when their text is blank; a dash then stands in the place
  // of the paragraph. This differs from other_data, where a blank text takes its heading with it.
  for (const auto& [title, key] : notes) {
    need_pdf(layout, 15);
    block_title(layout, title);
    const std::string text = pdf_text_of(texts, key);
    if (!is_blank(text)) {
      write_pdf_paragraph(layout, text);
    } else {
      write_pdf_text(layout, "—", 9, 20, layout.cursor_y, false);
      step_down_pdf(layout, 5);
    }
    step_down_pdf(layout, 3);
  }
}

// The rows of one block (a category, a stakeholder): the amount as the
// current-year text, the previous-year column empty.
void amount_block(ReportPdfLayout& layout, const Json& object, const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    if (row.key == nullptr) {
      step_down_pdf(layout, 2);
      continue;
    }
    write_pdf_amount_row(layout, row.label, amount_at(object, row.key), "", row.bold, 0);
  }
}

void fixed_asset_schedule(ReportPdfLayout& layout, const Json& data) {
  const Json& categories = pdf_list_of(pdf_member(data, "fixed_assets"), "categories");
  // Returning before start_pdf_page matters: the other way round, a company without assets would
  // get a page with only a heading.
  if (categories.empty()) return;
  start_pdf_page(layout);
  write_pdf_heading(layout, "Mutatie-overzicht materiele vaste activa");
  for (const auto& category : categories) {
    // Asked once per category, before the title, to keep the block together: a title, ten amount
    // rows and two 2 mm gaps. Adding rows below means looking at this height again.
    need_pdf(layout, 60);
    block_title(layout, pdf_text_of(category, "name"));
    amount_block(layout, category,
                 {{"Aanschafwaarde per 1 januari", "opening_cost", false},
                  {"Afschrijvingen per 1 januari", "opening_depreciation", false},
                  {"Boekwaarde per 1 januari", "opening_book_value", true},
                  {"", nullptr, false}});
    // Disposals leave with their cost and with the depreciation written off on them.
    write_pdf_amount_row(layout, "(Des)investeringen/correcties",
                         format_pdf_amount(pdf_amount_of(category, "additions") -
                                           pdf_amount_of(category, "disposals")),
                         "", false, 0);
    amount_block(layout, category,
                 {{"Afschrijvingen", "depreciation_this_year", false},
                  {"Afschrijving desinvesteringen", "disposals_depreciation", false},
                  {"", nullptr, false},
                  {"Aanschafwaarde per 31 december", "closing_cost", false},
                  {"Afschrijvingen per 31 december", "closing_depreciation", false},
                  {"Boekwaarde per 31 december", "closing_book_value", true}});
    const Json& pct = pdf_member(category, "depreciation_pct");
    // The parentheses let the percent sign follow either branch: a stored "20" prints as "20%",
    // and a value that is not a string prints as "0%".
    write_pdf_amount_row(layout, "Afschrijvingspercentage", (pct.is_string() ? pct.get<std::string>() : "0") + "%", "",
                         false, 0);
    step_down_pdf(layout, 4);
  }
}

void capital_mutations(ReportPdfLayout& layout, const Json& data) {
  const Json& stakeholders = pdf_list_of(data, "stakeholders");
  if (stakeholders.empty()) return;
  start_pdf_page(layout);
  write_pdf_heading(layout, "Kapitaal-mutaties per belanghebbende");
  for (const auto& stakeholder : stakeholders) {
    // Covers the title and the six rows of one stakeholder, so that the opening and closing
    // balance stay on the same page.
    need_pdf(layout, 45);
    block_title(layout, pdf_text_of(stakeholder, "name"));
    amount_block(layout, pdf_member(stakeholder, "capital_mutation"),
                 {{"Stand per 1 januari", "opening_balance", false},
                  {"Af: opnamen", "withdrawals", false},
                  {"Bij: stortingen", "deposits", false},
                  {"Bij: rentevergoeding over boekjaar", "interest", false},
                  {"Aandeel in resultaat over boekjaar", "share_of_result", false},
                  {"Stand per 31 december", "closing_balance", true}});
    step_down_pdf(layout, 4);
  }
}

// The continuity statement needs both a text and the size "middelgroot" or "groot". With size
// "klein", a filled continuity text and a blank destination, nothing is printed and no page is
// started.
void other_data(ReportPdfLayout& layout, const Json& texts, const std::string& size) {
  const std::string destination = pdf_text_of(texts, "profit_destination");
  const std::string continuity = pdf_text_of(texts, "continuity_statement");
  const bool show_continuity = (size == "middelgroot" || size == "groot") && !is_blank(continuity);
  const bool show_destination = !is_blank(destination);
  if (!show_destination && !show_continuity) return;
  start_pdf_page(layout);
  write_pdf_heading(layout, "Overige gegevens");
  if (show_destination) {
    write_pdf_text(layout, "Bestemming van het resultaat", 11, 20, layout.cursor_y, true);
    step_down_pdf(layout, 6);
    write_pdf_paragraph(layout, destination);
  }
  if (show_continuity) {
    // The extra 8 mm only separates the two texts; when the continuity statement stands alone it
    // follows the page heading directly.
    if (show_destination) step_down_pdf(layout, 8);
    write_pdf_text(layout, "Continuïteitsverklaring", 11, 20, layout.cursor_y, true);
    step_down_pdf(layout, 6);
    write_pdf_paragraph(layout, continuity);
  }
}

}  // namespace

ReportPdf render_annual_report_pdf(storage::Pool& pool, const std::string& company_id, std::int32_t fiscal_year,
                                   bool post_result_destination, bool exclude_result_accounts) {
  // The Json references taken below can point into this object, so it has to stay alive and
  // unchanged until the last section is written.
  const Json data =
      build_annual_report_data(pool, company_id, fiscal_year, post_result_destination, exclude_result_accounts);
  const Json& name_value = pdf_member(data, "company_name");
  // Without a company name the id takes its place on the title page, in the page header and in the
  // document title.
  const std::string name = name_value.is_string() ? name_value.get<std::string>() : company_id;
  const std::string city = pdf_text_of(data, "company_city");
  const std::string legal_form = pdf_text_of(data, "legal_form");
  const Json& size_value = pdf_member(data, "company_size");
  // A missing size counts as "klein", which makes other_data leave out the continuity statement.
  const std::string size = size_value.is_string() ? size_value.get<std::string>() : "klein";
  const Json& texts = pdf_member(data, "texts");

  const std::string header = city.empty() ? fmt::format("{} — Jaarrekening {}", name, fiscal_year)
                                          : fmt::format("{} — {} — Jaarrekening {}", name, city, fiscal_year);
  auto layout = new_report_pdf_layout(fmt::format("Jaarrekening {} — {}", fiscal_year, name), header);
  title_page(layout, name, city, legal_form, fiscal_year);
  balance_sheet(layout, data, fiscal_year);
  profit_and_loss(layout, data, fiscal_year);
  general_notes(layout, texts);

  // The notes use write_pdf_sections on the same groups that the statements printed with
  // write_pdf_section_totals. Assets and liabilities follow each other under one heading, with no
  // new page forced between them.
  start_pdf_page(layout);
  write_pdf_heading(layout, fmt::format("Toelichting op de balans per 31 december {}", fiscal_year));
  write_pdf_sections(layout, pdf_member(pdf_member(data, "balance"), "assets"));
  write_pdf_sections(layout, pdf_member(pdf_member(data, "balance"), "liabilities"));

  fixed_asset_schedule(layout, data);
  capital_mutations(layout, data);
  const std::string obligations = pdf_text_of(texts, "off_balance_obligations");
  if (!is_blank(obligations)) {
    start_pdf_page(layout);
    write_pdf_heading(layout, "Niet in de balans opgenomen verplichtingen");
    write_pdf_paragraph(layout, obligations);
  }
  start_pdf_page(layout);
  write_pdf_heading(layout, fmt::format("Toelichting op de winst- en verliesrekening over {}", fiscal_year));
  const Json& pl = pdf_member(data, "profit_loss");
  // The same four groups, in the same order, as in profit_and_loss; a group added there needs its
  // key here too, or it will have no notes.
  for (const char* key : {"revenue", "cost_of_sales", "expenses", "financial"}) {
    write_pdf_sections(layout, pdf_member(pl, key));
  }
  other_data(layout, texts, size);

  ReportPdf out;
  // Has to come after the last write, since the layout is moved from and must not be used again.
  out.bytes = save_pdf_document(std::move(layout));
  out.file_name = fmt::format("jaarrekening-{}-{}.pdf", fiscal_year, company_id);
  return out;
}

// Works byte by byte, so a character of several bytes gives several replacements: "ë" is C3 AB in
// UTF-8 and becomes "__" in the plain name and "%C3%AB" in the exact one. A quote becomes "_" or
// "%22", so it cannot end the quoted name early.
std::string report_pdf_disposition(const std::string& file_name) {
  std::string plain, exact;
  for (const char c : file_name) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    plain += safe ? c : '_';
    if (safe) {
      exact += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      // Without the cast a byte above 0x7F could be negative where char is signed, and the shift
      // would then index before the start of kHex.
      const auto byte = static_cast<unsigned char>(c);
      exact += '%';
      exact += kHex[byte >> 4];
      exact += kHex[byte & 0xF];
    }
  }
  return fmt::format("inline; filename=\"{}\"; filename*=UTF-8''{}", plain, exact);
}

}  // namespace morvinta::annual_report
