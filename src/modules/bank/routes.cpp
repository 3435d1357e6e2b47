// The one place that lists the module's paths.
#include "modules/bank/routes.hpp"

#include "modules/bank/handlers.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

// Paths are relative to where the router is mounted: under "/api/v1/bank", "/parse" answers at
// "/api/v1/bank/parse". The lists and counts ask only for member(), changes to staged lines or
// bookings for "bank.import", and changes to profiles for "admin.settings".
Router build_bank_router() {
  Router r;
  r.upload("POST", "/parse", kStatementUploadLimit + 64 * 1024, parse_bank_statement_upload, needs("bank.import"));
  r.post("/book", book_statement_lines, needs("bank.import"));
  r.get("/profiles", list_bank_profiles, member());
  r.post("/profiles", save_bank_profile, admin("admin.settings"));
  r.del("/profiles/delete", delete_bank_profile, admin("admin.settings"));
  r.get("/open-items", get_open_items, member());
  r.get("/open-items/summary", get_open_items_summary, member());
  r.get("/staging", list_staging_lines, member());
  r.get("/staging/count", count_staging_lines, member());
  r.post("/staging/dismiss", dismiss_staging_lines, needs("bank.import"));
  return r;
}

Router build_bank_rules_router() {
  Router r;
  r.get("/", list_bank_match_rules, member());
  r.post("/", create_bank_match_rule, needs("bank.import"));
  // The routes that take a rule's id from the path add company_of with the rule's table to the
  // permission; listing and creating name no stored rule, so they go without.
  r.put("/:id", update_bank_match_rule, needs("bank.import").company_of("bank_match_rule", "id"));
  r.del("/:id", delete_bank_match_rule, needs("bank.import").company_of("bank_match_rule", "id"));
  r.post("/:id/toggle", toggle_bank_match_rule, needs("bank.import").company_of("bank_match_rule", "id"));
  return r;
}

}  // namespace morvinta::bank
