// Listing, creating, reading, changing and deleting integrations, and the
// provider list and catalogue.
#include <set>

#include "core/random_id.hpp"
#include "http/guards.hpp"
#include "modules/integrations/catalog.hpp"
#include "modules/integrations/context.hpp"
#include "modules/integrations/handlers.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/config_fit.hpp"
#include "modules/integrations/records.hpp"
#include "modules/integrations/store.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

namespace {


void bind_optional(SQLite::Statement& q, int index, const std::optional<std::string>& value) {
  if (value) q.bind(index, *value); else q.bind(index);
}

void bind_blob(SQLite::Statement& q, int index, const std::vector<std::uint8_t>& blob) {
  q.bind(index, blob.data(), static_cast<int>(blob.size()));
}

// Compact JSON text; Config "<what>: ..." when the value cannot be written.
std::string compact_json(const Json& value, const char* what) {
  try {
    return value.dump();
  } catch (const std::exception& e) {
    fail(ErrorKind::Config, std::string(what) + ": " + e.what());
  }
}

}  // namespace

const IntegrationsContext& integrations_of(const http::RequestContext& ctx) {
  if (!ctx.app().integrations) throw core::ApiError::internal("integrations are not set up");
  return *ctx.app().integrations;
}

void record_integration_audit(const IntegrationsContext& context, const std::string& company_id,
                              const std::string& verb, const std::string& integration_id,
                              const std::optional<std::string>& details) {
  storage::record_audit_event(*context.pool, company_id, "integration." + verb, "integration", integration_id, details);
}

Response list_integrations(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  return answer([&] {
    const auto& context = integrations_of(ctx);
    Json items = Json::array();
    auto conn = storage_step([&] { return context.pool->acquire(); });
    storage_step([&] {
      storage::CachedQuery s(conn, std::string("SELECT ") + kIntegrationColumns +
                                       " FROM integrations WHERE company_id = ?1 ORDER BY provider, name");
      s->bind(1, ctx.company());
      while (s->executeStep()) items.push_back(integration_to_json(map_integration_row(*s)));
    });
    return Response::json(Json{{"items", std::move(items)}});
  });
}

Response create_integration(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const auto body = ctx.body<CreatePayload>();
  const std::string company = ctx.company();
  return answer([&] {
    const auto& context = integrations_of(ctx);
    const auto entry = find_catalog_entry(body.provider);
    if (!entry) fail(ErrorKind::UnknownProvider, body.provider);
    if (entry->status == CatalogStatus::ComingSoon) {
      fail(ErrorKind::Config, "provider not yet available (status=coming_soon)");
    }
    const IntegrationProvider& provider = context.registry->get(body.provider);
    if (body.sync_interval_minutes < 5) fail(ErrorKind::Config, "sync_interval_minutes < 5");
    check_mock_base_url(body.config);
    provider.check_config(body.config);
    const std::string id = core::random_uuid_v4();
    const std::string now = now_text();
    const auto blob = encrypt_credentials(context.master_key, id, compact_json(body.credentials, "credentials JSON"));
    const std::string config_text = compact_json(body.config, "config JSON");
    storage_step([&] {
      auto conn = context.pool->acquire();
      storage::WriteTransaction tx(conn);
      storage::CachedQuery s(conn,
                             "INSERT INTO integrations (id, company_id, provider, name, enabled, sandbox, "
                             "credentials_encrypted, config_json, sync_journal_id, sync_interval_minutes, created_at, "
                             "updated_at) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8, ?9, ?10, ?10)");
      s->bind(1, id);
      s->bind(2, company);
      s->bind(3, body.provider);
      s->bind(4, body.name);
      s->bind(5, body.sandbox ? 1 : 0);
      bind_blob(*s, 6, blob);
      s->bind(7, config_text);
      bind_optional(*s, 8, body.sync_journal_id);
      s->bind(9, body.sync_interval_minutes);
      s->bind(10, now);
      s->exec();
      tx.commit();
    });
    const auto stored = get_integration_by_id(context, id);
    if (!stored) fail(ErrorKind::Storage, "created row vanished");
    record_integration_audit(context, company, "create", id, "provider=" + stored->provider + ", name=" + stored->name);
    warn_on_unfitting_config(*stored);
    return Response::json(integration_to_json(*stored));
  });
}

