#pragma once
// The small status object every write route of the module answers.
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/http.hpp"

namespace morvinta::vat {

// {"status": status}
inline nlohmann::ordered_json status_object(std::string_view status) {
  nlohmann::ordered_json out;
  out["status"] = status;
  return out;
}
inline http::Response status_reply(std::string_view status) { return http::Response::json(status_object(status)); }

}  // namespace morvinta::vat
