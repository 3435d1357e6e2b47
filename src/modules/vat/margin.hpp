#pragma once
// The margin scheme for second-hand goods: VAT is due on the margin between
// purchase and sale price only, at the built-in 21 %. Goods are kept per
// company in margin_goods; the month totals of the globalization method in
// margin_period_totals (calendar months).
#include <cstdint>
#include <string_view>
#include <utility>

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

// Recomputes and stores one calendar month of the month totals on `lease`
// (the purchases and sales of that month, VAT once on the month margin).
// Throws the database error; a month outside 1..12 writes nothing.
void recompute_margin_month(storage::Lease& lease, std::string_view company_id, std::int32_t year, int month);
// The same month with its VAT kept unrounded, margin × 21 / 121 (0 for a
// margin of zero or less), as a bulk recompute of the totals stores it.
void recompute_margin_month_exact(storage::Lease& lease, std::string_view company_id, std::int32_t year, int month);

}  // namespace morvinta::vat
