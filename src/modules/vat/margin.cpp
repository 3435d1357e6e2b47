/*
 * Works out the VAT contained in second-hand margins, for a single good and for a whole fiscal
 * period. For a period it sums the prices of the goods bought in its days and of those sold in its
 * days, applies one of two VAT formulas to the difference, and inserts or replaces one totals row.
 * A calendar month is first mapped to the fiscal period that begins in it. The functions that
 * touch the database work on the caller's lease and open no transaction, so a caller who wants
 * several periods stored as one must hold the transaction itself.
 */
#include "modules/vat/margin.hpp"

#include "books/booking_dates.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::vat {

namespace {

using core::Decimal;

// The statement must take the company, first day and last day as ?1 to ?3 and give a price text in
// its first column. Prices are added as decimals here because SQLite's own SUM would turn the
// texts into floating point. NULL and unreadable prices are skipped, and no rows give 0.
Decimal sum_prices(storage::Lease& lease, const std::string& sql, std::string_view company, const std::string& first,
                   const std::string& last) {
  storage::CachedQuery q(lease, sql);
  q->bind(1, std::string(company));
  q->bind(2, first);
  q->bind(3, last);
  Decimal total;
  while (q->executeStep()) {
    const auto amount = q->getColumn(0).isNull() ? std::nullopt : Decimal::try_parse(q->getColumn(0).getString());
    if (amount) {
      const auto sum = total.checked_add(*amount);
      if (!sum) throw core::ApiError::validation("error.margin.amount_out_of_range");
      total = *sum;
    }
  }
  return total;
}

}  // namespace

// The margin includes its VAT, so dividing by 1.21 gives the net part and the rest is VAT. Bought
// at 150 and sold at 250, the margin is 100, the net part 82.64 and the VAT 17.36. A sale at a
// loss returns the negative margin itself with a VAT of 0.
std::pair<Decimal, Decimal> compute_margin_and_vat(const Decimal& purchase, const Decimal& sale) {
  const auto margin = sale.checked_sub(purchase);
  if (!margin) throw core::ApiError::validation("error.margin.amount_out_of_range");
  if (!margin->is_positive()) return {*margin, Decimal(0)};
  const auto quotient = margin->checked_div(Decimal::parse("1.21"));
  if (!quotient) throw core::ApiError::validation("error.margin.amount_out_of_range");
  const Decimal net = quotient->round_dp(2, core::RoundingMode::HalfEven);
  return {*margin, (*margin - net).round_dp(2, core::RoundingMode::HalfEven)};
}

core::Date parse_margin_date(std::string_view text) {
  const auto date = core::Date::try_parse_strict(text);
  if (!date) throw core::ApiError::validation("error.margin.invalid_date");
  return *date;
}

Decimal stored_price(const std::optional<std::string>& text) {
  return text ? Decimal::try_parse(*text).value_or(Decimal(0)) : Decimal(0);
}

// The row must come from a select of kMarginGoodColumns. Without a sale price both computed fields
// keep the NULL of that list; with one, a missing or unreadable purchase price counts as 0 and the
// whole sale price becomes margin.
MarginGood margin_good_from_row(SQLite::Statement& row) {
  auto good = http::records::read_row<MarginGood>(http::records::Row(row));
  if (good.sale_price) {
    const auto [margin, vat] = compute_margin_and_vat(stored_price(good.purchase_price), stored_price(good.sale_price));
    good.margin = margin.to_string();
    good.vat_on_margin = vat.to_string();
  }
  return good;
}

