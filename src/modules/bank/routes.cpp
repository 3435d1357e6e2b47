// The one place that lists the module's paths.
#include "modules/bank/routes.hpp"

#include "modules/bank/handlers.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

Router build_bank_router() {
  Router r;
  r.upload("POST", "/parse", kStatementUploadLimit + 64 * 1024, parse_bank_statement_upload);
  r.post("/book", book_statement_lines);
  r.get("/profiles", list_bank_profiles);
  r.post("/profiles", save_bank_profile);
  r.del("/profiles/delete", delete_bank_profile);
  r.get("/open-items", get_open_items);
  r.get("/open-items/summary", get_open_items_summary);
  r.get("/staging", list_staging_lines);
  r.get("/staging/count", count_staging_lines);
  r.post("/staging/dismiss", dismiss_staging_lines);
  return r;
}

Router build_bank_rules_router() {
  Router r;
  r.get("/", list_bank_match_rules);
  r.post("/", create_bank_match_rule);
  r.put("/:id", update_bank_match_rule);
  r.del("/:id", delete_bank_match_rule);
  r.post("/:id/toggle", toggle_bank_match_rule);
  return r;
}

}  // namespace morvinta::bank
