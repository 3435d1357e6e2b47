#include "modules/journal/booking_sheet.hpp"
#include "modules/journal/handlers.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <hpdf.h>

#include "http/app_state.hpp"
#include "modules/journal/records.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/encoding.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

// ---- drawing operations, in millimetres from the bottom-left corner ----------

constexpr double kPointsPerMm = 2.834646;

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

void write_pdf_text(std::vector<DrawOp>& ops, std::string text, double size, double x_mm, double y_mm, PdfFont font) {
  ops.emplace_back(TextOp{std::move(text), size, x_mm, y_mm, font});
}

void write_pdf_rule(std::vector<DrawOp>& ops, double y_mm) { ops.emplace_back(LineOp{20, y_mm, 190, y_mm}); }

struct HaruError {
  HPDF_STATUS error = 0;
  HPDF_STATUS detail = 0;
};

void on_haru_error(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) {
  auto* state = static_cast<HaruError*>(user_data);
  if (state->error == 0) *state = {error, detail};
}

struct DocCloser {
  void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

// One A4 page of the operations, with the standard fonts (not embedded)
// and their text in WinAnsi.
std::string render_pdf(const std::string& title, const std::vector<DrawOp>& ops) {
  HaruError failure;
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocCloser> doc(HPDF_New(on_haru_error, &failure));
  if (!doc) throw core::ApiError::internal("PDF writer could not start");
  HPDF_Doc pdf = doc.get();
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, core::utf8_to_cp1252(title).c_str());
  HPDF_Page page = HPDF_AddPage(pdf);
  HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
  HPDF_Font regular = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
  HPDF_Font bold = HPDF_GetFont(pdf, "Helvetica-Bold", "WinAnsiEncoding");
  for (const auto& op : ops) {
    if (failure.error != 0) break;
    if (const auto* text = std::get_if<TextOp>(&op)) {
      const std::string encoded = core::utf8_to_cp1252(text->text);
      if (encoded.empty()) continue;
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
  if (failure.error == 0) HPDF_SaveToStream(pdf);
  if (failure.error != 0) {
    throw core::ApiError::internal(
        fmt::format("PDF writer failed: error 0x{:04X}, detail {}", failure.error, failure.detail));
  }
  std::string bytes;
  bytes.resize(HPDF_GetStreamSize(pdf));
  HPDF_UINT32 length = static_cast<HPDF_UINT32>(bytes.size());
  HPDF_ResetStream(pdf);
  HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &length);
  bytes.resize(length);
  return bytes;
}

// ---- the sheet ------------------------------------------------------------------

// Two decimals, cut off rather than rounded; a minus sign only below zero.
std::string amount_text(const core::Decimal& value) {
  const core::Decimal cut = value.round_dp(2, core::RoundingMode::TowardZero);
  std::string text = cut.to_string();
  const auto point = text.find('.');
  if (point == std::string::npos) {
    text += ".00";
  } else {
    text.append(2 - (text.size() - point - 1), '0');
  }
  if (cut.is_zero() && text.front() == '-') text.erase(0, 1);
  return text;
}

// At most `max_bytes` bytes, never splitting a UTF-8 character.
std::string cut_bytes(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

core::Decimal add_total(const core::Decimal& total, const core::Decimal& amount) {
  const auto sum = total.checked_add(amount);
  if (!sum) throw core::ApiError::export_error("the column total does not fit a decimal");
  return *sum;
}

std::string company_name(storage::Pool& pool, const std::string& company_id) {
  auto lease = pool.acquire();
  storage::CachedQuery query(lease, "SELECT name FROM companies WHERE id = ?1");
  query->bind(1, company_id);
  if (!query->executeStep()) return company_id;
  return query->getColumn(0).getString();
}

std::vector<DrawOp> booking_sheet_ops(const std::string& company, const core::Transaction& booking,
                                      const std::string& generated_at) {
  constexpr double kColumns[] = {20, 30, 65, 140, 165};
  constexpr std::size_t kMaxRows = 39;
  std::vector<DrawOp> ops;
  write_pdf_text(ops, company, 16, 20, 277, PdfFont::HelveticaBold);
  write_pdf_rule(ops, 267);
  write_pdf_text(ops, fmt::format("Boeking #{}", booking.id), 14, 20, 259, PdfFont::HelveticaBold);
  write_pdf_text(ops, fmt::format("Datum: {}", booking.date.to_string()), 10, 20, 251, PdfFont::Helvetica);
  write_pdf_text(ops, fmt::format("Dagboek: {}", booking.journal_id), 10, 100, 251, PdfFont::Helvetica);
  write_pdf_text(ops, fmt::format("Periode: {} / Boekjaar: {}", booking.period_number, booking.fiscal_year), 10, 20,
                 246, PdfFont::Helvetica);
  write_pdf_text(ops, fmt::format("Omschrijving: {}", booking.description), 10, 20, 241, PdfFont::Helvetica);
  const char* heads[] = {"#", "Rekening", "Omschrijving", "Debet", "Credit"};
  for (std::size_t i = 0; i < 5; ++i) write_pdf_text(ops, heads[i], 9, kColumns[i], 231, PdfFont::HelveticaBold);
  write_pdf_rule(ops, 228);

  double y = 223;
  core::Decimal total_debit, total_credit;
  std::size_t printed = 0;
  for (const auto& line : booking.lines) {
    if (printed == kMaxRows) break;
    const bool debit = line.debit_credit == core::DebitCredit::Debit;
    total_debit = add_total(total_debit, debit ? line.amount : core::Decimal());
    total_credit = add_total(total_credit, debit ? core::Decimal() : line.amount);
    write_pdf_text(ops, std::to_string(line.line_nr), 9, kColumns[0], y, PdfFont::Helvetica);
    write_pdf_text(ops, line.account_id, 9, kColumns[1], y, PdfFont::Helvetica);
    write_pdf_text(ops, cut_bytes(line.description, 40), 9, kColumns[2], y, PdfFont::Helvetica);
    if (!line.amount.is_zero()) {
      write_pdf_text(ops, amount_text(line.amount), 9, kColumns[debit ? 3 : 4], y, PdfFont::Helvetica);
    }
    y -= 5;
    ++printed;
  }
  write_pdf_rule(ops, y - 2);
  write_pdf_text(ops, "Totaal", 9, 65, y - 7, PdfFont::HelveticaBold);
  write_pdf_text(ops, amount_text(total_debit), 9, 140, y - 7, PdfFont::HelveticaBold);
  write_pdf_text(ops, amount_text(total_credit), 9, 165, y - 7, PdfFont::HelveticaBold);
  write_pdf_text(ops, fmt::format("Gegenereerd op {}", generated_at), 7, 20, 10, PdfFont::Helvetica);
  return ops;
}

}  // namespace

Response booking_sheet_pdf(RequestContext& ctx) {
  // The authentication layer has already refused a company the caller may not use.
  const auto query = ctx.query<IdCompanyQuery>();
  const std::string company_id = query.company_id.value_or("default");
  const std::int64_t id = query.id.value_or(0);
  storage::Pool& pool = *ctx.app().pool;
  const auto booking = storage::get_transaction(pool, company_id, id);
  if (!booking) throw core::ApiError::not_found("Transaction", std::to_string(id));
  const std::string company = company_name(pool, company_id);

  const std::string generated_at = core::format_datetime(core::local_datetime(core::now()), "%Y-%m-%d %H:%M");
  const std::string pdf =
      render_pdf(fmt::format("Boeking {}", booking->id), booking_sheet_ops(company, *booking, generated_at));

  Response response;
  response.status = 200;
  response.headers.set("content-type", "application/pdf");
  response.headers.set("content-disposition", fmt::format("inline; filename=\"boeking-{}.pdf\"", id));
  response.body = pdf;
  return response;
}

}  // namespace morvinta::journal
