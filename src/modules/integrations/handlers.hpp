#pragma once
// The handlers of "/api/v1/integrations" and "/api/v1/integrations/drafts".
#include "http/router.hpp"

namespace morvinta::integrations {

using http::RequestContext;
using http::Response;

// integration_handlers.cpp
Response list_integrations(RequestContext& ctx);
Response create_integration(RequestContext& ctx);
Response get_integration(RequestContext& ctx);
Response update_integration(RequestContext& ctx);
Response delete_integration(RequestContext& ctx);
Response list_providers(RequestContext& ctx);
Response integration_catalog(RequestContext& ctx);
// sync_handlers.cpp
Response test_integration(RequestContext& ctx);
Response sync_integration_now(RequestContext& ctx);
Response list_integration_runs(RequestContext& ctx);
Response match_payouts(RequestContext& ctx);
// consent_handlers.cpp
Response start_psd2_consent(RequestContext& ctx);
Response psd2_callback(RequestContext& ctx);
// draft_handlers.cpp
Response list_drafts(RequestContext& ctx);
Response count_drafts(RequestContext& ctx);
Response get_draft(RequestContext& ctx);
Response confirm_integration_draft(RequestContext& ctx);
Response reject_integration_draft(RequestContext& ctx);
Response update_integration_draft(RequestContext& ctx);

}  // namespace morvinta::integrations
