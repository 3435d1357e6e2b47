// The connection test, the sync on request, the run history and the
// release of payouts whose bank line has arrived.
#include "http/guards.hpp"
#include "http/records/rows.hpp"
#include "modules/integrations/context.hpp"
#include "modules/integrations/handlers.hpp"
#include "modules/integrations/providers/config_fit.hpp"
#include "modules/integrations/records.hpp"
#include "modules/integrations/runner.hpp"
#include "modules/integrations/settlements.hpp"
#include "modules/integrations/store.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::integrations {

namespace {

constexpr std::int64_t kRunsShown = 50;


// One sync run as listed, without its integration and company.
struct IntegrationSyncRunRow {
  std::string id;
  std::string started_at;
  std::optional<std::string> finished_at;
  std::string status;
  std::int64_t events_processed = 0;
  std::optional<std::string> error;
  std::string trigger;

  static constexpr std::string_view record_name = "IntegrationSyncRunRow";
  static constexpr auto record_fields() {
    using R = IntegrationSyncRunRow;
    return std::make_tuple(rec::field("id", &R::id), rec::field("started_at", &R::started_at),
                           rec::field("finished_at", &R::finished_at), rec::field("status", &R::status),
                           rec::field("events_processed", &R::events_processed), rec::field("error", &R::error),
                           rec::field("trigger", &R::trigger));
  }
};

}  // namespace

Response test_integration(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = ctx.company();
  return answer([&] {
    const auto& context = integrations_of(ctx);
    const Integration integration = require_integration(context, q.id, company);
    const IntegrationProvider& provider = context.registry->get(integration.provider);
    const Json credentials = load_integration_credentials(context, integration.id);
    warn_on_unfitting_config(integration);
    provider.test_connection(SyncContext{context, integration.id, company, integration.config, credentials,
                                         integration.last_cursor, integration.sandbox});
    record_integration_audit(context, company, "test", integration.id, std::string("ok"));
    return Response::json(Json{{"status", "ok"}});
  });
}

Response sync_integration_now(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = ctx.company();
  return answer([&] {
    const auto& context = integrations_of(ctx);
    const auto outcome = run_integration_sync(*context.pool, context, *context.registry, q.id, company, "manual");
    Json out = Json::object();
    out["events_processed"] = outcome.events_processed;
    out["events_skipped"] = outcome.events_skipped;
    out["new_cursor"] = outcome.new_cursor ? Json(*outcome.new_cursor) : Json(nullptr);
    out["note"] = outcome.note ? Json(*outcome.note) : Json(nullptr);
    return Response::json(out);
  });
}

Response list_integration_runs(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  return answer([&] {
    const auto& context = integrations_of(ctx);
    (void)require_integration(context, q.id, ctx.company());
    Json items = Json::array();
    storage_step([&] {
      auto conn = context.pool->acquire();
      storage::CachedQuery s(conn,
                             "SELECT id, started_at, finished_at, status, events_processed, error, trigger "
                             "FROM integration_runs WHERE integration_id = ?1 AND company_id = ?2 "
                             "ORDER BY started_at DESC LIMIT ?3");
      s->bind(1, q.id);
      s->bind(2, ctx.company());
      s->bind(3, kRunsShown);
      items = rec::to_json(rec::map_rows<IntegrationSyncRunRow>(*s));
    });
    return Response::json(Json{{"items", std::move(items)}});
  });
}

Response match_payouts(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = ctx.company();
  return answer([&] {
    const auto& context = integrations_of(ctx);
    const Integration integration = require_integration(context, q.id, company);
    warn_on_unfitting_config(integration);
    const auto matched =
        integration.provider == "stripe"
            ? match_stripe_payouts_to_bank_lines(*context.pool, integration.id, company,
                                                 read_stripe_payout_config(integration.config))
            : match_settlements_to_bank_lines(*context.pool, integration.id, company,
                                              read_mollie_settlement_config(integration.config));
    return Response::json(Json{{"matched", matched}});
  });
}

}  // namespace morvinta::integrations
