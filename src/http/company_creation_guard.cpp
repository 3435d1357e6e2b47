#include "http/company_creation_guard.hpp"

#include <nlohmann/json.hpp>

#include "storage-sqlite/company_creation.hpp"

namespace morvinta::http {

std::optional<Response> company_in_creation_refusal(storage::Pool& pool, const std::string& company) {
  if (!storage::company_in_creation(pool, company)) return std::nullopt;
  nlohmann::ordered_json body;
  body["error"] = "Company '" + company + "' is being created by an audit-file import; try again once it has ended";
  body["error_key"] = "error.storage_busy";
  body["error_params"] = {{"company_id", company}};
  auto response = Response::json(body, 503);
  response.headers.add("Retry-After", "5");
  return response;
}

}  // namespace morvinta::http
