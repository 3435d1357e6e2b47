// The report builder's routes: saved definitions (list, get, create,
// update, delete), running and previewing, and the dashboards. Viewing
// needs "report.view", designing "report.custom", in the report's company.
#include <algorithm>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/reports/clock.hpp"
#include "modules/reports/custom_engine.hpp"
#include "modules/reports/custom_records.hpp"
#include "modules/reports/handlers.hpp"
#include "modules/reports/read_scope.hpp"
#include "modules/reports/saved_reports.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::reports {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::string_view kView = "report.view";
constexpr std::string_view kDesign = "report.custom";
constexpr std::string_view kEntity = "SavedReport";
constexpr std::string_view kLogTarget = "morvinta::reports";

// The request's company, where the route's rule found the caller holding
// `permission`; a company the body names must be that one.
std::string report_company(RequestContext& ctx, const std::optional<std::string>& body_company,
                           std::string_view permission) {
  return change_company(ctx, body_company, permission);
}

void check_definition(const ReportConfig& config) {
  if (auto key = validate_report_config(config)) throw ApiError::validation(*key);
}

void check_chart_type(const std::string& chart) {
  if (chart != "none" && chart != "bar" && chart != "line") throw ApiError::validation("error.report.invalid_chart_type");
}

bool holds(RequestContext& ctx, const std::string& company, std::string_view key) {
  try {
    require_permission(ctx, company, key);
    return true;
  } catch (const ApiError&) {
    return false;
  }
}

// A report the user may see (else NotFound) and change (else
// "error.permission_denied").
void require_changeable(storage::Lease& lease, const std::string& company, const std::string& id,
                        const std::optional<std::string>& user) {
  const auto found = find_saved_report(lease, company, id, user);
  if (!found) throw ApiError::not_found(std::string(kEntity), id);
  if (!saved_report_changeable(*found, user)) throw ApiError::validation("error.permission_denied");
}

// One dashboard item; a definition that does not read or run is the item's
// error, never the request's. Database texts stay in the log.
Json dashboard_item(storage::Lease& lease, const std::string& company, const SavedReport& r, core::Date today) {
  Json item{{"id", r.id},
            {"name", r.name},
            {"description", r.description ? Json(*r.description) : Json(nullptr)},
            {"chart_type", r.chart_type}};
  ReportConfig config;
  try {
    config = http::records::read_json_document<ReportConfig>(r.config_json);
  } catch (const http::records::RequestReadError& e) {
    item["error"] = std::string("config JSON parse: ") + e.what();
    return item;
  }
  try {
    item["result"] = to_json(run_custom_report(lease, company, config, today));
  } catch (const ApiError& e) {
    item["error"] = e.text();
  } catch (const SQLite::Exception& e) {
    core::log::errorf(kLogTarget, "dashboard report {} of {}: {}", r.id, company, e.what());
    item["error"] = "error.storage";
  }
  return item;
}

}  // namespace

Response list_custom_reports(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = report_company(ctx, std::nullopt, kView);
  const auto user = acting_user(ctx);
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    const auto reports = list_saved_reports(lease, company, user, false);
    const std::vector<SavedReportRow> items(reports.begin(), reports.end());
    return Json{{"items", http::records::to_json(items)}};
  }));
}

Response get_custom_report(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = report_company(ctx, std::nullopt, kView);
  const auto user = acting_user(ctx);
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    const auto r = find_saved_report(lease, company, q.id, user);
    if (!r) throw ApiError::not_found(std::string(kEntity), q.id);
    return saved_report_json(*r);
  }));
}

Response create_custom_report(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const auto body = ctx.body<CreatePayload>();
  const std::string company = report_company(ctx, body.company_id, kDesign);
  const std::string name = core::trim_unicode(body.name);
  if (name.empty()) throw ApiError::validation("error.report.name_required");
  check_definition(body.config);
  check_chart_type(body.chart_type);
  // The owner is whoever the creator names, none for a report every
  // colleague may change; naming someone else takes the right to manage users.
  const auto user = acting_user(ctx);
  const std::optional<std::string>& owner = body.owner_user_id;
  if (owner && owner != user && !holds(ctx, company, "admin.users")) {
    throw ApiError::validation("error.permission_denied");
  }
  const std::string id = core::random_uuid_v4();
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO saved_reports (id, company_id, name, description, report_type, config_json, "
                           "visibility, owner_user_id, chart_type, pinned_dashboard) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    q->bind(1, id);
    q->bind(2, company);
    q->bind(3, name);
    storage::bind_optional(*q, 4, body.description);
    q->bind(5, body.report_type);
    q->bind(6, http::records::to_json_text(body.config));
    q->bind(7, body.visibility);
    storage::bind_optional(*q, 8, owner);
    q->bind(9, body.chart_type);
    q->bind(10, body.pinned_dashboard ? 1 : 0);
    q->exec();
    tx.commit();
  });
  return Response::json(Json{{"id", id}, {"status", "created"}});
}

