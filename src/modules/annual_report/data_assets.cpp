/*
 * Reads a company's fixed assets and turns them into two JSON results. The schedule computes each
 * asset's depreciation for the fiscal year and the year before, then sums the movements per
 * category, with costs positive and depreciation negative so that the closing figures are plain
 * sums. The KIA overview adds up the year's qualifying purchases, passes the total to compute_kia
 * and lists recent purchases disposed of in the year. The two treat bad dates differently: the
 * schedule passes over an unreadable date, the overview throws.
 */
#include "modules/annual_report/data_assets.hpp"

#include <algorithm>
#include <map>

#include "core/api_error.hpp"
#include "modules/annual_report/report_data.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::annual_report {

namespace {

using core::Date;
using core::Decimal;

// Gives no date for null, non-text or empty columns as well as for text that doesn't parse, so
// callers can't tell these cases apart.
std::optional<Date> date_of(const SQLite::Column& c) {
  if (!c.isText()) return std::nullopt;
  const std::string text = c.getString();
  if (text.empty()) return std::nullopt;
  return Date::try_parse(text);
}

// opening_depreciation and depreciation_this_year are kept at or below zero,
// disposals_depreciation at or above it; the closing sums rely on these signs.
struct CategoryTotals {
  Decimal opening_cost, opening_depreciation, additions, disposals, depreciation_this_year, closing_cost,
      disposals_depreciation;
  std::int64_t years_sum = 0, asset_count = 0;
};

// Whole-number percentage from the average life, with both divisions truncating: lives of 3 and 4
// years average 3 and give "33", a life of 5 gives "20". The lower bound on the average also
// prevents a division by zero.
std::string depreciation_pct(const CategoryTotals& t) {
  if (t.asset_count < 1) return "0";
  const std::int64_t average = t.years_sum / t.asset_count;
  if (average < 1 || average > 100) return "0";
  return std::to_string(100 / average);
}

Json optional_text(const SQLite::Column& c) { return c.isNull() ? Json(nullptr) : Json(c.getString()); }

}  // namespace

Json build_fixed_asset_schedule(storage::Lease& lease, const std::string& company, std::int32_t fiscal_year) {
  storage::CachedQuery q(lease,
                         "SELECT id, description, category, purchase_date, purchase_price, depreciation_method, "
                         "depreciation_years, disposed_date, residual_value FROM fixed_assets WHERE company_id = ?1 "
                         "ORDER BY category, purchase_date, description");
  q->bind(1, company);
  // Sorted by name, which sets the order of the category list whatever order the query returns.
  std::map<std::string, CategoryTotals> categories;
  Json assets = Json::array();
  while (q->executeStep()) {
    const auto purchase = date_of(q->getColumn(3));
    // Without a purchase date nothing can be depreciated, so the row appears in neither the totals
    // nor the asset list.
    if (!purchase) continue;
    const auto disposed = date_of(q->getColumn(7));
    // Assets without a category are summed under "Overig", together with any stored under that
    // name, while their own entry in the asset list keeps a null category.
    const std::string category = q->getColumn(2).isNull() ? "Overig" : q->getColumn(2).getString();
    const Decimal price = decimal_or_zero(q->getColumn(4).getString());
    const Decimal residual = decimal_or_zero(q->getColumn(8).getString());
    const std::string method = q->getColumn(5).getString();
    const std::int64_t years = q->getColumn(6).getInt64();
    // The previous year's accumulated amount is this year's opening depreciation; it is zero for
    // an asset bought in the fiscal year.
    const auto previous =
        compute_linear_depreciation(price, residual, *purchase, disposed, method, years, fiscal_year - 1);
    const auto current = compute_linear_depreciation(price, residual, *purchase, disposed, method, years, fiscal_year);

    auto& t = categories[category];
    const bool disposed_this_year = disposed && disposed->year() == fiscal_year;
    bool held = false;
    // An asset enters either as an addition or in the opening cost, never both. One disposed of in
    // an earlier year enters neither, but one disposed of during this year still counts in the
    // opening.
    if (purchase->year() == fiscal_year) {
      t.additions += price;
      held = true;
    } else if (purchase->year() < fiscal_year && (!disposed || disposed->year() >= fiscal_year)) {
      t.opening_cost += price;
      t.opening_depreciation -= previous.accumulated_depreciation;
      held = true;
    }
    if (disposed_this_year) {
      t.disposals += price;
      // What was written off on a disposed asset leaves the books with it.
      t.disposals_depreciation += current.accumulated_depreciation;
    }
    t.depreciation_this_year -= current.depreciation_this_year;
    // An asset disposed of this year has its cost in disposals and so must stay out of the closing
    // cost.
    if (held && !disposed_this_year) t.closing_cost += price;
    t.years_sum += years;
    t.asset_count += 1;

    assets.push_back(Json{{"asset_id", q->getColumn(0).getString()},
                          {"description", q->getColumn(1).getString()},
                          {"category", optional_text(q->getColumn(2))},
                          {"purchase_date", q->getColumn(3).getString()},
                          {"purchase_price", amount_text(price)},
                          {"residual_value", amount_text(residual)},
                          {"depreciation_method", method},
                          {"depreciation_years", years},
                          {"disposed_date", optional_text(q->getColumn(7))},
                          {"depreciation_this_year", amount_text(current.depreciation_this_year)},
                          {"accumulated_depreciation", amount_text(current.accumulated_depreciation)},
                          {"book_value_end_of_year", amount_text(current.book_value_end_of_year)},
                          {"fully_depreciated", current.fully_depreciated}});
  }
  Json list = Json::array();
  for (const auto& [name, t] : categories) {
    // Example: 1000 over 5 years, bought in January 2024, has an opening of -400 in 2026. Disposed
    // of in June, it adds -100 for six months and +500 on disposal, closing at 0. Kept, it adds
    // -200 and closes at -600, a book value of 400.
    const Decimal closing_depreciation = t.opening_depreciation + t.depreciation_this_year + t.disposals_depreciation;
    list.push_back(Json{{"name", name},
                        {"opening_cost", amount_text(t.opening_cost)},
                        {"opening_depreciation", amount_text(t.opening_depreciation)},
                        {"opening_book_value", amount_text(t.opening_cost + t.opening_depreciation)},
                        {"additions", amount_text(t.additions)},
                        {"disposals", amount_text(t.disposals)},
                        {"depreciation_this_year", amount_text(t.depreciation_this_year)},
                        {"closing_cost", amount_text(t.closing_cost)},
                        {"closing_depreciation", amount_text(closing_depreciation)},
                        {"closing_book_value", amount_text(t.closing_cost + closing_depreciation)},
                        {"depreciation_pct", depreciation_pct(t)},
                        {"disposals_depreciation", amount_text(t.disposals_depreciation)}});
  }
  return Json{{"categories", std::move(list)}, {"assets", std::move(assets)}};
}

