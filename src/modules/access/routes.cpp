// The one place that lists the module's paths.
#include "modules/access/routes.hpp"

#include "modules/access/handlers.hpp"

namespace morvinta::access {
using namespace morvinta::http;

Router build_groups_router() {
  Router r;
  // Members may list the groups and read their own permissions; reading one group or changing any
  // takes "admin.groups".
  r.get("/list", list_groups, member());
  r.get("/get", get_group, needs("admin.groups"));
  r.post("/create", create_group, needs("admin.groups"));
  r.post("/update", update_group, needs("admin.groups"));
  r.post("/delete", delete_group, needs("admin.groups"));
  r.post("/set-permissions", set_group_permissions, needs("admin.groups"));
  r.post("/add-user", add_user_to_group, needs("admin.groups"));
  r.post("/remove-user", remove_user_from_group, needs("admin.groups"));
  r.get("/permissions", list_permissions, signed_in());
  r.get("/my-permissions", my_permissions, member());
  return r;
}

Router build_audit_router() {
  Router r;
  // Paths are relative to the router's prefix, so "/export" answers at "/api/v1/audit/export".
  r.get("/", list_audit_log, admin("admin.audit"));
  r.get("/export", export_audit_log_csv, admin("admin.audit"));
  r.get("/verify", verify_audit_chain_route, admin("admin.audit"));
  return r;
}

Router build_integrity_router() {
  Router r;
  r.get("/status", integrity_status, member());
  // A POST because the check stores its outcome, while "/status" only reads it. This handler and
  // the one for "/set-aside" also demand "admin.audit" themselves, so changing that permission
  // means changing it in both places.
  r.post("/check-now", integrity_check_now, admin("admin.audit"));
  r.get("/set-aside", list_rows_set_aside, admin("admin.audit"));
  return r;
}

}  // namespace morvinta::access
