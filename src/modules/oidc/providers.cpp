// Provider administration: list, save (issuer check, kept secret,
// discovery as proof) and delete.
#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/url.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/integrations/registry.hpp"
#include "modules/oidc/discovery.hpp"
#include "modules/oidc/handlers.hpp"
#include "modules/oidc/issuer.hpp"
#include "modules/oidc/provider_store.hpp"
#include "modules/oidc/records.hpp"
#include "modules/oidc/sign_in.hpp"

namespace morvinta::oidc {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// build_oauth_router names the same permission on the save and delete routes; change them
// together.
constexpr std::string_view kPermission = "admin.settings";
constexpr std::string_view kKeepSecret = "__KEEP__";
// Discovery at save time only proves the provider answers; the address it
// is given is parsed, never visited.
constexpr const char* kPlaceholderRedirect = "http://localhost/callback";

}  // namespace

// Prefers the key the integrations already hold and otherwise has it set up from the database. The
// sign-on handlers call this too, so secrets are opened with the key they were sealed under. A
// failure becomes an internal API error.
storage::MasterKey sealing_key(const AppState& app) {
  if (app.integrations) return app.integrations->master_key;
  try {
    return storage::init_integrations_master_key(*app.pool);
  } catch (const std::exception& e) {
    throw ApiError::internal(std::string("master key unavailable: ") + e.what());
  }
}

// The route is public and no permission is checked here, so a field added to OauthProviderRow goes
// out to callers who have not signed in.
Response list_oauth_providers(RequestContext& ctx) {
  const auto rows = list_providers(*ctx.app().pool);
  return Response::json(Json{{"items", records::to_json(rows)}});
}

// The write comes last: permission, issuer, role, secret and discovery each throw on failure and
// leave the stored row as it was.
Response save_oauth_provider(RequestContext& ctx, const SignOnState& sign_on) {
  const auto body = ctx.body<SaveProviderBody>();
  const AppState& app = ctx.app();
  auto& pool = *app.pool;
  require_admin_permission(pool, ctx.request.headers, kPermission);
  validate_issuer_url(body.issuer_url, sign_on.policy.allow_loopback_http);

  ProviderRecord update;
  update.id = body.id;
  update.name = body.name;
  update.enabled = body.enabled;
  update.issuer_url = body.issuer_url;
  update.client_id = body.client_id;
  // An omitted field takes its default, not the value of the existing row: saving without scopes
  // sets them back to "openid email profile".
  update.scopes = body.scopes.value_or("openid email profile");
  update.auto_create_users = body.auto_create_users.value_or(false);
  update.default_role = body.default_role.value_or("Boekhouder");
  // A role the users table refuses would only fail at the first sign-on.
  if (!is_known_role(update.default_role)) throw ApiError::validation("error.oauth.invalid_default_role");

  const auto key = sealing_key(app);
  // The marker needs an existing row, enabled or not; for a new id it is refused. An empty secret
  // is not the marker and replaces the stored one.
  if (body.client_secret == kKeepSecret) {
    auto stored = stored_client_secret(pool, key, body.id);
    if (!stored) throw ApiError::validation("error.oauth.provider_needs_secret");
    update.client_secret = std::move(*stored);
  } else {
    update.client_secret = body.client_secret;
  }

  // The returned client is dropped; what counts is that no DiscoveryError comes. This runs for a
  // provider saved as disabled as well.
  try {
    discover_oidc_client(update.issuer_url, update.client_id, update.client_secret, kPlaceholderRedirect,
                         sign_on.policy);
  } catch (const DiscoveryError& e) {
    // The cause goes to the log, with credentials removed from the address; the caller gets the
    // general error key.
    core::log::warnf(kTarget, "OIDC discovery failed for '{}': {}", core::url_without_credentials(update.issuer_url),
                     e.what());
    throw ApiError::validation("error.oauth.discovery_failed");
  }

  save_provider(pool, key, update);
  return Response::json(Json{{"status", "saved"}, {"id", body.id}});
}

Response delete_oauth_provider(RequestContext& ctx) {
  const auto query = ctx.query<ProviderIdQuery>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, kPermission);
  const std::string id = query.id.value_or("");
  if (!delete_provider(pool, id)) throw ApiError::not_found("OAuthProvider", id);
  return Response::json(Json{{"status", "deleted"}});
}

}  // namespace morvinta::oidc