// An empty result means the year has no rates; a total outside the deductible range still gives an
// object, with amount 0 and a description.
std::optional<Json> compute_kia(std::int32_t year, const Decimal& total) {
  // The rate tables by year; a year without one gives no deduction.
  if (year != 2026) return std::nullopt;
  const auto round_whole = [](const Decimal& d) { return d.round_dp(0); };
  Decimal amount;
  std::string description;
  // Upper bounds are inclusive and tested in rising order, so each branch relies on the ones
  // before it having failed. The comparison uses the unrounded total.
  if (total <= Decimal(2900)) {
    description = "geen aftrek (investering t/m €2.900)";
  } else if (total <= Decimal(71683)) {
    // A total of 10000 gives 2800.
    amount = round_whole(total * Decimal::parse("0.28"));
    description = "28% van het investeringsbedrag";
  } else if (total <= Decimal(132746)) {
    amount = Decimal(20072);
    description = "vast bedrag €20.072";
  } else if (total <= Decimal(398236)) {
    // Only the part above 132746 reduces the fixed amount: for 200000 that is 67254 * 0.0756,
    // rounded to 5084, leaving 14988.
    amount = Decimal(20072) - round_whole((total - Decimal(132746)) * Decimal::parse("0.0756"));
    if (amount.is_negative()) amount = Decimal();
    description = "€20.072 minus 7,56% van het deel boven €132.746";
  } else {
    description = "geen aftrek (investering boven €398.236)";
  }
  return Json{{"rates_year", 2026},
              {"total_investment", total.to_string()},
              {"kia_amount", amount.round_dp(0).to_string()},
              {"rate_description", description},
              {"source", "Belastingdienst — Kleinschaligheidsinvesteringsaftrek 2026 (overgenomen 2026-05-22)"}};
}

Json build_kia_overview(storage::Lease& lease, const std::string& company, std::int32_t year) {
  storage::CachedQuery q(lease,
                         "SELECT id, description, purchase_date, purchase_price, disposed_date FROM fixed_assets "
                         "WHERE company_id = ?1 ORDER BY purchase_date, description");
  q->bind(1, company);
  Decimal total;
  Json qualifying = Json::array(), candidates = Json::array();
  while (q->executeStep()) {
    const std::string purchase_text = q->getColumn(2).getString();
    const auto purchase = Date::try_parse(purchase_text);
    // One unreadable purchase date fails the whole overview, even when the asset would count for
    // nothing in the asked year.
    if (!purchase) throw core::ApiError::validation("Invalid date: " + purchase_text);
    const Decimal price = decimal_or_zero(q->getColumn(3).getString());
    std::optional<Date> disposed;
    // A null or empty disposal date means the asset is still held; only non-empty text that
    // doesn't parse is an error.
    if (q->getColumn(4).isText() && !q->getColumn(4).getString().empty()) {
      const std::string text = q->getColumn(4).getString();
      disposed = Date::try_parse(text);
      if (!disposed) throw core::ApiError::validation("Invalid date: " + text);
    }
    Json asset{{"id", q->getColumn(0).getString()},
               {"description", q->getColumn(1).getString()},
               {"purchase_date", purchase_text},
               {"purchase_price", price.to_string()}};
    // The limit is strict, so exactly 450 doesn't qualify. The value is repeated in
    // min_investment_per_asset below and both must change together.
    if (purchase->year() == year && price > Decimal(450)) {
      total += price;
      qualifying.push_back(asset);
    }
    // Compares calendar years, not full dates: for a disposal in 2026 a purchase in 2022 is a
    // candidate and one in 2021 isn't. The price plays no part.
    if (disposed && disposed->year() == year && disposed->year() - purchase->year() < 5) {
      // Added after the copy into qualifying, so an asset bought and disposed of in the same year
      // shows its disposal date only among the candidates.
      asset["disposed_date"] = disposed->to_string();
      candidates.push_back(std::move(asset));
    }
  }
  auto kia = compute_kia(year, total);
  const bool available = kia.has_value();
  // Taken before qualifying is moved into the result, after which its size can't be relied on.
  const auto count = qualifying.size();
  return Json{{"year", year},
              {"company_id", company},
              {"total_investment", total.to_string()},
              {"qualifying_count", count},
              {"qualifying_assets", std::move(qualifying)},
              {"kia", available ? std::move(*kia) : Json(nullptr)},
              {"kia_available", available},
              {"disposal_candidates", std::move(candidates)},
              {"min_investment_per_asset", 450}};
}

}  // namespace morvinta::annual_report
