/*
 * Binds each path of the integrations API and of the drafts API to its handler and its access
 * rule. The GET routes ask for http::member(), apart from the PSD2 callback, and each POST route
 * asks for a named permission. A new route has to state its rule here as the third argument.
 */
#include "modules/integrations/routes.hpp"

#include "modules/integrations/handlers.hpp"

namespace morvinta::integrations {

http::Router build_integrations_router() {
  http::Router r;
  r.get("/", list_integrations, http::member());
  r.post("/", create_integration, http::needs("integration.manage"));
  r.get("/providers", list_providers, http::member());
  r.get("/catalog", integration_catalog, http::member());
  r.get("/get", get_integration, http::member());
  r.post("/update", update_integration, http::needs("integration.manage"));
  r.post("/delete", delete_integration, http::needs("integration.manage"));
  r.post("/test", test_integration, http::needs("integration.manage"));
  r.post("/sync", sync_integration_now, http::needs("integration.manage"));
  r.post("/match-payouts", match_payouts, http::needs("integration.manage"));
  r.get("/runs", list_integration_runs, http::member());
  // The one route registered as public, so the membership and permission rules of its neighbours
  // are not applied to it.
  r.get("/psd2/callback", psd2_callback, http::public_route());
  r.post("/psd2/start-consent", start_psd2_consent, http::needs("integration.manage"));
  return r;
}

// The POST routes here ask for "integration.confirm", not the "integration.manage" used above, so
// deciding on drafts is a separate permission from setting up integrations.
http::Router build_integration_drafts_router() {
  http::Router r;
  r.get("/", list_drafts, http::member());
  r.get("/count", count_drafts, http::member());
  r.get("/get", get_draft, http::member());
  r.post("/confirm", confirm_integration_draft, http::needs("integration.confirm"));
  r.post("/reject", reject_integration_draft, http::needs("integration.confirm"));
  r.post("/update", update_integration_draft, http::needs("integration.confirm"));
  return r;
}

}  // namespace morvinta::integrations
