#include "http/company_creation_guard.hpp"

#include <nlohmann/json.hpp>

#include "storage-sqlite/company_creation.hpp"
#include "storage-sqlite/purge.hpp"

namespace morvinta::http {

namespace {

Response busy(const std::string& company, const std::string& text) {
  nlohmann::ordered_json body;
  body["error"] = text;
  body["error_key"] = "error.storage_busy";
  body["error_params"] = {{"company_id", company}};
  auto response = Response::json(body, 503);
  response.headers.add("Retry-After", "5");
  return response;
}

}  // namespace

std::optional<Response> company_in_creation_refusal(storage::Pool& pool, const std::string& company) {
  if (!storage::company_in_creation(pool, company)) return std::nullopt;
  return busy(company, "Company '" + company + "' is being created by an audit-file import; try again once it has ended");
}

std::optional<Response> company_purge_refusal(storage::Pool& pool, const std::string& company) {
  if (!storage::company_being_purged(pool, company)) return std::nullopt;
  return busy(company, "Company '" + company + "' is being purged");
}

}  // namespace morvinta::http
