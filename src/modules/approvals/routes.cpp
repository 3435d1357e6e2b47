#include "modules/approvals/routes.hpp"

#include "modules/approvals/handlers.hpp"

namespace morvinta::approvals {

http::Router build_approvals_router() {
  http::Router r;
  r.get("/rules", list_approval_rules);
  r.post("/rules/create", create_approval_rule);
  r.post("/rules/update", update_approval_rule);
  r.post("/rules/delete", delete_approval_rule);
  r.get("/pending", list_pending_approvals);
  r.get("/pending-count", count_pending_approvals);
  r.get("/for-transaction", list_transaction_approvals);
  r.post("/decide", decide_approval);
  return r;
}

}  // namespace morvinta::approvals
