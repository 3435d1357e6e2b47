#include "modules/checks/routes.hpp"

#include "modules/checks/handlers.hpp"

namespace morvinta::checks {

http::Router build_anomalies_router() {
  http::Router r;
  r.get("/", list_anomalies);
  r.post("/dismiss", dismiss_anomaly);
  return r;
}

http::Router build_action_items_router() {
  http::Router r;
  r.get("/", action_items);
  return r;
}

http::Router build_recap_router() {
  http::Router r;
  r.get("/", get_recap);
  r.get("/changes", list_recap_changes);
  r.post("/seen", mark_recap_seen);
  return r;
}

http::Router build_search_router() {
  http::Router r;
  r.get("/", global_search);
  return r;
}

}  // namespace morvinta::checks
