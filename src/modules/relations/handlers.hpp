#pragma once
// The handlers of the relation router that live beside it: the
// company-register lookup and the personal-data export and erasure.
#include <string>

#include <nlohmann/json.hpp>

#include "http/router.hpp"
#include "core/bookkeeping.hpp"

namespace morvinta::relations {
using namespace morvinta::http;

// The company's stored relation `code`; NotFound "Relation" when there is none.
core::Relation load_relation(RequestContext& ctx, const std::string& company, const std::string& code);

Response handle_lookup_kvk(RequestContext& ctx);
Response handle_gdpr_export(RequestContext& ctx);
Response handle_gdpr_erase(RequestContext& ctx);

// The reply of a lookup from the register's search answer; never fails.
nlohmann::ordered_json map_kvk_search_result(const nlohmann::json& document, const std::string& number);

// The handlers the router lists, defined in the files by topic.
Response handle_list_relations(RequestContext& ctx);
Response handle_create_relation(RequestContext& ctx);
Response handle_get_relation(RequestContext& ctx);
Response handle_update_relation(RequestContext& ctx);
Response handle_delete_relation(RequestContext& ctx);
Response handle_lookup_kvk(RequestContext& ctx);
Response handle_gdpr_export(RequestContext& ctx);
Response handle_gdpr_erase(RequestContext& ctx);

}  // namespace morvinta::relations
