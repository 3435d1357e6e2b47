// The year's depreciation schedule of the register, and its booking: one
// memorial booking per company and year, remembered by a mark beside the
// booking (as the year-end close remembers its own), so a second request
// finds it and a deleted booking frees the year again.
#include <SQLiteCpp/Transaction.h>

#include "books/booking_dates.hpp"
#include "books/journal_service.hpp"
#include "books/posting.hpp"
#include "books/system_journals.hpp"
#include "books/year_marks.hpp"
#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/annual_report/amounts.hpp"
#include "modules/annual_report/depreciation.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/records.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

namespace {

// One register row as the schedule reads it.
struct AssetFigures {
  // The text and number fields are filled from the row, while result is computed for one requested
  // year, so a list of these figures belongs to the year it was built for.
  std::string id;
  std::string description;
  std::optional<std::string> category;
  // Kept as the stored text for the schedule; the parsed date is used only to compute the result.
  std::string purchase_date;
  core::Decimal price;
  core::Decimal residual;
  std::string method;
  std::int64_t years = 0;
  // Empty for a null column; the booking then falls back to the company's account setting, and
  // likewise for the accumulated account below.
  std::optional<std::string> expense_account_id;
  std::optional<std::string> accumulated_account_id;
  DepreciationResult result;
};

// The register in the given order, each asset with its figures for the
// year. A stored date that does not read refuses the whole request.
std::vector<AssetFigures> register_figures(storage::Lease& lease, const std::string& company, std::int32_t year,
                                           std::string_view order) {
  // The order becomes part of the SQL text, since a bound parameter cannot name sort columns; both
  // callers pass literals, and it must stay fixed text. The columns are read below by position, 0
  // for id up to 10 for the accumulated account, so a change to this list has to move those
  // numbers too.
  storage::CachedQuery q(lease,
                         "SELECT id, description, category, purchase_date, purchase_price, depreciation_method, "
                         "depreciation_years, disposed_date, residual_value, expense_account_id, "
                         "accumulated_depreciation_account_id FROM fixed_assets WHERE company_id = ?1 ORDER BY " +
                             std::string(order));
  q->bind(1, company);
  std::vector<AssetFigures> out;
  while (q->executeStep()) {
    // Keeps a null column apart from an empty text: null gives nullopt, an empty text stays a
    // value.
    const auto optional_text = [&](int column) -> std::optional<std::string> {
      if (q->getColumn(column).isNull()) return std::nullopt;
      return q->getColumn(column).getString();
    };
    AssetFigures a;
    a.id = q->getColumn(0).getString();
    a.description = q->getColumn(1).getString();
    a.category = optional_text(2);
    a.purchase_date = q->getColumn(3).getString();
    // A price that does not parse becomes the default Decimal instead of refusing the request,
    // unlike a date; the residual value below is treated the same way.
    a.price = core::Decimal::try_parse(q->getColumn(4).getString()).value_or(core::Decimal());
    a.method = q->getColumn(5).getString();
    a.years = q->getColumn(6).getInt64();
    const auto disposed_text = optional_text(7);
    a.residual = core::Decimal::try_parse(q->getColumn(8).getString()).value_or(core::Decimal());
    a.expense_account_id = optional_text(9);
    a.accumulated_account_id = optional_text(10);
    const core::Date purchase = parse_date_text(a.purchase_date);
    std::optional<core::Date> disposed;
    // Null and an empty text both count as not disposed, so neither reaches the date parser.
    if (disposed_text && !disposed_text->empty()) disposed = parse_date_text(*disposed_text);
    a.result = compute_linear_depreciation(a.price, a.residual, purchase, disposed, a.method, a.years, year);
    out.push_back(std::move(a));
  }
  return out;
}

// The values are matched to the line's fields by position, so their order is part of the contract.
// Amounts leave as decimal text, which keeps them from being rounded as JSON floating-point
// numbers.
DepreciationLine schedule_line(const AssetFigures& a) {
  return DepreciationLine{a.id,
                          a.description,
                          a.category,
                          a.purchase_date,
                          a.price.to_string(),
                          a.residual.to_string(),
                          a.method,
                          a.years,
                          a.result.depreciation_this_year.to_string(),
                          a.result.accumulated_depreciation.to_string(),
                          a.result.book_value_end_of_year.to_string(),
                          a.result.months_in_year,
                          a.result.fully_depreciated};
}

// Year 2024 gives "depreciation:2024". The company is not in the text because marks are read and
// set with the company as a separate argument; changing the prefix would hide the bookings already
// marked.
std::string depreciation_mark(std::int32_t year) { return "depreciation:" + std::to_string(year); }

}  // namespace

// Books nothing: it computes the schedule afresh from the register at each request, with the same
// register_figures that the booking uses, so both rest on the same yearly amounts.
Response calculate_depreciation(RequestContext& ctx) {
  const auto q = ctx.query<CompanyYearQuery>();
  const std::int32_t year = records::required_key(q.year, "year");
  check_year(year);
  const std::string company = reading_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    const auto assets = register_figures(lease, company, year, "purchase_date, description");
    core::Decimal total, accumulated, book_value;
    std::vector<DepreciationLine> schedule;
    // Assets without depreciation in the year are still listed and counted here, whereas the
    // booking leaves them out. With three assets of which one depreciates, asset_count is 3 here
    // and 1 in the booking's reply.
    for (const auto& a : assets) {
      total += a.result.depreciation_this_year;
      accumulated += a.result.accumulated_depreciation;
      book_value += a.result.book_value_end_of_year;
      schedule.push_back(schedule_line(a));
    }
    return reply(Json{{"year", year},
                      {"company_id", company},
                      {"total_depreciation", total.to_string()},
                      {"total_accumulated", accumulated.to_string()},
                      {"total_book_value", book_value.to_string()},
                      {"asset_count", assets.size()},
                      {"schedule", records::to_json(schedule)}});
  });
}

