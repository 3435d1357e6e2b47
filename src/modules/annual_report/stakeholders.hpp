#pragma once
// The checks of a stakeholder's fields, shared by its routes and the
// configuration import.
#include <string_view>

namespace morvinta::annual_report {

// Validation "Invalid stakeholder role '{role}' (must be one of: owner, ...)"
// unless the text is exactly one of the seven roles.
void validate_stakeholder_role(std::string_view role);

}  // namespace morvinta::annual_report