Response get_integration(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  return answer([&] {
    return Response::json(integration_to_json(require_integration(integrations_of(ctx), q.id, ctx.company())));
  });
}

Response update_integration(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = ctx.company();
  const auto body = ctx.body<IntegrationUpdate>();
  return answer([&] {
    const auto& context = integrations_of(ctx);
    const Integration stored = require_integration(context, q.id, company);
    const Json config = body.config.value_or(stored.config);
    if (body.config) {
      check_mock_base_url(config);
      if (const auto* provider = context.registry->find(stored.provider)) provider->check_config(config);
    }
    std::optional<std::string> journal = stored.sync_journal_id;
    if (body.sync_journal_id.given) journal = body.sync_journal_id.value;
    const std::string config_text = compact_json(config, "config JSON");
    std::optional<std::vector<std::uint8_t>> blob;
    if (body.credentials) blob = encrypt_credentials(context.master_key, stored.id, compact_json(*body.credentials, "credentials JSON"));
    storage_step([&] {
      auto conn = context.pool->acquire();
      storage::WriteTransaction tx(conn);
      storage::CachedQuery s(conn,
                             "UPDATE integrations SET name = ?1, enabled = ?2, sandbox = ?3, config_json = ?4, "
                             "sync_journal_id = ?5, sync_interval_minutes = ?6, updated_at = ?7, "
                             "credentials_encrypted = COALESCE(?8, credentials_encrypted) "
                             "WHERE id = ?9 AND company_id = ?10");
      s->bind(1, body.name.value_or(stored.name));
      s->bind(2, body.enabled.value_or(stored.enabled) ? 1 : 0);
      s->bind(3, body.sandbox.value_or(stored.sandbox) ? 1 : 0);
      s->bind(4, config_text);
      bind_optional(*s, 5, journal);
      s->bind(6, body.sync_interval_minutes.value_or(stored.sync_interval_minutes));
      s->bind(7, now_text());
      if (blob) bind_blob(*s, 8, *blob); else s->bind(8);
      s->bind(9, stored.id);
      s->bind(10, company);
      s->exec();
      tx.commit();
    });
    const auto updated = get_integration_by_id(context, stored.id);
    if (!updated) fail(ErrorKind::NotFound, q.id);
    record_integration_audit(context, company, "update", stored.id, std::nullopt);
    warn_on_unfitting_config(*updated);
    return Response::json(integration_to_json(*updated));
  });
}

Response delete_integration(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = ctx.company();
  return answer([&] {
    const auto& context = integrations_of(ctx);
    const bool deleted = storage_step([&] {
      auto conn = context.pool->acquire();
      storage::WriteTransaction tx(conn);
      storage::CachedQuery s(conn, "DELETE FROM integrations WHERE id = ?1 AND company_id = ?2");
      s->bind(1, q.id);
      s->bind(2, company);
      auto result = s->exec() == 1;
      tx.commit();
      return result;
    });
    if (!deleted) fail(ErrorKind::NotFound, q.id);
    record_integration_audit(context, company, "delete", q.id, std::nullopt);
    return Response::json(Json{{"deleted", true}});
  });
}

Response list_providers(RequestContext& ctx) {
  const auto& registry = *integrations_of(ctx).registry;
  Json providers = Json::array();
  for (const auto& kind : registry.sorted_kinds()) {
    const auto* provider = registry.find(kind);
    providers.push_back(Json{{"kind", kind},
                             {"label_key", provider ? provider->label_key() : "integrations.provider." + kind}});
  }
  return Response::json(Json{{"providers", std::move(providers)}});
}

Response integration_catalog(RequestContext& ctx) {
  const auto kinds = integrations_of(ctx).registry->sorted_kinds();
  const std::set<std::string> registered(kinds.begin(), kinds.end());
  return Response::json(Json{{"items", catalog_with_registry_flag(build_integration_catalog(), registered)}});
}

}  // namespace morvinta::integrations
