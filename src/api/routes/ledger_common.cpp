/*
 * Helpers for route handlers: they read the company and the year out of a request, shape the
 * paging for storage and for the answer, and turn the outcome of the approval gate into control
 * flow. A handler that gates a write asks held_back first, answers with pending_reply when that is
 * true, and otherwise carries on with the write itself.
 */
#include "api/routes/ledger_common.hpp"

#include <limits>

#include "api/records/query.hpp"
#include "api/request_identity.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"

namespace morvinta::api::routes {

std::string query_company(const RequestContext& ctx) {
  return requested_company(ctx.request.query).value_or("default");
}

std::int32_t current_year() { return core::local_date(core::now()).year(); }

storage::Pagination list_page(std::uint32_t page, std::uint32_t per_page, std::optional<std::string> sort_by,
                              std::optional<std::string> sort_dir) {
  storage::Pagination p;
  p.sort_by = std::move(sort_by);
  p.sort_dir = std::move(sort_dir);
  // Page 0 comes before the first page: an empty page with the full total.
  p.page = page == 0 ? 1 : page;
  // With page 0 and per_page 50 storage is asked for page 1 with 0 rows; paginated_json takes its
  // numbers separately, so a caller can still report page 0 and 50.
  p.per_page = page == 0 ? 0 : per_page;
  return p;
}

nlohmann::ordered_json paginated_json(nlohmann::ordered_json items, std::int64_t total, std::uint32_t page,
                                      std::uint32_t per_page) {
  nlohmann::ordered_json out;
  out["items"] = std::move(items);
  out["total"] = total;
  out["page"] = page;
  out["per_page"] = per_page;
  return out;
}

Response pending_reply(const approvals::GateOutcome& outcome) {
  nlohmann::ordered_json out;
  out["status"] = "pending_approval";
  out["pending_change_id"] = outcome.pending_change_id;
  return Response::json(out);
}

// A gate failure leaves as an internal error, so false means the caller has to do the write now.
bool held_back(const approvals::GateOutcome& outcome) {
  using Kind = approvals::GateOutcome::Kind;
  if (outcome.kind == Kind::Failure) throw core::ApiError::internal(outcome.message);
  return outcome.kind == Kind::Pending;
}

std::int32_t path_year(const RequestContext& ctx) {
  const std::string& text = ctx.param("year");
  try {
    return static_cast<std::int32_t>(records::query_signed(text, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
  } catch (const records::QueryFault&) {
    throw records::Rejection(400, "Invalid URL: Cannot parse `" + text + "` to a `i32`");
  }
}

}  // namespace morvinta::api::routes
