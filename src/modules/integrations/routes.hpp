#pragma once
#include "http/router.hpp"

namespace morvinta::integrations {

// "/api/v1/integrations": the integrations, their syncs and bank consents.
http::Router build_integrations_router();
// "/api/v1/integrations/drafts": review of the drafts syncs recorded.
http::Router build_integration_drafts_router();

}  // namespace morvinta::integrations
