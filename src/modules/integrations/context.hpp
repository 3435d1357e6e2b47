#pragma once
// What every handler of the module takes from the request first.
#include <string>

#include "http/app_state.hpp"
#include "http/router.hpp"
#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

// The integrations context of the server; Internal when start-up built none.
const IntegrationsContext& integrations_of(const http::RequestContext& ctx);

// Runs a handler body; an IntegrationError leaves as its API error.
template <class Body>
http::Response answer(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const IntegrationError& e) {
    throw to_api_error(e);
  }
}

// "integration." + verb on the hash chain, without a user.
void record_integration_audit(const IntegrationsContext& context, const std::string& company_id,
                              const std::string& verb, const std::string& integration_id,
                              const std::optional<std::string>& details);

}  // namespace morvinta::integrations
