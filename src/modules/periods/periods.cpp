// The "/api/v1/periods" router: a year's fiscal periods, their generation
// from the company's start month, and the close of one period with its
// follow-up mail.
#include "modules/periods/routes.hpp"
#include "modules/periods/handlers.hpp"

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/analysis/budget_alerts.hpp"
#include "modules/mail/monthly_pl.hpp"
#include "modules/periods/records.hpp"
#include "modules/periods/year_made_reply.hpp"
#include "books/year_making.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::periods {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;

// The outcome of the budget alert in the close's reply; its failure never
// fails the close.
std::string budget_alert_status(storage::Pool& pool, const std::string& company, std::int32_t year,
                                std::uint8_t period) {
  try {
    const auto outcome = analysis::send_budget_alerts(pool, company, year, period, std::nullopt);
    if (outcome.mail_failure) return "failed: " + core::ApiError::storage("email failed: " + *outcome.mail_failure).display();
    if (outcome.recipient) return "sent " + std::to_string(outcome.items.size()) + " to " + *outcome.recipient;
    return "nothing_to_alert (" + std::to_string(outcome.items.size()) + " within budget)";
  } catch (const core::ApiError& e) {
    return "failed: " + e.display();
  }
}

// Periods are the ledger's calendar: generating and closing them is managing the ledger.
constexpr std::string_view kManage = "ledger.manage";

}  // namespace

Response list_periods(RequestContext& ctx) {
  const auto q = ctx.query<PeriodsQuery>();
  const auto periods =
      storage::list_fiscal_periods(*ctx.app().pool, query_company(ctx), q.year.value_or(current_year()));
  return Response::json(records::to_json(periods));
}

Response generate_periods(RequestContext& ctx) {
  const auto q = ctx.query<PeriodsQuery>();
  const std::int32_t year = q.year.value_or(current_year());
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  const unsigned start_month =
      storage::fiscal_year_start_month(storage::get_setting(pool, company, "fiscal_year_start_month", "1"));
  // The periods and the bookings placed in the year before it was made, in
  // one write: the year stands with every booking of its days in place, or
  // not at all.
  const auto made = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    auto year_made = books::make_fiscal_year(lease, company, year, start_month, ctx.user_id);
    tx.commit();
    return year_made;
  });
  const auto& periods = made.generation;
  // "created" only when something was made: a year whose periods all stand
  // already answers "exists".
  Json out;
  out["status"] = periods.created > 0 ? "created" : "exists";
  out["year"] = year;
  add_year_made(made, out);
  return Response::json(out);
}

Response close_period(RequestContext& ctx) {
  const auto q = ctx.query<PeriodsQuery>();
  const std::string company = query_company(ctx);
  const std::int32_t year = q.year.value_or(current_year());
  const std::uint8_t period = q.period.value_or(1);
  auto& pool = *ctx.app().pool;
  storage::close_fiscal_period(pool, company, year, period);

  Json out;
  out["status"] = "closed";
  out["year"] = year;
  out["period"] = period;
  out["email_status"] = nullptr;
  out["budget_alert_status"] = nullptr;
  const bool calendar_month = period >= 1 && period <= 12;
  // Every period of the year is a month of its own: the mail names the one
  // it holds, periods beyond the twelfth of a longer year among them.
  const bool month_of_year = period >= 1 && storage::get_fiscal_period(pool, company, year, period).has_value();
  // Only the exact text "true" switches the mail on.
  if ((calendar_month || month_of_year) &&
      storage::get_setting(pool, company, "email_on_period_close", "false") == "true") {
    const auto mail = mail::send_monthly_pl(pool, company, year, period, std::nullopt);
    out["email_status"] = mail.sent() ? "sent to " + mail.text : "failed: " + mail.text;
  }
  if (calendar_month && storage::get_setting(pool, company, "budget_alert_enabled", "false") == "true") {
    out["budget_alert_status"] = budget_alert_status(pool, company, year, period);
  }
  return Response::json(out);
}

}  // namespace morvinta::periods
