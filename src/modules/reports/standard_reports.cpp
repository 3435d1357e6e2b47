// The standard report routes: each reads its query, checks "report.view" in
// the company, and computes its report in one read transaction.
#include "modules/reports/handlers.hpp"

#include <algorithm>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/reports/clock.hpp"
#include "modules/reports/ledger_reports.hpp"
#include "modules/reports/liquidity.hpp"
#include "modules/reports/missing_bookings.hpp"
#include "modules/reports/read_scope.hpp"
#include "modules/reports/records.hpp"
#include "modules/reports/relation_reports.hpp"
#include "modules/reports/report_range.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

constexpr std::string_view kView = "report.view";

// Callers get the company's name only after the permission check on that same company has passed.
// A route that takes its company from here therefore cannot open the books before the check.
std::string viewer_company(RequestContext& ctx) {
  std::string company = query_company(ctx);
  require_permission(ctx, company, kView);
  return company;
}

// Reads the query, then settles its year and days and runs the report in
// one read of the books.
template <class Report>
Response year_route(RequestContext& ctx, RangeReach reach, Report report) {
  // The query is parsed first, then the permission is checked, and the asked dates are read last.
  // All three happen before a lease is taken, so a request refused here never occupies a database
  // connection.
  const auto q = ctx.query<ReportQuery>();
  const std::string company = viewer_company(ctx);
  const auto asked = read_asked_dates(q);
  const ReportClock clock;
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    // Settling needs the lease too, so it happens inside the read. The year and days chosen and
    // the figures computed for them then come from the same state of the books.
    return report(lease, settle_year_report(lease, company, asked, reach, clock));
  }));
}

constexpr auto kWithinYear = RangeReach::WithinYear;

}  // namespace

Response trial_balance_route(RequestContext& ctx) { return year_route(ctx, kWithinYear, trial_balance); }
Response balance_sheet_route(RequestContext& ctx) { return year_route(ctx, kWithinYear, balance_sheet); }
// This is the one route that asks for AcrossYears; every other caller of year_route passes
// kWithinYear.
Response profit_loss_route(RequestContext& ctx) { return year_route(ctx, RangeReach::AcrossYears, profit_loss); }
Response stats_route(RequestContext& ctx) { return year_route(ctx, kWithinYear, stats); }

Response debtors_route(RequestContext& ctx) {
  // open_balances takes no YearReport, so the lambda unpacks one. Only the end of the settled
  // range is handed over, because the balances are those open on that day; the start plays no
  // part.
  return year_route(ctx, kWithinYear, [](storage::Lease& lease, const YearReport& r) {
    return open_balances(lease, r.company, r.year, RelationSide::Debtors, r.end());
  });
}

Response creditors_route(RequestContext& ctx) {
  return year_route(ctx, kWithinYear, [](storage::Lease& lease, const YearReport& r) {
    return open_balances(lease, r.company, r.year, RelationSide::Creditors, r.end());
  });
}

Response annual_accounts_route(RequestContext& ctx) {
  // This clock only stamps generated_at. year_route makes its own clock to settle the year and
  // days.
  const ReportClock clock;
  return year_route(ctx, kWithinYear, [&](storage::Lease& lease, const YearReport& r) {
    // The company's id stands in as its name when the companies table has no row for it.
    std::string name = r.company;
    {
      // The inner braces release the cached statement before the reports below run their own
      // queries on the same lease.
      storage::CachedQuery q(lease, "SELECT name FROM companies WHERE id = ?1");
      q->bind(1, r.company);
      if (q->executeStep()) name = q->getColumn(0).getString();
    }
    Json out{{"type", "annual_accounts"}, {"company_id", r.company}, {"company_name", name}, {"fiscal_year", r.year}};
    // All five parts use the same lease and the same settled range, so their totals can be laid
    // side by side.
    Json trial = trial_balance(lease, r);
    Json sheet = balance_sheet(lease, r);
    Json pl = profit_loss(lease, r);
    // One range for the whole document: every statement as of its end.
    Json debtors = open_balances(lease, r.company, r.year, RelationSide::Debtors, r.end());
    Json creditors = open_balances(lease, r.company, r.year, RelationSide::Creditors, r.end());
    // The time was taken on entry, before the books were read, so it marks the start of the
    // request and not the end of the computation.
    out["generated_at"] = core::format_rfc3339_local(clock.now);
    out["trial_balance"] = std::move(trial);
    out["balance_sheet"] = std::move(sheet);
    out["profit_loss"] = std::move(pl);
    out["debtors"] = std::move(debtors);
    out["creditors"] = std::move(creditors);
    return out;
  });
}

