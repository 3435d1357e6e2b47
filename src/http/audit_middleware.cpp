#include "http/audit_middleware.hpp"

#include "http/app_state.hpp"
#include "http/request_identity.hpp"
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/dates.hpp"
#include "http/audit_queue.hpp"
#include "storage-sqlite/request_audit.hpp"

namespace morvinta::http {

namespace {

constexpr const char* kTarget = "morvinta::audit";

// The company the handler acted on: a JSON body names it first (the
// handlers resolve the body's company_id before the query string's), then
// the query string, decoded; else "default". A refused company never gets
// here: only successful requests are recorded.
std::string audited_company(const std::string& body, const std::string& query) {
  if (!body.empty() && (body.front() == '{' || body.front() == '[' || body.front() == ' ' || body.front() == '\n')) {
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_object()) {
      const auto it = doc.find("company_id");
      if (it != doc.end() && it->is_string()) return it->get<std::string>();
    }
  }
  const auto values = query_values(query, "company_id");
  return values.empty() ? "default" : values.front();
}

}  // namespace

Middleware audit_middleware() {
  return [](RequestContext& ctx, const Next& next) -> Response {
    const std::string& method = ctx.request.method;
    const std::string path = ctx.request.path.empty() ? "/" : ctx.request.path;
    if ((method != "POST" && method != "PUT" && method != "DELETE") || !path.starts_with("/api/v1/") ||
        path.starts_with("/api/v1/audit") || path.starts_with("/api/v1/auth")) {
      return next(ctx);
    }
    const std::string& query = ctx.request.query;
    std::vector<std::string> segments;
    std::string_view rest(path);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    for (;;) {
      const auto slash = rest.find('/');
      segments.emplace_back(rest.substr(0, slash));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    storage::AuditRow row;
    row.company_id = audited_company(ctx.request.body, query);
    row.action = method;
    row.entity_type = segments.size() > 2 ? segments[2] : "";
    row.entity_id = segments.size() > 3 ? segments[3] : "-";
    row.details = method + " " + path + "?" + core::utf8_prefix(query, 120);
    // The request's write transaction takes the row in with its change.
    storage::RequestAudit audit(std::move(row), counted_header(ctx.request.headers, "x-session-id").value_or(""));

    Response response = next(ctx);

    if (response.status < 200 || response.status > 299 || audit.written() || audit.discarded()) return response;
    // A change made without taking the row in (a statement committing
    // alone) gets it now, before the answer leaves, so that a kill cannot
    // part an answered change from its row. A row that cannot be written
    // leaves the answer as it is; the queue tries it again behind it.
    try {
      if (!storage::store_request_audit(*ctx.app().pool)) {
        // Refused by the table (an unknown company, say): logged where it failed.
        core::log::debugf(kTarget, "no audit row stored for {} {} of company {}", method, path,
                          audit.row().company_id);
      }
      return response;
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "the audit row of {} {} was not written before the answer: {}", method, path,
                        e.what());
    }
    const auto& r = audit.row();
    ctx.app().audit->post(AuditEntry{audit.session_id(), r.company_id, r.action, r.entity_type, r.entity_id, r.details,
                                     core::format_sqlite_utc(core::now())});
    return response;
  };
}

}  // namespace morvinta::http
