#pragma once
// Safe file names for stored uploads and downloads.
#include <string>
#include <string_view>

namespace morvinta::core {

// Appends `name` to `out`, character by character: control characters are
// dropped; letters and digits of any script, the blank, "-", "." and "_"
// are copied; every other character (slashes, quotes, colons, other
// punctuation, symbols and white space) becomes "_". It neither trims nor
// shortens. A byte that is not part of valid UTF-8 becomes "_".
void sanitize_stored_file_name(std::string_view name, std::string& out);

}  // namespace morvinta::core
