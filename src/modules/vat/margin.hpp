#pragma once
// The margin scheme for second-hand goods: VAT is due on the margin between
// purchase and sale price only, at the built-in 21 %. Goods are kept per
// company in margin_goods; the month totals of the globalization method in
// margin_period_totals, one row per fiscal period.
#include <cstdint>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "modules/vat/row_records.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::vat {

// margin = sale - purchase, unrounded; vat = 0 (text "0") for a margin of
// zero or less, else margin - round2(margin / 1.21), rounded to two places
// half to even. Throws Validation when the arithmetic leaves the decimal's
// range.
std::pair<core::Decimal, core::Decimal> compute_margin_and_vat(const core::Decimal& purchase,
                                                               const core::Decimal& sale);

// Exactly "%Y-%m-%d" naming a real day, else Validation
// "error.margin.invalid_date".
core::Date parse_margin_date(std::string_view text);

// A stored price; a text that does not read counts 0.
core::Decimal stored_price(const std::optional<std::string>& text);

// The good of a margin_goods row (all fourteen columns), with its margin
// and VAT when it has a sale price.
MarginGood margin_good_from_row(SQLite::Statement& row);

// The select list of a good: its fourteen columns, and the two computed
// fields as NULL for the row mapping to fill.
inline constexpr const char* kMarginGoodColumns =
    "id, company_id, description, purchase_date, purchase_price, purchase_relation_id, purchase_transaction_id, "
    "sale_date, sale_price, sale_relation_id, sale_transaction_id, status, category, created_at, "
    "NULL AS margin, NULL AS vat_on_margin";

// A period of the month totals: a fiscal period (number 1 and up) with its
// days, as books::PeriodPlacement keeps them: a stored period's own, or,
// in a year not yet made, those making it would give.
struct MarginPeriod {
  std::int32_t fiscal_year = 0;
  int number = 0;
  core::Date first, last;
};

// Every period of the month totals of a fiscal year, ascending: all its
// stored periods (fifteen in a year of fifteen months), else those making
// the year would give. Throws the database error.
std::vector<MarginPeriod> margin_periods_of_year(storage::Lease& lease, std::string_view company_id,
                                                 std::int32_t fiscal_year);
// The period of the month totals that calendar month `month` of `year`
// lies in: the first period beginning in it; none when no period can hold
// its days.
std::optional<MarginPeriod> margin_period_of_month(storage::Lease& lease, std::string_view company_id,
                                                   std::int32_t year, int month);

// Recomputes and stores one period of the month totals on `lease` (the
// purchases and sales of its days, VAT once on its margin). Throws the
// database error.
void recompute_margin_period(storage::Lease& lease, std::string_view company_id, const MarginPeriod& period);
// The period that calendar month `month` of `year` lies in; nothing when
// it lies in none (or the month is outside 1..12).
void recompute_margin_month(storage::Lease& lease, std::string_view company_id, std::int32_t year, int month);
// The same period with its VAT kept unrounded, margin × 21 / 121 (0 for a
// margin of zero or less), as a bulk recompute of the totals stores it.
void recompute_margin_month_exact(storage::Lease& lease, std::string_view company_id, std::int32_t year, int month);

}  // namespace morvinta::vat
