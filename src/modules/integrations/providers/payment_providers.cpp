#include "modules/integrations/providers/payment_providers.hpp"

#include "modules/integrations/provider_http.hpp"

namespace morvinta::integrations {

Json bearer_get_json(const std::string& url, const std::string& key, std::string_view label,
                     const SyncContext* context) {
  core::OutboundRequest request;
  request.url = url;
  request.headers = {"Authorization: Bearer " + key, "Accept: application/json"};
  const auto response = send_provider_request(std::move(request), kPaymentProviderTimeout, context);
  if (response.status < 200 || response.status > 299) fail_with_status(label, response);
  return parse_answer(response);
}

std::string required_secret(const Json& credentials, const char* key) {
  if (credentials.is_object()) {
    const auto it = credentials.find(key);
    if (it != credentials.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  fail(ErrorKind::InvalidCredentials, std::string(key) + " missing");
}

}  // namespace morvinta::integrations
