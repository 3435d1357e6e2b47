// The one place that lists the module's paths.
#include "modules/relations/routes.hpp"

#include "modules/relations/handlers.hpp"

namespace morvinta::relations {
using namespace morvinta::http;

Router build_relations_router() {
  Router r;
  r.get("/", handle_list_relations);
  r.post("/", handle_create_relation);
  r.get("/get", handle_get_relation);
  r.put("/update", handle_update_relation);
  r.del("/delete", handle_delete_relation);
  r.get("/lookup-kvk", handle_lookup_kvk);
  r.get("/gdpr-export", handle_gdpr_export);
  r.post("/gdpr-erase", handle_gdpr_erase);
  return r;
}

}  // namespace morvinta::relations
