#include "http/audit_middleware.hpp"

#include "http/app_state.hpp"
#include "http/request_identity.hpp"
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "storage-sqlite/audit_log.hpp"

namespace morvinta::http {

namespace {

// The acting user of a recorded request: the session's user, "api-or-anon"
// without a session header, "unknown" when the session is not found.
std::string audit_actor(storage::Pool& pool, const std::string& session_id) {
  if (session_id.empty()) return "api-or-anon";
  try {
    auto conn = pool.acquire();
    auto& q = conn.cached("SELECT user_id FROM sessions WHERE id = ?1");
    q.bind(1, session_id);
    std::string user = q.executeStep() ? q.getColumn(0).getString() : "unknown";
    q.reset();
    return user;
  } catch (const std::exception&) {
    return "unknown";
  }
}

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

    ctx.app().background->post([pool = ctx.app().pool, session_id, company, entity_type, entity_id, method, details] {
      storage::append_audit_log(*pool, company, audit_actor(*pool, session_id), method, entity_type, entity_id,
                                details);
    });
    return response;
  };
}

}  // namespace morvinta::http
