#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace morvinta::storage {

class Pool;

// A company's setting, else the same key of company "default", else the
// fallback. A failing query counts as no row; never throws.
std::string get_setting(Pool& pool, std::string_view company_id, std::string_view key, std::string_view fallback);

// A company's own value of a setting, without the fallback to "default";
// none when it has no row (or the query fails). Never throws.
std::optional<std::string> get_own_setting(Pool& pool, std::string_view company_id, std::string_view key);

}  // namespace morvinta::storage
