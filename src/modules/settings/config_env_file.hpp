#pragma once
// The one setting that also lives in "config.env" beside the executable:
// saving `browser_path` rewrites its line there, so the launcher that reads
// the file sees the new value.
#include <filesystem>
#include <string_view>

namespace morvinta::settings {

// Rewrites the line `key=value` of "config.env" in `dir`: every line that,
// after its leading blanks, begins with "key=" is replaced; without one the
// line is appended. Lines are joined with CR LF. A missing file is left
// missing. A value holding CR, LF or NUL is refused before anything is
// written; the new text replaces the file through a work file and a rename,
// so a failure never leaves it half written. Throws std::runtime_error.
void sync_config_env_value(const std::filesystem::path& dir, std::string_view key, std::string_view value);

// The folder of the running executable (throws std::runtime_error).
std::filesystem::path executable_dir();

}  // namespace morvinta::settings
