#pragma once
// Is there a newer release? The release manifest at `update_check_url` is
// read and its `latest` compared with this program's version. Every outcome
// is an answer: the server never downloads or installs anything.
#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "storage-sqlite/pool.hpp"

namespace morvinta::settings {

// (major, minor, patch): surrounding blanks and leading lower-case "v"s
// dropped, pieces split at every non-digit; an empty, missing or too large
// piece counts as 0.
std::array<std::uint32_t, 3> parse_version(std::string_view text);

nlohmann::ordered_json check_for_update(storage::Pool& pool);

}  // namespace morvinta::settings
