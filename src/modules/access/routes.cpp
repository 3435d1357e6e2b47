// The one place that lists the module's paths.
#include "modules/access/routes.hpp"

#include "modules/access/handlers.hpp"

namespace morvinta::access {
using namespace morvinta::http;

Router build_groups_router() {
  Router r;
  r.get("/list", list_groups);
  r.get("/get", get_group);
  r.post("/create", create_group);
  r.post("/update", update_group);
  r.post("/delete", delete_group);
  r.post("/set-permissions", set_group_permissions);
  r.post("/add-user", add_user_to_group);
  r.post("/remove-user", remove_user_from_group);
  r.get("/permissions", list_permissions);
  r.get("/my-permissions", my_permissions);
  return r;
}

Router build_audit_router() {
  Router r;
  r.get("/", list_audit_log);
  r.get("/export", export_audit_log_csv);
  r.get("/verify", verify_audit_chain_route);
  return r;
}

Router build_integrity_router() {
  Router r;
  r.get("/status", integrity_status);
  r.post("/check-now", integrity_check_now);
  return r;
}

}  // namespace morvinta::access
