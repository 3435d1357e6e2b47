// The one place that lists the module's paths.
#include "modules/relations/routes.hpp"

#include "modules/relations/handlers.hpp"

namespace morvinta::relations {
using namespace morvinta::http;

Router build_relations_router() {
  Router r;
  r.get("/", handle_list_relations, member());
  r.post("/", handle_create_relation, needs("relations.manage"));
  r.get("/get", handle_get_relation, member());
  r.put("/update", handle_update_relation, needs("relations.manage"));
  r.del("/delete", handle_delete_relation, needs("relations.manage"));
  r.get("/lookup-kvk", handle_lookup_kvk, signed_in());
  r.get("/gdpr-export", handle_gdpr_export, admin("relations.manage"));
  r.post("/gdpr-erase", handle_gdpr_erase, admin("relations.manage"));
  return r;
}

}  // namespace morvinta::relations
