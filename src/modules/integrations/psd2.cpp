#include "modules/integrations/psd2.hpp"

#include <fmt/format.h>

#include "core/codec.hpp"
#include "core/crypto.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "core/random_id.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

namespace {

const std::string kTinkApiBase = "https://api.tink.com";
const std::string kTinkLinkBase = "https://link.tink.com/1.0";

std::string consent_aad(const std::string& consent_id) { return "psd2_consent:" + consent_id; }

struct FoundConsent {
  std::string id, company_id, integration_id, provider, bank_id;
};

}  // namespace

PendingConsent insert_pending_consent(storage::Pool& pool, const std::string& company_id,
                                      const std::string& integration_id, const std::string& provider,
                                      const std::string& bank_id) {
  PendingConsent c{"psd2_" + core::random_uuid_v4(), generate_hex_token()};
  storage_step([&] {
    auto conn = pool.acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery q(conn,
                           "INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, state, status, "
                           "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7, ?7)");
    q->bind(1, c.id);
    q->bind(2, company_id);
    q->bind(3, integration_id);
    q->bind(4, provider);
    q->bind(5, bank_id);
    q->bind(6, c.state);
    q->bind(7, now_text());
    q->exec();
    tx.commit();
  });
  return c;
}

std::string seal_consent_token(const storage::MasterKey& key, const std::string& consent_id, std::string_view token) {
  return core::base64_encode(core::seal_aes256gcm(key, token, consent_aad(consent_id)));
}

