#pragma once
// Which companies a caller may see in the company list and the dashboard.
#include <optional>
#include <set>
#include <string>

#include "http/router.hpp"

namespace morvinta::companies {

// None: every company. Otherwise the set the caller may act on: the API
// key's company; for a signed-in user (a live session) the companies of
// their links and of their Admin groups (none for a user tied to no
// company, who may not act on "default" either); the installation
// administrator sees all. A caller that is
// neither sees nothing. Throws ApiError::Storage.
std::optional<std::set<std::string>> visible_companies(const http::RequestContext& ctx);

inline bool is_visible(const std::optional<std::set<std::string>>& filter, const std::string& id) {
  return !filter || filter->count(id) != 0;
}

}  // namespace morvinta::companies