Response aging_route(RequestContext& ctx) {
  const auto q = ctx.query<AgingQuery>();
  const ReportClock clock;
  const std::string company = viewer_company(ctx);
  // The default year and the reference day passed below both come from local time on one clock, so
  // they cannot fall on different sides of midnight.
  const std::int32_t year = q.fiscal_year.value_or(clock.local_year());
  const std::string kind = q.type.value_or("debtors");
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    return ageing(lease, company, year, kind, clock.local_today());
  }));
}

Response comparison_route(RequestContext& ctx) {
  const auto q = ctx.query<ComparisonQuery>();
  const ReportClock clock;
  const std::string company = viewer_company(ctx);
  // Each year has its own default. In 2025 an empty query compares 2024 with 2025, and a query
  // with only year1=2020 compares 2020 with 2025.
  const std::int32_t year1 = q.year1.value_or(clock.local_year() - 1);
  const std::int32_t year2 = q.year2.value_or(clock.local_year());
  return Response::json(in_one_read(*ctx.app().pool,
                                    [&](storage::Lease& lease) { return comparison(lease, company, year1, year2); }));
}

Response monthly_trend_route(RequestContext& ctx) {
  const auto q = ctx.query<FiscalYearKindQuery>();
  const ReportClock clock;
  const std::string company = viewer_company(ctx);
  // The default here is the UTC year, unlike in the ageing and comparison routes. At 00:30 on 1
  // January 2025 in a zone one hour ahead of UTC, this gives 2024 where local_year gives 2025.
  const std::int32_t year = q.fiscal_year.value_or(clock.utc_year());
  const std::string kind = q.kind.value_or("both");
  return Response::json(in_one_read(*ctx.app().pool,
                                    [&](storage::Lease& lease) { return monthly_trend(lease, company, year, kind); }));
}

Response liquidity_trend_route(RequestContext& ctx) {
  const auto q = ctx.query<CompanyFiscalYearQuery>();
  const ReportClock clock;
  const std::string company = viewer_company(ctx);
  const std::int32_t year = q.fiscal_year.value_or(clock.utc_year());
  return Response::json(
      in_one_read(*ctx.app().pool, [&](storage::Lease& lease) { return liquidity_trend(lease, company, year); }));
}

Response missing_bookings_route(RequestContext& ctx) {
  const auto q = ctx.query<CompanyFiscalYearQuery>();
  const ReportClock clock;
  const std::string company = viewer_company(ctx);
  const std::int32_t year = q.fiscal_year.value_or(clock.utc_year());
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    // The day is in UTC to match the default year above, and both come from the same clock.
    return missing_bookings(lease, company, year, clock.utc_today());
  }));
}

Response liquidity_forecast_route(RequestContext& ctx) {
  const auto q = ctx.query<CashForecastQuery>();
  const ReportClock clock;
  const std::string company = viewer_company(ctx);
  // Weeks outside 1 to 52 are pulled to the nearest bound, not refused: 0 becomes 1, 60 becomes
  // 52, and a missing value becomes 12.
  const std::uint32_t weeks = std::clamp<std::uint32_t>(q.weeks.value_or(12), 1, 52);
  const std::int64_t payment_days = q.payment_days.value_or(30);
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    return liquidity_forecast(lease, company, weeks, payment_days, clock.utc_today());
  }));
}

}  // namespace morvinta::reports
