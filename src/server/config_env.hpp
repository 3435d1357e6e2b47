#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvinta::server {

// The directory of the running executable, when it can be had.
std::optional<std::filesystem::path> executable_dir();

// The settings of a config.env text, in file order; empty when the text is
// not valid UTF-8.
std::vector<std::pair<std::string, std::string>> parse_config_env(std::string_view text);

// Reads "config.env" (beside the executable, else in the working directory)
// into the process environment; the file wins over inherited values.
void load_config_env();

// An environment variable; a value that is not valid UTF-8 counts as unset.
std::optional<std::string> env_var(const char* name);

// DATABASE_URL, else the default "sqlite:./data/morvinta.db".
std::string configured_database_url();

}  // namespace morvinta::server
