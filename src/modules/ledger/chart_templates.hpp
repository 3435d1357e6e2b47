#pragma once
// Chart-of-accounts templates: where an installation keeps its own.
#include <filesystem>
#include <optional>
#include <string_view>

#include "http/router.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;


// The folder of local templates: "templates" beside the database file of
// the URL; none for an empty path or a bare root. Nothing is created.
std::optional<std::filesystem::path> templates_dir(std::string_view database_url);


}  // namespace morvinta::ledger