Response post_depreciation(RequestContext& ctx) {
  const auto q = ctx.query<CompanyYearQuery>();
  const std::int32_t year = records::required_key(q.year, "year");
  check_year(year);
  const std::string company = http::query_company(ctx);
  // Asks for the booking right, not for the view or manage key of the other handlers, because the
  // result is a journal transaction.
  http::require_permission(ctx, company, "booking.create");
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The check, the booking and its mark are one write transaction: two
    // requests at once book the year once.
    storage::WriteTransaction tx(lease);
    const std::string mark = depreciation_mark(year);
    // Looked up before the settings and the register are read, so a repeated request gets the id
    // of the existing booking and leaves the ledger as it is, even if the assets have changed
    // since.
    if (const auto booked = periods::marked_booking(lease, company, mark, year)) {
      return reply(Json{{"status", "already_posted"},
                        {"transaction_id", *booked},
                        {"year", year},
                        {"message", "Afschrijvings-boeking voor dit jaar bestaat al."}});
    }
    // The last argument of each lookup is the fallback for a company without that setting. The two
    // accounts are in turn only fallbacks for assets that name none of their own.
    const std::string journal = storage::get_setting(lease, company, "memo_journal", "MEMO");
    const std::string expense = storage::get_setting(lease, company, "depreciation_expense_account", "44400");
    const std::string accumulated =
        storage::get_setting(lease, company, "depreciation_accumulated_account", "00400");
    // Equal purchase dates are ordered by id, not by description, so renaming an asset does not
    // move its booking lines.
    const auto assets = register_figures(lease, company, year, "purchase_date, id");
    core::Transaction booking;
    booking.company_id = company;
    booking.journal_id = journal;
    booking.description = "Afschrijving " + std::to_string(year) + " - vaste activa";
    // Stays 12 unless the lookup below finds a stored period that holds 31 December and belongs to
    // the same fiscal year. If that day falls in a period of fiscal year 2025 while 2024 is
    // booked, 12 is kept.
    booking.period_number = 12;
    booking.fiscal_year = year;
    booking.date = core::checked_date_from_ymd(year, 12, 31);
    // In the stored period of the year that holds 31 December (period 9 of
    // a year from April), as a hand booking of that day is placed.
    if (const auto slot = books::stored_period_holding(lease, company, booking.date);
        slot && slot->fiscal_year == year) {
      booking.period_number = static_cast<std::uint8_t>(slot->period_number);
    }
    core::Decimal total;
    std::size_t booked_assets = 0;
    for (const auto& a : assets) {
      // Zero and negative amounts produce no lines, so fully written-off assets do not fill the
      // booking with empty entries.
      if (!a.result.depreciation_this_year.is_positive()) continue;
      const std::string text = a.description + " (" + a.id + ")";
      const auto amount = a.result.depreciation_this_year;
      // Each asset adds a debit and a credit of the same amount, so the booking balances by
      // construction. Amounts of 200 and 50 make four lines, 250 on each side, with a total of 250
      // and two booked assets.
      journal::add_booking_line(booking, a.expense_account_id.value_or(expense), text, amount,
                                core::DebitCredit::Debit);
      journal::add_booking_line(booking, a.accumulated_account_id.value_or(accumulated), text, amount,
                                core::DebitCredit::Credit);
      total += amount;
      ++booked_assets;
    }
    // No mark is set on this path, so the year stays open and a later request can still book it
    // once the register holds a depreciating asset.
    if (booked_assets == 0) {
      return reply(Json{{"status", "no_depreciation"},
                        {"year", year},
                        {"message", "Geen activa met afschrijving in dit jaar."}});
    }
    // Comes after the lines and the period are settled, since it judges the finished booking, and
    // before the journal and the booking are written.
    journal::refuse_closed_booking_periods(lease, booking);
    // The memo journal of the settings, made with the booking where the
    // company lacks it.
    books::ensure_system_journal(lease, company, journal, books::kMemorialJournal);
    // The journal has to exist by now because the booking refers to it by id. The new
    // transaction's id is needed for the mark, which fixes the order of these two calls.
    const std::int64_t id = books::create_transaction_in(lease, booking);
    periods::set_mark(lease, company, mark, id);
    // Anything thrown before this point skips the commit, so the journal, the booking and the mark
    // are kept together or not at all. The reply is built only afterwards and so never reports an
    // uncommitted booking.
    tx.commit();
    return reply(Json{{"status", "posted"},
                      {"transaction_id", id},
                      {"year", year},
                      {"total_depreciation", total.to_string()},
                      {"asset_count", booked_assets},
                      {"journal_id", journal}});
  });
}

}  // namespace morvinta::annual_report
