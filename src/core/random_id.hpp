#pragma once
// Identifiers from the secure random source.
#include <string>
#include <string_view>

namespace morvinta::core {

// A random version 4 UUID in its hyphenated lower-case form (36 characters).
std::string random_uuid_v4();
// `prefix` followed by the 32 lower-case hex digits of a random version 4
// UUID ("grp_" + ...).
std::string random_prefixed_id(std::string_view prefix);

}  // namespace morvinta::core
