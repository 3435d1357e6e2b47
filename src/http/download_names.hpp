#pragma once
// Safe file names for Content-Disposition headers.
#include <string>
#include <string_view>

namespace morvinta::http {

// Appends `name` filtered: control characters dropped; letters and digits of
// any script, blank, "-", "." and "_" kept; anything else written as "_".
void sanitize_stored_file_name(std::string_view name, std::string& out);

// A stored name made safe to quote in Content-Disposition: filtered, trimmed,
// at most 120 characters, never empty ("document").
std::string sanitize_download_filename(std::string_view name);

}  // namespace morvinta::http
