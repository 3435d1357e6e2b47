/*
 * Turns the state the database reports for a company into the refusal a request gets, or none when
 * it may go on. company_closure_refusal notes the company, looks its closure up once and puts that
 * one result through the purge rule, the existence rule and the creation rule in turn; the first
 * refusal found is the answer.
 */
#include "http/company_creation_guard.hpp"

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/errors.hpp"
#include "storage-sqlite/company_purges.hpp"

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

std::optional<Response> company_in_creation_refusal(const storage::CompanyClosure& closure, const std::string& company,
                                                    bool write) {
  if (!write || !closure.being_created) return std::nullopt;
  return busy(company, "Company '" + company + "' is being created by an audit-file import; try again once it has ended");
}

std::optional<Response> company_purge_refusal(const storage::CompanyClosure& closure, const std::string& company) {
  if (!closure.being_purged) return std::nullopt;
  return busy(company, "Company '" + company + "' is being purged");
}

std::optional<Response> company_closure_refusal(storage::Pool& pool, const std::string& company, bool write) {
  if (company == "default") return std::nullopt;
  // Noted before the look-up: a purge that begins after it still refuses
  // this request's writes.
  storage::note_resolved_company(pool, company);
  const auto closure = storage::company_closure(pool, company);
  // Asked before the existence check, so a read of a company under purge gets the 503 that invites
  // a retry, even where the closure says the company does not exist.
  if (auto refusal = company_purge_refusal(closure, company)) return refusal;
  if (!write && !closure.exists) return api_error_into_response(core::ApiError::not_found("Company", company));
  return company_in_creation_refusal(closure, company, write);
}

}  // namespace morvinta::http
