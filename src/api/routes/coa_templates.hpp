#pragma once
// Chart-of-accounts templates: the routes under "/api/v1/coa-templates".
#include <filesystem>
#include <optional>
#include <string_view>

#include "api/router.hpp"

namespace morvinta::api::routes {

Router build_coa_templates_router();

namespace coa_templates {

// The folder of local templates: "templates" beside the database file of
// the URL; none for an empty path or a bare root. Nothing is created.
std::optional<std::filesystem::path> templates_dir(std::string_view database_url);

}  // namespace coa_templates

}  // namespace morvinta::api::routes
