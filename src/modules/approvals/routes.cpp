/*
 * Builds the router of the approval endpoints, tying each path to its handler and its guard.
 * Reading asks for membership, changing rules for "approval.manage_rules", and deciding for
 * "booking.approve", so a rule manager may lack the right to decide.
 */
#include "modules/approvals/routes.hpp"

#include "modules/approvals/handlers.hpp"

namespace morvinta::approvals {

http::Router build_approvals_router() {
  http::Router r;
  r.get("/rules", list_approval_rules, http::member());
  r.post("/rules/create", create_approval_rule, http::needs("approval.manage_rules"));
  r.post("/rules/update", update_approval_rule, http::needs("approval.manage_rules"));
  r.post("/rules/delete", delete_approval_rule, http::needs("approval.manage_rules"));
  r.get("/pending", list_pending_approvals, http::member());
  r.get("/pending-count", count_pending_approvals, http::member());
  r.get("/for-transaction", list_transaction_approvals, http::member());
  r.post("/decide", decide_approval, http::needs("booking.approve"));
  return r;
}

}  // namespace morvinta::approvals
