/*
 * Binds the insight handlers to paths relative to each router's mount point, with the access rule
 * beside each. Reading takes membership of the company.
 */
#include "modules/checks/routes.hpp"

#include "modules/checks/handlers.hpp"

namespace morvinta::checks {

http::Router build_anomalies_router() {
  http::Router r;
  r.get("/", list_anomalies, http::member());
  // Dismissing needs a permission of its own, while the other POST, "/seen", takes membership
  // alone.
  r.post("/dismiss", dismiss_anomaly, http::needs("booking.review"));
  return r;
}

http::Router build_action_items_router() {
  http::Router r;
  r.get("/", action_items, http::member());
  return r;
}

http::Router build_recap_router() {
  http::Router r;
  r.get("/", get_recap, http::member());
  r.get("/changes", list_recap_changes, http::member());
  r.post("/seen", mark_recap_seen, http::member());
  return r;
}

http::Router build_search_router() {
  http::Router r;
  r.get("/", global_search, http::member());
  return r;
}

}  // namespace morvinta::checks
