#include "modules/integrations/routes.hpp"

#include "modules/integrations/handlers.hpp"

namespace morvinta::integrations {

http::Router build_integrations_router() {
  http::Router r;
  r.get("/", list_integrations);
  r.post("/", create_integration);
  r.get("/providers", list_providers);
  r.get("/catalog", integration_catalog);
  r.get("/get", get_integration);
  r.post("/update", update_integration);
  r.post("/delete", delete_integration);
  r.post("/test", test_integration);
  r.post("/sync", sync_integration_now);
  r.post("/match-payouts", match_payouts);
  r.get("/runs", list_integration_runs);
  r.get("/psd2/callback", psd2_callback);
  r.post("/psd2/start-consent", start_psd2_consent);
  return r;
}

http::Router build_integration_drafts_router() {
  http::Router r;
  r.get("/", list_drafts);
  r.get("/count", count_drafts);
  r.get("/get", get_draft);
  r.post("/confirm", confirm_integration_draft);
  r.post("/reject", reject_integration_draft);
  r.post("/update", update_integration_draft);
  return r;
}

}  // namespace morvinta::integrations
