#pragma once
// Bank consents of the PSD2 aggregators (Tink, Yapily): the consent rows,
// the aggregators' authorisation requests and code exchange, and the
// browser's return. The aggregator's token is stored sealed, bound to its
// consent's id.
#include <optional>
#include <string>

#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/store.hpp"

namespace morvinta::integrations {

struct PendingConsent {
  std::string id;     // "psd2_" + UUID
  std::string state;  // 64 hex digits
};
PendingConsent insert_pending_consent(storage::Pool& pool, const std::string& company_id,
                                      const std::string& integration_id, const std::string& provider,
                                      const std::string& bank_id);
// Only a consent still pending becomes active or failed; false when none did.
bool activate_consent(const IntegrationsContext& context, const std::string& consent_id, const std::string& token);
bool mark_consent_failed(storage::Pool& pool, const std::string& consent_id, std::string_view error);
// The sealed token of a consent as stored; its plain text back (none when it
// does not open).
std::string seal_consent_token(const storage::MasterKey& key, const std::string& consent_id, std::string_view token);
std::optional<std::string> open_consent_token(const storage::MasterKey& key, const std::string& consent_id,
                                              std::string_view stored);

inline constexpr long kConsentLifetimeSeconds = 7776000;  // 90 days

struct TinkClientConfig {
  std::string api_base_url;
  std::string link_base_url;
  std::string client_id;
  std::string client_secret;
};
TinkClientConfig parse_psd2_client_config(const Json& config, const Json& credentials);
std::string build_psd2_authorization_url(const TinkClientConfig& config, const std::string& state,
                                         const std::string& redirect_uri, const std::string& market);
// Exchanges the code for an access token and activates the consent.
void complete_tink_consent(const IntegrationsContext& context, const Json& config, const Json& credentials,
                           const std::string& consent_id, const std::string& code, const std::string& redirect_uri);

struct YapilyAuthorisation {
  std::string request_id;
  std::string authorisation_url;
};
std::string basic_auth_header(const YapilyClientConfig& config);
// The callback carries the consent's state, so the returning browser finds it.
YapilyAuthorisation request_yapily_authorisation(const YapilyClientConfig& config, const std::string& bank_id,
                                                 const std::string& callback);

// "redirect_uri" of the configuration when it is a text.
std::optional<std::string> configured_redirect_uri(const Json& config);
// The callback's address with "state=<state>" added to its query.
std::string with_state(const std::string& redirect_uri, const std::string& state);

struct CallbackQuery {
  std::string state;
  std::optional<std::string> code;
  std::optional<std::string> error;
};
// The result key of the browser's return; never throws.
std::string complete_psd2_callback(const IntegrationsContext& context, const CallbackQuery& query);

}  // namespace morvinta::integrations
