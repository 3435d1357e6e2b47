// The margin report of a calendar year or quarter (per article: each good's
// VAT on its own margin) and the month totals of the globalization method
// (VAT once on a period's margin), recomputed for every period of the
// fiscal year on request.
#include "modules/vat/handlers.hpp"

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/vat/margin.hpp"
#include "modules/vat/records.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::vat {

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

// The callers pass existing months and days, so a refusal here comes from a year the date type
// cannot hold.
core::Date report_day(std::int32_t year, unsigned month, unsigned day) {
  const auto date = core::Date::from_ymd(year, month, day);
  if (!date) throw core::ApiError::validation(fmt::format("error.invalid_date|year={}&month={}&day={}", year, month, day));
  return *date;
}

}  // namespace

Response get_margin_report(RequestContext& ctx) {
  const auto q = ctx.query<MarginReportQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  if (q.quarter && (*q.quarter < 1 || *q.quarter > 4)) {
    throw core::ApiError::validation(fmt::format("error.invalid_quarter|quarter={}", *q.quarter));
  }
  // The method is only passed on in the reply. The figures below are worked out per article
  // whatever it says.
  const std::string method = storage::get_setting(pool, company, "margin_scheme_method", "per_article");
  // Quarter 2 gives months 3 × 2 - 2 = 4 to 3 × 2 = 6, so 1 April to 30 June; without a quarter it
  // is January to December. The requested fiscal_year is used as a calendar year here.
  const unsigned first_month = q.quarter ? 3u * *q.quarter - 2u : 1u;
  const unsigned last_month = q.quarter ? 3u * *q.quarter : 12u;
  const core::Date from = report_day(q.fiscal_year, first_month, 1);
  const core::Date to = report_day(q.fiscal_year, last_month, core::days_in_month(q.fiscal_year, last_month));

  Decimal purchases, sales, margin, vat;
  std::int64_t in_stock = 0;
  auto items = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    std::vector<MarginGood> goods;
    {
      storage::CachedQuery stmt(lease, std::string("SELECT ") + kMarginGoodColumns +
                                           " FROM margin_goods WHERE company_id = ?1 AND status = 'sold' "
                                           "AND sale_date >= ?2 AND sale_date <= ?3 ORDER BY sale_date");
      stmt->bind(1, company);
      stmt->bind(2, from.to_string());
      stmt->bind(3, to.to_string());
      while (stmt->executeStep()) goods.push_back(margin_good_from_row(*stmt));
    }
    // The stock count has no date condition: it is what is in stock at the time of the request,
    // also in a report on an earlier quarter.
    storage::CachedQuery count(lease, "SELECT COUNT(*) FROM margin_goods WHERE company_id = ?1 AND status = 'in_stock'");
    count->bind(1, company);
    if (count->executeStep()) in_stock = count->getColumn(0).getInt64();
    return goods;
  });
  // The margins are worked out again because margin_good_from_row leaves a good without a sale
  // price blank. The VAT total adds amounts already rounded per good: two margins of 100 give
  // 17.36 + 17.36 = 34.72, while VAT once on 200 would be 34.71. A loss lowers the total margin
  // but not the VAT, so margins of 121 and -121 total 0 with a VAT of 21.
  for (auto& good : items) {
    // A sold good without a sale price counts as sold for nothing.
    const Decimal purchase = stored_price(good.purchase_price);
    const Decimal sale = stored_price(good.sale_price);
    const auto [good_margin, good_vat] = compute_margin_and_vat(purchase, sale);
    good.margin = good_margin.to_string();
    good.vat_on_margin = good_vat.to_string();
    purchases += purchase;
    sales += sale;
    margin += good_margin;
    vat += good_vat;
  }

  Json out;
  out["period"] = q.quarter ? fmt::format("Q{} {}", *q.quarter, q.fiscal_year) : std::to_string(q.fiscal_year);
  out["method"] = method;
  out["total_purchases"] = purchases.to_string();
  out["total_sales"] = sales.to_string();
  out["total_margin"] = margin.to_string();
  out["total_vat"] = vat.to_string();
  out["goods_in_stock"] = in_stock;
  out["goods_sold"] = items.size();
  out["items"] = rec::to_json(items);
  return Response::json(out);
}

Response get_margin_period_totals(RequestContext& ctx) {
  const auto q = ctx.query<CompanyFiscalYearQuery>();
  const std::int32_t fiscal_year = rec::required_key(q.fiscal_year, "fiscal_year");
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  // Every period of the year is one write: a reader sees the year before or
  // after. A refusal (a company that does not exist) leaves the stored rows.
  std::string numbers = "[]";
  // An ApiError in the recompute is logged and the request goes on. The list of numbers is then
  // still "[]", so the reply is an empty list and not the older stored rows. Other exceptions are
  // not caught here.
  try {
    storage::with_storage_errors([&] {
      auto lease = pool.acquire();
      storage::WriteTransaction tx(lease);
      Json listed = Json::array();
      for (const auto& period : margin_periods_of_year(lease, company, fiscal_year)) {
        // The period totals are rebuilt from the goods on each request, so this read also writes.
        // VAT is rounded here once per period, on the margin of all its goods together.
        recompute_margin_period(lease, company, period);
        listed.push_back(period.number);
      }
      tx.commit();
      // Set only after the commit, so a commit that throws also leaves the list empty.
      numbers = listed.dump();
    });
  } catch (const core::ApiError& e) {
    core::log::warn("vat", std::string("margin month totals not recomputed: ") + e.what());
  }
  const auto rows = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    // The period numbers go in as one bound JSON text such as [1,2,3], which json_each unfolds
    // into rows, so the statement text stays the same however many periods the year has. Stored
    // rows whose number is not among the year's present periods are left out of the reply.
    storage::CachedQuery stmt(lease,
                              "SELECT fiscal_year, period_number, total_purchases, total_sales, margin, vat_on_margin "
                              "FROM margin_period_totals WHERE company_id = ?1 AND fiscal_year = ?2 "
                              "AND period_number IN (SELECT value FROM json_each(?3)) ORDER BY period_number");
    stmt->bind(1, company);
    stmt->bind(2, fiscal_year);
    stmt->bind(3, numbers);
    return rec::map_rows<PeriodTotalRow>(*stmt);
  });
  return Response::json(rec::to_json(rows));
}

}  // namespace morvinta::vat
