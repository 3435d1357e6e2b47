// The sign-on's two browser requests: the start, which redirects to the
// provider, and the callback, which finishes the sign-on.
//
// The start binds the sign-on to the browser that made it (a random cookie
// whose digest the pending entry keeps), fixes the return address to this
// server's own callback and sends a nonce the ID token must carry, so that
// neither a forged callback nor a code sent elsewhere signs anyone in.
#include <chrono>

#include "core/api_error.hpp"
#include "core/codec.hpp"
#include "core/crypto.hpp"
#include "core/dates.hpp"
#include "core/rerun.hpp"
#include "core/digest.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/request_identity.hpp"
#include "modules/auth/common.hpp"
#include "modules/oidc/discovery.hpp"
#include "modules/oidc/handlers.hpp"
#include "modules/oidc/provider_store.hpp"
#include "modules/oidc/records.hpp"
#include "modules/oidc/sign_in.hpp"
#include "modules/oidc/token_exchange.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::oidc {
using namespace morvinta::http;

namespace {

using core::ApiError;

constexpr std::string_view kCallbackPath = "/api/v1/oauth/callback";
constexpr std::string_view kCookieName = "morvinta_oauth_browser";
constexpr std::string_view kCookiePath = "/api/v1/oauth";
constexpr const char* kInvalidState = "Invalid OAuth provider in state";

std::string random_token() {
  const auto bytes = core::random_bytes(32);
  return core::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct CallbackAddress {
  std::string url;
  bool https = false;
};

// This server's callback: `public_base_url` of company "default" followed by
// the callback path.
CallbackAddress callback_address(storage::Pool& pool) {
  std::string base = core::trim_unicode(storage::get_setting(pool, "default", "public_base_url", ""));
  if (base.empty()) throw ApiError::validation("error.oauth.public_base_url_missing");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return {base + std::string(kCallbackPath), core::ascii_lower(base).starts_with("https:")};
}

std::string normalised(const std::string& url) {
  try {
    return core::parse_url(url).serialize();
  } catch (const core::UrlError&) {
    throw ApiError::validation("error.oauth.invalid_redirect_uri");
  }
}

// Split at white space and joined by single blanks; "openid" in front
// unless the text holds it already.
std::string scope_text(const std::string& scopes) {
  std::string joined;
  for (const auto& piece : core::split_unicode_whitespace(scopes)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  if (joined.find("openid") != std::string::npos) return joined;
  return "openid " + joined;
}

std::string browser_cookie(const std::string& value, bool secure) {
  return std::string(kCookieName) + "=" + value + "; Path=" + std::string(kCookiePath) +
         "; Max-Age=600; HttpOnly; SameSite=Lax" + (secure ? "; Secure" : "");
}

std::string cleared_cookie() {
  return std::string(kCookieName) + "=; Path=" + std::string(kCookiePath) +
         "; Max-Age=0; HttpOnly; SameSite=Lax";
}

std::optional<std::string> cookie_value(const Headers& headers, std::string_view name) {
  for (const auto& line : headers.get_all("cookie")) {
    std::string_view rest(line);
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      const auto item = trim_blanks(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      const auto eq = item.find('=');
      if (eq != std::string_view::npos && trim_blanks(item.substr(0, eq)) == name) {
        return std::string(trim_blanks(item.substr(eq + 1)));
      }
    }
  }
  return std::nullopt;
}

std::int64_t unix_seconds(core::Timestamp now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

ProviderClient discover_for(const ProviderRecord& provider, const std::string& redirect_uri,
                            const SignOnState& sign_on) {
  try {
    return discover_oidc_client(provider.issuer_url, provider.client_id, provider.client_secret, redirect_uri,
                                sign_on.policy);
  } catch (const DiscoveryError& e) {
    throw ApiError::auth_failed(std::string("OIDC client error: ") + e.what());
  }
}

// What a callback learnt from its provider: kept for the run of the request
// that follows a wait at the password gate (the state is taken and the code
// spent by then).
struct ProvedIdentity {
  OidcIdentity identity;
  bool auto_create_users = false;
  std::string default_role;
};

Response sign_on_page(const SignedIn& user) {
  Response page = Response::text(200, render_sign_on_page(user), "text/html; charset=utf-8");
  // The page holds a session id: no cache may keep it.
  page.headers.set("Cache-Control", "no-store");
  return page;
}

Response finish_sign_on(RequestContext& ctx, SignOnState& sign_on, const OauthCallbackQuery& query) {
  auto& gate = *ctx.app().passwords;
  const auto rerun = core::current_rerun();
  if (rerun) {
    if (const auto* proved = std::any_cast<ProvedIdentity>(&rerun->memo)) {
      return sign_on_page(sign_in_identity(gate, *ctx.app().pool, proved->identity, proved->auto_create_users,
                                           proved->default_role, core::now()));
    }
  }
  if (!query.state) throw ApiError::auth_failed(kInvalidState);
  auto pending = sign_on.pending.take(*query.state);
  if (!pending) throw ApiError::auth_failed(kInvalidState);
  // Only the browser that started this sign-on holds the cookie.
  const auto cookie = cookie_value(ctx.request.headers, kCookieName);
  if (!cookie || !core::constant_time_equal(core::sha256_raw(*cookie), pending->browser_digest)) {
    throw ApiError::auth_failed(kInvalidState);
  }
  auto& pool = *ctx.app().pool;
  const auto provider = find_enabled_provider(pool, sealing_key(ctx.app()), pending->provider_id);
  if (!provider) throw ApiError::auth_failed(kInvalidState);
  const ProviderClient client = discover_for(*provider, pending->redirect_uri, sign_on);

  const auto now = core::now();
  OidcIdentity identity;
  try {
    identity =
        exchange_code(client, provider->id, query.code, pending->code_verifier, pending->nonce, unix_seconds(now));
  } catch (const ExchangeError& e) {
    throw ApiError::auth_failed(std::string("Token exchange failed: ") + e.what());
  } catch (const NoIdToken& e) {
    throw ApiError::auth_failed(e.what());
  }
  if (rerun) rerun->memo = ProvedIdentity{identity, provider->auto_create_users, provider->default_role};
  return sign_on_page(
      sign_in_identity(gate, pool, identity, provider->auto_create_users, provider->default_role, now));
}

}  // namespace

Response start_oauth_login(RequestContext& ctx, SignOnState& sign_on) {
  const auto query = ctx.query<OauthLoginQuery>();
  const AppState& app = ctx.app();
  auto& pool = *app.pool;
  auth::limit_attempts(*app.action_limiter, "oauth_login", http::client_network(ctx.request), core::now());

  const auto provider = find_enabled_provider(pool, sealing_key(app), query.provider);
  if (!provider) throw ApiError::not_found("OAuth provider", query.provider);

  // The provider returns the code to this server only: a return address
  // chosen by the caller could hand a victim's code to someone else.
  const CallbackAddress callback = callback_address(pool);
  if (query.redirect_uri && normalised(*query.redirect_uri) != normalised(callback.url)) {
    throw ApiError::validation("error.oauth.invalid_redirect_uri");
  }
  const ProviderClient client = discover_for(*provider, callback.url, sign_on);

  const std::string state = query.provider + "|" + core::random_uuid_v4();
  const std::string nonce = random_token();
  const std::string browser = random_token();
  core::Url url = core::parse_url(client.metadata.authorization_endpoint);
  core::append_query_pairs(url, {{"response_type", "code"},
                                 {"client_id", provider->client_id},
                                 {"redirect_uri", client.redirect_uri},
                                 {"code_challenge", client.pkce.challenge},
                                 {"code_challenge_method", PkcePair::method},
                                 {"scope", scope_text(provider->scopes)},
                                 {"state", state},
                                 {"nonce", nonce}});

  sign_on.pending.put({state, provider->id, client.pkce.verifier, client.redirect_uri, nonce,
                       core::sha256_raw(browser), PendingSignOnStore::Clock::now()});
  Response r = Response::empty(307);
  r.headers.set("Location", url.serialize());
  r.headers.add("Set-Cookie", browser_cookie(browser, callback.https));
  return r;
}

Response oauth_callback(RequestContext& ctx, SignOnState& sign_on) {
  const auto query = ctx.query<OauthCallbackQuery>();
  // Every answer, page or refusal, ends the browser's binding.
  Response r;
  try {
    r = finish_sign_on(ctx, sign_on, query);
  } catch (const ApiError& e) {
    r = api_error_into_response(e);
  }
  r.headers.add("Set-Cookie", cleared_cookie());
  return r;
}

}  // namespace morvinta::oidc
