// Budgets against actuals: the variance table of a year and the alert of
// the accounts over their threshold, previewed or mailed.
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/analysis/budget_alerts.hpp"
#include "modules/analysis/handlers.hpp"
#include "modules/analysis/records.hpp"
#include "modules/mail/mail.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::analysis {
using namespace morvinta::http;

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

// Variance is budget minus actual, for the months and the totals alike: a budget of 100 against an
// actual of 120 gives -20. The sign is not turned for the kind of account, so a reader of the
// table has to know whether a negative figure is good news.
Json account_json(const books::VarianceAccount& account) {
  Json months = Json::array();
  Decimal budget_total;
  Decimal actual_total;
  // The budget's length drives the loop and the same index reads actual, so actual must hold at
  // least as many months. Index 0 goes out as month 1.
  for (std::size_t m = 0; m < account.budget.size(); ++m) {
    const Decimal& budget = account.budget[m];
    const Decimal& actual = account.actual[m];
    Json month;
    month["month"] = m + 1;
    month["budget"] = budget.to_string();
    month["actual"] = actual.to_string();
    month["variance"] = (budget - actual).to_string();
    months.push_back(std::move(month));
    budget_total += budget;
    actual_total += actual;
  }
  Json out;
  out["account_id"] = account.account_id;
  out["description"] = account.description;
  out["months"] = std::move(months);
  out["budget_total"] = budget_total.to_string();
  out["actual_total"] = actual_total.to_string();
  out["variance_total"] = (budget_total - actual_total).to_string();
  return out;
}

}  // namespace

Response budget_variance(RequestContext& ctx) {
  const auto query = ctx.query<VarianceQuery>();
  const std::string company = query_company(ctx);
  // The lease lives inside the lambda, so the connection is given up before the JSON is built.
  const auto table = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    return books::budget_variance(lease, company, query.year, query.account_id);
  });
  Json items = Json::array();
  for (const auto& account : table) items.push_back(account_json(account));
  Json out;
  out["year"] = query.year;
  out["items"] = std::move(items);
  return Response::json(out);
}

Response send_alerts(RequestContext& ctx) {
  const auto body = ctx.body<AlertParams>();
  const std::string company = write_company(ctx, body.company_id, std::nullopt);
  // Without through_month the current UTC month is taken, whatever year the body names: a request
  // made in March gets 3.
  const unsigned through_month =
      body.through_month ? *body.through_month : core::utc_date(core::now()).month();
  auto& pool = *ctx.app().pool;
  Json out;
  // The preview returns before the permission check and the mail call, so it needs no recipient.
  if (body.dry_run) {
    const auto items = over_budget_items(pool, company, body.year, through_month, alert_threshold(pool, company));
    out["status"] = "preview";
    out["count"] = items.size();
    out["items"] = rec::to_json(items);
    return Response::json(out);
  }
  // A recipient of the caller's choosing takes the figures out of the books.
  if (body.to && !body.to->empty()) require_permission(ctx, company, "report.export");
  const auto outcome = send_budget_alerts(pool, company, body.year, through_month, body.to);
  // Checked before the status is chosen, so a failed mail ends in an error and is not reported as
  // "sent".
  if (outcome.mail_failure) throw http::email_send_failed(*outcome.mail_failure);
  // An outcome without a recipient means that no mail went out; "to" is then null rather than left
  // out.
  out["status"] = outcome.recipient ? "sent" : "nothing_to_alert";
  out["count"] = outcome.items.size();
  out["to"] = outcome.recipient ? Json(*outcome.recipient) : Json(nullptr);
  out["items"] = rec::to_json(outcome.items);
  return Response::json(out);
}

}  // namespace morvinta::analysis
