/*
 * Reads worksheet amounts in Dutch or plain notation and draws the suppletie worksheet as a PDF,
 * returned as a string. check_worksheet_amounts belongs before render_suppletie_pdf, because
 * rendering prints an amount that does not read as zero instead of failing. Layout holds the pages
 * and a cursor that runs down from kTop; text is drawn at the cursor, and step_down moves it and
 * breaks the page. The order of calls in the renderer is therefore the layout itself.
 */
#include "modules/vat/suppletie.hpp"

#include <algorithm>
#include <array>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "formats/pdf_page.hpp"

namespace morvinta::vat {

namespace {

using core::Decimal;
using formats::PdfFont;

constexpr double kTop = 280;
constexpr double kBottom = 25;
constexpr std::size_t kAdviceLineLimit = 96;  // a line holds fewer bytes than this

const char* const kAdviceLarge =
    "Het verschil is EUR 1.000 of meer. Dien hiervoor een afzonderlijke suppletie-aangifte in bij de "
    "Belastingdienst.";
const char* const kAdviceSmall =
    "Het verschil is kleiner dan EUR 1.000. Je mag dit verwerken in je eerstvolgende reguliere aangifte "
    "omzetbelasting; een aparte suppletie is niet verplicht.";

// The drawing state: the pages and the height of the next baseline.
struct Layout {
  formats::PdfPages pages;
  double cursor = kTop;

  void new_page() {
    pages.break_page();
    cursor = kTop;
  }
  void step_down(double d) {
    cursor -= d;
    // Heights count upwards from the foot of the page, so moving down subtracts. A cursor at
    // exactly 25 still stays on the page.
    if (cursor < kBottom) new_page();
  }
  void text(std::string text, double size, double x, bool bold) {
    formats::write_pdf_text(pages.current, std::move(text), size, x, cursor,
                            bold ? PdfFont::HelveticaBold : PdfFont::Helvetica);
  }
  void rule() { formats::write_pdf_rule(pages.current, cursor, 20, 195); }
  void row(const std::array<std::string, 5>& texts, bool bold) {
    // A row needs a cursor of at least 31. With all four optional heading lines present the first
    // data row is drawn at 225.5, so 39 rows fit and the fortieth, at 30.5, opens a new page. The
    // column headings are not repeated there.
    if (cursor - 6 < kBottom) new_page();
    static constexpr double xs[5] = {20, 32, 95, 130, 165};
    for (std::size_t i = 0; i < texts.size(); ++i) text(texts[i], 9, xs[i], bold);
    step_down(5);
  }
};

std::string printed(std::string_view amount) { return format_amount_nl(read_worksheet_amount(amount).value_or(0)); }

std::vector<std::string> wrap(std::string_view text) {
  std::istringstream words{std::string(text)};
  std::vector<std::string> lines;
  std::string line, word;
  while (words >> word) {
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() < kAdviceLineLimit) {
      // The joining space is counted, so a joined line has at most 95 bytes. A longer single word
      // would be kept whole on its own line.
      line += " " + word;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::optional<Decimal> read_worksheet_amount(std::string_view text) {
  std::string s = core::trim_unicode(text);
  if (s.empty()) return Decimal(0);
  // A comma marks Dutch notation: "1.234,56" loses its point and becomes "1234.56". Without a
  // comma the point stays the decimal sign. The points must go before the comma is replaced, or
  // the new decimal point would be erased too.
  if (s.find(',') != std::string::npos) {
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    std::replace(s.begin(), s.end(), ',', '.');
  }
  return Decimal::try_parse(s);
}

std::string format_amount_nl(const Decimal& amount) {
  // Cuts off and does not round: 999.999 prints as "999,99". Rounded up, it would print as 1000,00
  // beside the advice for less than EUR 1.000.
  std::string text = amount.with_scale(2, core::RoundingMode::TowardZero).to_string();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

void check_worksheet_amounts(const SuppletiePdfBody& body) {
  auto check = [](std::string_view value, const std::string& row, const char* field) {
    if (!read_worksheet_amount(value)) {
      throw core::ApiError::validation(fmt::format("error.suppletie.invalid_amount|row={}&field={}", row, field));
    }
  };
  for (std::size_t i = 0; i < body.rows.size(); ++i) {
    const auto& r = body.rows[i];
    // Rows are numbered from 1 in the error, so an unreadable correct amount in the third row
    // gives "row=3&field=correct". The first failure ends the check.
    const std::string nr = std::to_string(i + 1);
    check(r.aangegeven, nr, "aangegeven");
    check(r.correct, nr, "correct");
    check(r.verschil, nr, "verschil");
  }
  check(body.total_aangegeven, "totaal", "total_aangegeven");
  check(body.total_correct, "totaal", "total_correct");
  check(body.total_verschil, "totaal", "total_verschil");
}

std::string render_suppletie_pdf(const SuppletiePdfBody& body) {
  Layout l;
  l.text("Suppletie omzetbelasting", 16, 20, true);
  l.step_down(8);
  l.text(fmt::format("Boekjaar {}", body.fiscal_year), 11, 20, true);
  l.step_down(7);
  if (!body.company_name.empty()) {
    l.text(body.company_name, 10, 20, false);
    l.step_down(5);
  }
  if (body.kvk && !body.kvk->empty()) {
    l.text("KvK: " + *body.kvk, 9, 20, false);
    l.step_down(4.5);
  }
  if (body.btw_nr && !body.btw_nr->empty()) {
    l.text("Btw-nummer: " + *body.btw_nr, 9, 20, false);
    l.step_down(4.5);
  }
  if (!body.generated_on.empty()) {
    l.text("Opgesteld op: " + body.generated_on, 8, 20, false);
    l.step_down(4.5);
  }
  l.step_down(3);
  l.text("Werkblad ter onderbouwing van de suppletie-aangifte omzetbelasting.", 8.5, 20, false);
  l.step_down(7);
  l.row({"", "", "Aangegeven", "Correct", "Verschil"}, true);
  l.step_down(1);
  l.rule();
  l.step_down(5);
  for (const auto& r : body.rows) {
    l.row({r.rubriek, r.label, printed(r.aangegeven), printed(r.correct), printed(r.verschil)}, false);
  }
  l.step_down(1);
  l.rule();
  l.step_down(5);
  l.row({"5g", "Totaal", printed(body.total_aangegeven), printed(body.total_correct), printed(body.total_verschil)},
        true);
  l.step_down(4);

  const Decimal v = read_worksheet_amount(body.total_verschil).value_or(0);
  if (v.is_positive()) {
    l.text("Terug te ontvangen van de Belastingdienst: EUR " + format_amount_nl(v), 10, 20, true);
  } else if (v.is_negative()) {
    l.text("Nog te betalen aan de Belastingdienst: EUR " + format_amount_nl(-v), 10, 20, true);
  } else {
    l.text("Geen verschil: suppletie niet nodig.", 10, 20, true);
  }
  l.step_down(7);
  if (!v.is_zero()) {
    // The absolute value is compared, so 1000 and -1000 both get the advice for a separate
    // suppletie.
    for (const auto& line : wrap(v.abs() >= Decimal(1000) ? kAdviceLarge : kAdviceSmall)) {
      if (l.cursor - 5 < kBottom) l.new_page();
      l.text(line, 9, 20, false);
      l.step_down(4.5);
    }
  }
  return formats::render_pdf_pages("Suppletie omzetbelasting", std::move(l.pages).all());
}

}  // namespace morvinta::vat
