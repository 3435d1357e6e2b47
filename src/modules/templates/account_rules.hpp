#pragma once
// Shared pieces of the account-rule routes: the JSON form of a stored rule
// row (id written, or null for an export).
#include <nlohmann/json.hpp>
#include <SQLiteCpp/Statement.h>

namespace morvinta::templates {

nlohmann::ordered_json suggestion_rule_json(SQLite::Statement& row, bool with_id);
nlohmann::ordered_json exclusion_rule_json(SQLite::Statement& row, bool with_id);

}  // namespace morvinta::templates