Response update_custom_report(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const auto body = ctx.body<UpdatePayload>();
  const std::string company = report_company(ctx, body.company_id, kDesign);
  const std::string updated_at = core::format_rfc3339_utc(core::now());
  std::optional<std::string> definition;
  if (body.config) {
    check_definition(*body.config);
    definition = http::records::to_json_text(*body.config);
  }
  if (body.chart_type) check_chart_type(*body.chart_type);
  const auto user = acting_user(ctx);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    require_changeable(lease, company, body.id, user);
    // The owner test sits in the statement itself as well, so nothing but
    // the report found above can change.
    storage::CachedQuery q(
        lease,
        "UPDATE saved_reports SET name = COALESCE(?1, name), description = CASE WHEN ?2 = 1 THEN ?3 ELSE description "
        "END, visibility = COALESCE(?4, visibility), config_json = COALESCE(?5, config_json), chart_type = "
        "COALESCE(?6, chart_type), pinned_dashboard = COALESCE(?7, pinned_dashboard), updated_at = ?8 "
        "WHERE company_id = ?9 AND id = ?10 AND (owner_user_id IS NULL OR owner_user_id = ?11)");
    storage::bind_optional(*q, 1, body.name);
    q->bind(2, body.description.given ? 1 : 0);
    storage::bind_optional(*q, 3, body.description.value);
    storage::bind_optional(*q, 4, body.visibility);
    storage::bind_optional(*q, 5, definition);
    if (body.pinned_dashboard) {
      q->bind(7, *body.pinned_dashboard ? 1 : 0);
    } else {
      q->bind(7);
    }
    storage::bind_optional(*q, 6, body.chart_type);
    q->bind(8, updated_at);
    q->bind(9, company);
    q->bind(10, body.id);
    storage::bind_optional(*q, 11, user);
    if (q->exec() == 0) throw ApiError::not_found(std::string(kEntity), body.id);
    tx.commit();
  });
  return Response::json(Json{{"status", "updated"}});
}

Response delete_custom_report(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const auto body = ctx.body<IdPayload>();
  const std::string company = report_company(ctx, body.company_id, kDesign);
  const auto user = acting_user(ctx);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    require_changeable(lease, company, body.id, user);
    storage::CachedQuery q(lease, "DELETE FROM saved_reports WHERE company_id = ?1 AND id = ?2");
    q->bind(1, company);
    q->bind(2, body.id);
    if (q->exec() == 0) throw ApiError::not_found(std::string(kEntity), body.id);
    tx.commit();
  });
  return Response::json(Json{{"status", "deleted"}});
}

Response run_custom_report_route(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const auto body = ctx.body<RunPayload>();
  const std::string company = report_company(ctx, body.company_id, kView);
  const auto user = acting_user(ctx);
  const ReportClock clock;
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    const auto r = find_saved_report(lease, company, body.id, user);
    if (!r) throw ApiError::not_found(std::string(kEntity), body.id);
    ReportConfig config;
    try {
      config = http::records::read_json_document<ReportConfig>(r->config_json);
    } catch (const http::records::RequestReadError& e) {
      throw ApiError::validation(std::string("config JSON: ") + e.what());
    }
    if (body.date_from || body.date_to) {
      DateRange base = config.filter.date_range.value_or(DateRange{"1970-01-01", "2099-12-31"});
      config.filter.date_range = DateRange{body.date_from.value_or(base.from), body.date_to.value_or(base.to)};
    }
    return to_json(run_custom_report(lease, company, config, clock.utc_today()));
  }));
}

Response preview_custom_report(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const auto body = ctx.body<PreviewPayload>();
  const std::string company = report_company(ctx, body.company_id, kDesign);
  check_definition(body.config);
  const ReportClock clock;
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    return to_json(run_custom_report(lease, company, body.config, clock.utc_today()));
  }));
}

Response pinned_dashboard(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = report_company(ctx, std::nullopt, kView);
  const auto user = acting_user(ctx);
  const ReportClock clock;
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    Json items = Json::array();
    for (const auto& r : list_saved_reports(lease, company, user, true)) {
      items.push_back(dashboard_item(lease, company, r, clock.utc_today()));
    }
    return Json{{"items", std::move(items)}};
  }));
}

Response dashboard_data(RequestContext& ctx) {
  const auto q = ctx.query<DashboardDataQuery>();
  const std::string company = report_company(ctx, std::nullopt, kView);
  const std::vector<std::string> ids = core::split_comma_list(q.ids);
  if (ids.empty()) return Response::json(Json{{"items", Json::array()}});
  const auto user = acting_user(ctx);
  const ReportClock clock;
  return Response::json(in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    Json items = Json::array();
    for (const auto& id : ids) {
      if (const auto r = find_saved_report(lease, company, id, user)) {
        items.push_back(dashboard_item(lease, company, *r, clock.utc_today()));
      }
    }
    return Json{{"items", std::move(items)}};
  }));
}

}  // namespace morvinta::reports
