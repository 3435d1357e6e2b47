/*
 * Turns parts of a request into typed values, and results into replies, for route handlers. A
 * change gets its company from change_company and can then pass through gated_change, whose
 * optional id is what pending_approval_reply takes. Path numbers that fail to parse become 400
 * rejections here. Nothing in these functions keeps state between calls; the company and the
 * caller come from the request context.
 */
#include "http/route_helpers.hpp"

#include <limits>

#include "books/approval_hooks.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/paginated.hpp"
#include "http/records/query.hpp"
#include "http/records/writer.hpp"
#include "http/request_identity.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"

namespace morvinta::http {

std::int32_t current_year() { return core::local_date(core::now()).year(); }

storage::Pagination list_page(std::uint32_t page, std::uint32_t per_page, std::optional<std::string> sort_by,
                              std::optional<std::string> sort_dir) {
  storage::Pagination p;
  p.sort_by = std::move(sort_by);
  p.sort_dir = std::move(sort_dir);
  // Page 0 comes before the first page: an empty page with the full total.
  p.page = page == 0 ? 1 : page;
  // The size drops to 0 along with the move to page 1: list_page(0, 50) gives page 1 with 0 rows,
  // while list_page(3, 50) keeps both numbers.
  p.per_page = page == 0 ? 0 : per_page;
  return p;
}

nlohmann::ordered_json paginated_json(nlohmann::ordered_json items, std::int64_t total, std::uint32_t page,
                                      std::uint32_t per_page) {
  // The three numbers are passed on as given, not derived from `items`, so an empty page can still
  // report a total of 120.
  storage::PaginatedResult<nlohmann::ordered_json> result{{}, total, page, per_page};
  for (auto& item : items) result.items.push_back(std::move(item));
  return records::to_json(result);
}

std::string change_company(RequestContext& ctx, const std::optional<std::string>& requested,
                           std::string_view permission) {
  // Has to run before company() is read, since it settles which company the request acts on.
  ctx.require_resolved_company(requested);
  std::string company = ctx.company();
  require_permission(ctx, company, permission);
  return company;
}

std::string change_company(RequestContext& ctx, storage::Lease& conn, const std::optional<std::string>& requested,
                           std::string_view permission) {
  ctx.require_resolved_company(requested);
  std::string company = ctx.company();
  require_permission(ctx, conn, company, permission);
  return company;
}

std::optional<std::string> gated_change(RequestContext& ctx, std::string company, std::string_view entity_type,
                                        std::string_view operation, std::optional<std::string> entity_id,
                                        std::string payload, const std::function<void(storage::Lease&)>& apply) {
  return books::gated_change(*ctx.app().pool,
                             {std::move(company), std::string(entity_type), std::string(operation),
                              std::move(entity_id), std::move(payload), acting_user(ctx)},
                             apply);
}

Response pending_approval_reply(const std::string& pending_change_id) {
  nlohmann::ordered_json out;
  // An ordered_json keeps insertion order, so the status comes first in the reply.
  out["status"] = "pending_approval";
  out["pending_change_id"] = pending_change_id;
  return Response::json(out);
}

Response created_reply(const std::string& id) {
  nlohmann::ordered_json out;
  out["status"] = "created";
  out["id"] = id;
  return Response::json(out);
}

std::int32_t path_year(const RequestContext& ctx) {
  const std::string& text = ctx.param("year");
  try {
    // The bounds are those of the return type, so the cast loses nothing: 2147483647 passes and
    // 2147483648 is refused.
    return static_cast<std::int32_t>(records::query_signed(text, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
  } catch (const records::QueryFault&) {
    throw records::Rejection(400, "Invalid URL: Cannot parse `" + text + "` to a `i32`");
  }
}

std::int64_t path_int64(const RequestContext& ctx, const std::string& name) {
  const std::string& text = ctx.param(name);
  try {
    return records::query_signed(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  } catch (const records::QueryFault&) {
    throw records::Rejection(400, "Invalid URL: Cannot parse `" + text + "` to a `i64`");
  }
}

Response file_download(std::shared_ptr<core::TempFile> file, const std::string& name, const std::string& type) {
  Response r = Response::empty(200);
  r.headers.set("content-type", type);
  r.headers.set("content-disposition", "attachment; filename=\"" + name + "\"");
  r.file = file->path();
  // The size is measured now, so the file must be completely written before this call.
  r.file_size = std::filesystem::file_size(file->path());
  // Moved last, because the lines above still read through `file`, which is null afterwards. The
  // response now holds a share, so the temporary file outlives this call.
  r.owner = std::move(file);
  return r;
}

}  // namespace morvinta::http
