#pragma once
// Letter case of any script.
#include <string>
#include <string_view>

namespace morvinta::core {

// Full Unicode lower-casing without locale rules ("İNV" becomes "i̇nv",
// "ÄB" "äb"); bytes that are not UTF-8 become U+FFFD.
std::string unicode_lower(std::string_view text);
// The same for upper case ("ß" becomes "SS").
std::string unicode_upper(std::string_view text);

}  // namespace morvinta::core
