#pragma once
// The checks of a fixed asset's fields, shared by its routes and the
// configuration import.
#include <cstdint>
#include <string_view>

namespace morvinta::annual_report {

// Validation "Invalid depreciation_method '{text}' (must be 'linear' or 'none')".
void validate_depreciation_method(std::string_view method);
// Validation "depreciation_years must be >= 1".
void validate_depreciation_years(std::int64_t years);

}  // namespace morvinta::annual_report
