#include "http/audit_middleware.hpp"

#include "http/app_state.hpp"
#include "http/request_identity.hpp"
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/dates.hpp"
#include "http/audit_queue.hpp"

namespace morvinta::http {

namespace {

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
    const std::string method = ctx.request.method;
    const std::string path = ctx.request.path.empty() ? "/" : ctx.request.path;
    const std::string query = ctx.request.query;
    const std::string session_id = counted_header(ctx.request.headers, "x-session-id").value_or("");

    Response response = next(ctx);

    if (method != "POST" && method != "PUT" && method != "DELETE") return response;
    if (response.status < 200 || response.status > 299) return response;
    if (!path.starts_with("/api/v1/") || path.starts_with("/api/v1/audit") || path.starts_with("/api/v1/auth")) {
      return response;
    }
    std::vector<std::string> segments;
    std::string_view rest(path);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    for (;;) {
      const auto slash = rest.find('/');
      segments.emplace_back(rest.substr(0, slash));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    std::string entity_type = segments.size() > 2 ? segments[2] : "";
    std::string entity_id = segments.size() > 3 ? segments[3] : "-";
    const std::string company = audited_company(ctx.request.body, query);
    std::string details = method + " " + path + "?" + core::utf8_prefix(query, 120);

    // Waits only when the queue is full (the writer behind): a change is
    // never answered without its audit row on its way.
    ctx.app().audit->post(AuditEntry{session_id, company, method, std::move(entity_type), std::move(entity_id),
                                     std::move(details), core::format_sqlite_utc(core::now())});
    return response;
  };
}

}  // namespace morvinta::http
