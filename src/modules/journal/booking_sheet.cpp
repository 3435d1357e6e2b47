/*
 * Builds the PDF sheet of one stored booking and answers the request with it. The handler reads
 * the booking and the company name, then hands both with the local time to the layout function,
 * which returns a list of draw operations for render_pdf to turn into bytes. Amounts stay exact
 * decimals until they are printed, so the totals add up the full amounts and not the cut texts. An
 * overflowing total ends the request with an error instead of a sheet.
 */
#include "modules/journal/booking_sheet.hpp"
#include "modules/journal/handlers.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "http/app_state.hpp"
#include "modules/journal/records.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/encoding.hpp"
#include "formats/pdf_page.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

using formats::DrawOp;
using formats::PdfFont;
using formats::render_pdf;
using formats::write_pdf_rule;
using formats::write_pdf_text;

namespace {

// ---- the sheet ------------------------------------------------------------------

// Two decimals, cut off rather than rounded; a minus sign only below zero.
std::string amount_text(const core::Decimal& value) {
  // Cutting first leaves at most two digits after the point, which the padding below relies on:
  // 12.349 becomes 12.34 and -12.349 becomes -12.34.
  const core::Decimal cut = value.round_dp(2, core::RoundingMode::TowardZero);
  std::string text = cut.to_string();
  const auto point = text.find('.');
  if (point == std::string::npos) {
    text += ".00";
  } else {
    // For 12.5 the point is at 2 and the size is 4, so one digit is present and one zero is added.
    // A third decimal would make this unsigned subtraction wrap around.
    text.append(2 - (text.size() - point - 1), '0');
  }
  // An amount such as -0.004 is cut to zero but may keep its sign, and must not print as -0.00.
  if (cut.is_zero() && text.front() == '-') text.erase(0, 1);
  return text;
}

// At most `max_bytes` bytes, never splitting a UTF-8 character.
std::string cut_bytes(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[cut] is the first byte left out. While it is a continuation byte the cut lies inside a
  // character and moves back: a one-byte letter followed by a two-byte one, cut at 2, steps back
  // to 1 and keeps only the first.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

core::Decimal add_total(const core::Decimal& total, const core::Decimal& amount) {
  const auto sum = total.checked_add(amount);
  if (!sum) throw core::ApiError::export_error("the column total does not fit a decimal");
  return *sum;
}

// Falls back to the id when the company has no row, so the sheet still has a heading.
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
  // Rows start at 223 and step down by 5, so the 39th stands at 33. The totals then land at 21,
  // above the footer at 10; a few more rows would run into it.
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
    // A zero amount leaves both amount columns empty, though the line itself is still listed.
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
  const auto query = ctx.query<NumericIdCompanyQuery>();
  // An empty company id names no company at all: nothing is found in it,
  // rather than the caller's default company being read instead.
  const std::string company_id = query.company_id && query.company_id->empty() ? std::string() : ctx.company();
  // A request without an id looks up number 0; a lookup that finds nothing is answered as not
  // found.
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
  // The id is a number, so the file name needs no escaping inside its quotes.
  response.headers.set("content-disposition", fmt::format("inline; filename=\"boeking-{}.pdf\"", id));
  response.body = pdf;
  return response;
}

}  // namespace morvinta::journal