namespace {

using MonthVat = std::pair<Decimal, Decimal> (*)(const Decimal& purchases, const Decimal& sales);

// Multiplying first leaves a single division as the last step, and nothing is rounded to cents: a
// margin of 100 gives 2100 / 121 = 17.355..., where compute_margin_and_vat gives 17.36.
std::pair<Decimal, Decimal> exact_margin_and_vat(const Decimal& purchases, const Decimal& sales) {
  const auto margin = sales.checked_sub(purchases);
  if (!margin) throw core::ApiError::validation("error.margin.amount_out_of_range");
  if (!margin->is_positive()) return {*margin, Decimal(0)};
  const auto product = margin->checked_mul(Decimal(21));
  const auto vat = product ? product->checked_div(Decimal(121)) : std::nullopt;
  if (!vat) throw core::ApiError::validation("error.margin.amount_out_of_range");
  return {*margin, *vat};
}

// Purchases count by purchase date whatever the good's status, sales by sale date and only when
// sold, so a good bought in one period and sold in a later one adds to both. Both end days are
// included; the comparison is on text, which sorts by date in year-month-day form. Purchases of
// 500 and sales of 300 store a margin of -200 and a VAT of 0.
void store_margin_period(storage::Lease& lease, std::string_view company_id, const MarginPeriod& period,
                         MonthVat month_vat) {
  const std::string from = period.first.to_string();
  const std::string to = period.last.to_string();
  const Decimal purchases = sum_prices(
      lease, "SELECT purchase_price FROM margin_goods WHERE company_id = ?1 AND purchase_date >= ?2 AND purchase_date <= ?3",
      company_id, from, to);
  const Decimal sales = sum_prices(lease,
                                   "SELECT sale_price FROM margin_goods WHERE company_id = ?1 AND status = 'sold' "
                                   "AND sale_date >= ?2 AND sale_date <= ?3",
                                   company_id, from, to);
  const auto [margin, vat] = month_vat(purchases, sales);
  // Company, fiscal year and period number identify the row, so repeating a recompute replaces the
  // totals instead of adding a second row.
  storage::CachedQuery q(lease,
                         "INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, total_purchases, "
                         "total_sales, margin, vat_on_margin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                         "ON CONFLICT(company_id, fiscal_year, period_number) DO UPDATE SET "
                         "total_purchases = excluded.total_purchases, total_sales = excluded.total_sales, "
                         "margin = excluded.margin, vat_on_margin = excluded.vat_on_margin");
  q->bind(1, std::string(company_id));
  q->bind(2, period.fiscal_year);
  q->bind(3, period.number);
  q->bind(4, purchases.to_string());
  q->bind(5, sales.to_string());
  q->bind(6, margin.to_string());
  q->bind(7, vat.to_string());
  q->exec();
}

MarginPeriod margin_period(const books::PlacedPeriod& p) {
  return MarginPeriod{p.slot.fiscal_year, static_cast<int>(p.slot.period_number), p.first, p.last};
}

}  // namespace

// The periods and their days come from the one keeper that places the
// bookings, so a year not yet made lists the periods making it would give.
std::vector<MarginPeriod> margin_periods_of_year(storage::Lease& lease, std::string_view company_id,
                                                 std::int32_t fiscal_year) {
  std::vector<MarginPeriod> out;
  for (const auto& p : books::PeriodPlacement(lease, company_id).of_year(fiscal_year)) {
    out.push_back(margin_period(p));
  }
  return out;
}

std::optional<MarginPeriod> margin_period_of_month(storage::Lease& lease, std::string_view company_id,
                                                   std::int32_t year, int month) {
  if (month < 1 || month > 12) return std::nullopt;
  const auto first = core::Date::from_ymd(year, static_cast<unsigned>(month), 1);
  if (!first) return std::nullopt;
  books::PeriodPlacement placement(lease, company_id);
  // When several periods begin in the month, the first one returned is taken. Its slot only
  // identifies the period; the loop below finds the same slot in the year's list to get its first
  // and last day.
  const auto slots = placement.beginning_in(*first, first->end_of_month());
  if (slots.empty()) return std::nullopt;
  for (const auto& p : placement.of_year(slots.front().fiscal_year)) {
    if (p.slot == slots.front()) return margin_period(p);
  }
  return std::nullopt;
}

void recompute_margin_period(storage::Lease& lease, std::string_view company_id, const MarginPeriod& period) {
  store_margin_period(lease, company_id, period, compute_margin_and_vat);
}

void recompute_margin_month(storage::Lease& lease, std::string_view company_id, std::int32_t year, int month) {
  if (const auto period = margin_period_of_month(lease, company_id, year, month)) {
    store_margin_period(lease, company_id, *period, compute_margin_and_vat);
  }
}

// This writes the same row as recompute_margin_month, so whichever of the two ran last decides
// whether the stored VAT is rounded.
void recompute_margin_month_exact(storage::Lease& lease, std::string_view company_id, std::int32_t year, int month) {
  if (const auto period = margin_period_of_month(lease, company_id, year, month)) {
    store_margin_period(lease, company_id, *period, exact_margin_and_vat);
  }
}

}  // namespace morvinta::vat
