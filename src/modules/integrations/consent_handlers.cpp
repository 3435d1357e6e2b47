// The bank consent of a PSD2 aggregator: its start, and the browser's return.
#include "http/guards.hpp"
#include "modules/integrations/context.hpp"
#include "modules/integrations/handlers.hpp"
#include "modules/integrations/psd2.hpp"
#include "modules/integrations/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

Response start_psd2_consent(RequestContext& ctx) {
  const auto body = ctx.body<StartConsentBody>();
  const std::string company = ctx.company();
  return answer([&] {
    const auto& context = integrations_of(ctx);
    const Integration integration = require_integration(context, body.id, company);
    if (integration.provider != "tink" && integration.provider != "yapily") {
      fail(ErrorKind::Config, "provider " + integration.provider + " is geen PSD2-aggregator");
    }
    const Json credentials = load_integration_credentials(context, integration.id);
    const auto redirect_uri = configured_redirect_uri(integration.config);
    if (!redirect_uri) fail(ErrorKind::Config, "redirect_uri ontbreekt in config");
    const std::string market = body.market.value_or("NL");
    // The client settings are read before a consent row exists, so a refused
    // start leaves nothing behind.
    std::optional<TinkClientConfig> tink;
    std::optional<YapilyClientConfig> yapily;
    if (integration.provider == "tink") {
      tink = parse_psd2_client_config(integration.config, credentials);
    } else {
      yapily = parse_yapily_config(integration.config, credentials);
    }
    const auto consent =
        insert_pending_consent(*context.pool, company, integration.id, integration.provider, body.bank_id);
    std::string authorize_url;
    if (tink) {
      authorize_url = build_psd2_authorization_url(*tink, consent.state, *redirect_uri, market);
    } else {
      const auto auth = request_yapily_authorisation(*yapily, body.bank_id, with_state(*redirect_uri, consent.state));
      storage_step([&] {
        auto conn = context.pool->acquire();
        storage::WriteTransaction tx(conn);
        storage::CachedQuery q(conn, "UPDATE psd2_consents SET external_consent_id = ?1 WHERE id = ?2");
        q->bind(1, seal_consent_token(context.master_key, consent.id, auth.request_id));
        q->bind(2, consent.id);
        q->exec();
        tx.commit();
      });
      authorize_url = auth.authorisation_url;
    }
    Json out = Json::object();
    out["consent_id"] = consent.id;
    out["authorize_url"] = authorize_url;
    return Response::json(out);
  });
}

Response psd2_callback(RequestContext& ctx) {
  const auto q = ctx.query<Psd2CallbackQuery>();
  const std::string key = complete_psd2_callback(integrations_of(ctx), CallbackQuery{q.state, q.code, q.error});
  Response r = Response::empty(303);
  r.headers.set("Location", "/integraties.html?psd2=" + url_encode(key));
  return r;
}

}  // namespace morvinta::integrations