std::optional<std::string> open_consent_token(const storage::MasterKey& key, const std::string& consent_id,
                                              std::string_view stored) {
  try {
    return core::open_aes256gcm(key, core::base64_decode(stored), consent_aad(consent_id));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool activate_consent(const IntegrationsContext& context, const std::string& consent_id, const std::string& token) {
  return storage_step([&] {
    const auto now = core::now();
    auto conn = context.pool->acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery q(conn,
                           "UPDATE psd2_consents SET status = 'active', external_consent_id = ?1, expires_at = ?2, "
                           "updated_at = ?3 WHERE id = ?4 AND status = 'pending'");
    q->bind(1, seal_consent_token(context.master_key, consent_id, token));
    q->bind(2, core::format_rfc3339_utc(now + std::chrono::seconds(kConsentLifetimeSeconds)));
    q->bind(3, core::format_rfc3339_utc(now));
    q->bind(4, consent_id);
    auto result = q->exec() == 1;
    tx.commit();
    return result;
  });
}

bool mark_consent_failed(storage::Pool& pool, const std::string& consent_id, std::string_view error) {
  try {
    auto conn = pool.acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery q(conn,
                           "UPDATE psd2_consents SET status = 'failed', error = ?1, updated_at = ?2 "
                           "WHERE id = ?3 AND status = 'pending'");
    q->bind(1, outside_text(error));
    q->bind(2, now_text());
    q->bind(3, consent_id);
    auto result = q->exec() == 1;
    tx.commit();
    return result;
  } catch (const std::exception&) {
    return false;
  }
}

TinkClientConfig parse_psd2_client_config(const Json& config, const Json& credentials) {
  TinkClientConfig out;
  out.client_id = require_credential(credentials, "client_id");
  out.client_secret = require_credential(credentials, "client_secret");
  out.api_base_url = kTinkApiBase;
  out.link_base_url = kTinkLinkBase;
  if (auto mock = mock_base_url(config)) {
    out.api_base_url = *mock;
    out.link_base_url = *mock;
  }
  return out;
}

std::string build_psd2_authorization_url(const TinkClientConfig& config, const std::string& state,
                                         const std::string& redirect_uri, const std::string& market) {
  return config.link_base_url + "/authorize/?client_id=" + url_encode(config.client_id) +
         "&redirect_uri=" + url_encode(redirect_uri) + "&market=" + url_encode(market) + "&state=" + url_encode(state) +
         "&scope=accounts:read,transactions:read";
}

void complete_tink_consent(const IntegrationsContext& context, const Json& config, const Json& credentials,
                           const std::string& consent_id, const std::string& code, const std::string& redirect_uri) {
  const auto tink = parse_psd2_client_config(config, credentials);
  core::OutboundRequest request;
  request.method = "POST";
  request.url = tink.api_base_url + "/api/v1/oauth/token";
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = "code=" + url_encode(code) + "&client_id=" + url_encode(tink.client_id) +
                 "&client_secret=" + url_encode(tink.client_secret) +
                 "&grant_type=authorization_code&redirect_uri=" + url_encode(redirect_uri);
  const auto response = send_provider_request(std::move(request), std::chrono::seconds(15));
  if (response.status < 200 || response.status > 299) fail_with_status("Tink token-exchange", response);
  const Json answer = parse_answer(response);
  const auto token = answer.is_object() ? answer.find("access_token") : answer.end();
  if (!answer.is_object() || token == answer.end() || !token->is_string()) {
    fail(ErrorKind::Provider, "no access_token in response");
  }
  if (!activate_consent(context, consent_id, token->get<std::string>())) {
    fail(ErrorKind::Storage, "consent no longer pending");
  }
}

std::string basic_auth_header(const YapilyClientConfig& config) {
  return "Basic " + core::base64_encode(config.application_id + ":" + config.application_secret);
}

YapilyAuthorisation request_yapily_authorisation(const YapilyClientConfig& config, const std::string& bank_id,
                                                 const std::string& callback) {
  core::OutboundRequest request;
  request.method = "POST";
  request.url = config.base_url + "/account-auth-requests";
  request.headers = {"Authorization: " + basic_auth_header(config), "Content-Type: application/json"};
  Json body = Json::object();
  body["applicationUserId"] = "morvinta-" + core::random_uuid_v4();
  body["institutionId"] = bank_id;
  body["callback"] = callback;
  request.body = body.dump();
  const auto response = send_provider_request(std::move(request), std::chrono::seconds(15));
  if (response.status < 200 || response.status > 299) fail_with_status("Yapily /account-auth-requests", response);
  const Json answer = parse_answer(response);
  const auto text_at = [&](const char* pointer) -> std::optional<std::string> {
    try {
      const auto& v = answer.at(Json::json_pointer(pointer));
      if (v.is_string()) return v.get<std::string>();
    } catch (const std::exception&) {
    }
    return std::nullopt;
  };
  const auto id = text_at("/data/id");
  if (!id) fail(ErrorKind::Provider, "no data.id in response");
  const auto url = text_at("/data/authorisationUrl");
  if (!url) fail(ErrorKind::Provider, "no authorisationUrl");
  return {*id, *url};
}

std::optional<std::string> configured_redirect_uri(const Json& config) {
  if (!config.is_object()) return std::nullopt;
  const auto it = config.find("redirect_uri");
  if (it == config.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string with_state(const std::string& redirect_uri, const std::string& state) {
  const auto hash = redirect_uri.find('#');
  std::string base = redirect_uri.substr(0, hash);
  base += base.find('?') == std::string::npos ? '?' : '&';
  base += "state=" + state;
  if (hash != std::string::npos) base += redirect_uri.substr(hash);
  return base;
}

std::string complete_psd2_callback(const IntegrationsContext& context, const CallbackQuery& query) {
  std::optional<FoundConsent> consent;
  // A state that is not one we make is unknown without a look-up.
  if (is_hex_token(query.state)) {
    try {
      auto conn = context.pool->acquire();
      storage::CachedQuery q(conn,
                             "SELECT id, company_id, integration_id, provider, bank_id, state FROM psd2_consents "
                             "WHERE state = ?1 AND status = 'pending'");
      q->bind(1, query.state);
      if (q->executeStep() && core::constant_time_equal(q->getColumn(5).getString(), query.state)) {
        consent = FoundConsent{q->getColumn(0).getString(), q->getColumn(1).getString(), q->getColumn(2).getString(),
                               q->getColumn(3).getString(), q->getColumn(4).getString()};
      }
    } catch (const std::exception& e) {
      core::log::errorf(kLogTarget, "PSD2 callback: state-lookup failed: {}", e.what());
      return "error.psd2.callback_failed";
    }
  }
  if (!consent) {
    core::log::warnf(kLogTarget, "PSD2 callback: unknown state {}", outside_text(query.state));
    return "error.psd2.unknown_state";
  }
  storage::Pool& pool = *context.pool;
  if (query.error) {
    mark_consent_failed(pool, consent->id, *query.error);
    return "error.psd2.consent_failed";
  }
  if (!query.code || query.code->empty()) {
    mark_consent_failed(pool, consent->id, "no_code_in_callback");
    return "error.psd2.no_code";
  }
  std::optional<Integration> integration;
  try {
    integration = get_integration_for_company(context, consent->integration_id, consent->company_id);
  } catch (const std::exception&) {
  }
  if (!integration) {
    mark_consent_failed(pool, consent->id, "integration_not_found");
    return "error.psd2.integration_missing";
  }
  Json credentials;
  try {
    credentials = load_integration_credentials(context, integration->id);
  } catch (const std::exception&) {
    mark_consent_failed(pool, consent->id, "credentials_decrypt_failed");
    return "error.psd2.credentials_failed";
  }
  const std::string redirect_uri = configured_redirect_uri(integration->config).value_or("");
  if (consent->provider == "tink") {
    try {
      complete_tink_consent(context, integration->config, credentials, consent->id, *query.code, redirect_uri);
      return "integrations.psd2.consent_active";
    } catch (const IntegrationError& e) {
      core::log::warnf(kLogTarget, "PSD2 Tink complete_consent failed: {}", display(e));
    } catch (const std::exception& e) {
      core::log::warnf(kLogTarget, "PSD2 Tink complete_consent failed: {}", e.what());
    }
    mark_consent_failed(pool, consent->id, "token_exchange_failed");
    return "error.psd2.token_exchange_failed";
  }
  if (consent->provider == "yapily") {
    try {
      if (!activate_consent(context, consent->id, *query.code)) fail(ErrorKind::Storage, "consent no longer pending");
      return "integrations.psd2.consent_active";
    } catch (const IntegrationError& e) {
      core::log::warnf(kLogTarget, "PSD2 Yapily complete_consent failed: {}", display(e));
    }
    mark_consent_failed(pool, consent->id, "token_save_failed");
    return "error.psd2.token_exchange_failed";
  }
  core::log::warnf(kLogTarget, "PSD2 callback voor onbekende provider {}", outside_text(consent->provider));
  mark_consent_failed(pool, consent->id, "unknown_psd2_provider");
  return "error.psd2.unknown_provider";
}

}  // namespace morvinta::integrations
