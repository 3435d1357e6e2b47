#pragma once
// The fixed table of country profiles: a company's `country_code` decides
// its tax module, audit-file format, legal forms and chart preset.
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvinta::settings {

// The profile of a code (trimmed, upper-cased; "UK" is "GB"); unknown codes
// get the generic profile carrying the code as name.
nlohmann::ordered_json build_country_profile(std::string_view code);

// The six countries on offer, NL first.
nlohmann::ordered_json available_countries();

}  // namespace morvinta::settings
