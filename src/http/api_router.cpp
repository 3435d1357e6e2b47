/*
 * Assembles the API router as layers around the route modules. A request enters through the layer
 * that sets the shared state and takes the database lease, passes the fixed response headers,
 * tracing, CORS, authentication, audit and the error layer, then reaches its module; the response
 * returns through them in reverse. An OPTIONS request turns back at CORS, so the layers inside it
 * never see it.
 */
#include "http/api_router.hpp"

#include <chrono>
#include <cstdlib>

#include "http/audit_middleware.hpp"
#include "http/auth_middleware.hpp"
#include "http/errors.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace morvinta::http {

// Null, invalid UTF-8 and blank input all give the local defaults. Otherwise blank pieces and
// those unfit for a header are dropped: "a, ,b" is split into a and b, while "," gives no origins
// at all, not the defaults. "*" opens the API to every origin only when it stands alone.
CorsOrigins cors_origins_from(const char* value) {
  std::string raw = value != nullptr && core::is_valid_utf8(value) ? value : "";
  CorsOrigins out;
  const std::string trimmed = core::trim_unicode(raw);
  if (trimmed == "*") {
    out.any = true;
    return out;
  }
  if (trimmed.empty()) {
    out.origins = {"http://localhost", "http://localhost:8080", "http://127.0.0.1", "http://127.0.0.1:8080"};
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    const auto comma = raw.find(',', start);
    std::string piece = core::trim_unicode(std::string_view(raw).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty() && is_header_value(piece)) out.origins.push_back(std::move(piece));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

Middleware cors_layer(CorsOrigins cors) {
  return [cors = std::move(cors)](RequestContext& ctx, const Next& next) -> Response {
    const std::string origin = ctx.request.headers.get("origin");
    std::optional<std::string> allowed;
    if (cors.any) {
      allowed = "*";
    } else if (ctx.request.headers.has("origin")) {
      // Origins match byte for byte, so scheme, case and port must agree with the configured text.
      for (const auto& o : cors.origins) {
        if (o == origin) allowed = origin;
      }
    }
    Response response;
    if (ctx.request.method == "OPTIONS") {
      // Preflight: answered here, before authentication and handlers.
      response = Response::empty(200);
      if (allowed) {
        response.headers.set("access-control-allow-methods", "*");
        response.headers.set("access-control-allow-headers", "*");
      }
    } else {
      response = next(ctx);
    }
    if (allowed) response.headers.set("access-control-allow-origin", *allowed);
    // Sent for origins not allowed too: the answer depends on the request's origin, and a cache
    // must not serve one origin's answer to another.
    response.headers.add("vary", "origin, access-control-request-method, access-control-request-headers");
    return response;
  };
}

Middleware trace_layer() {
  return [](RequestContext& ctx, const Next& next) -> Response {
    constexpr std::string_view target = "morvinta_api::trace";
    const auto start = std::chrono::steady_clock::now();
    core::log::debugf(target, "started processing request method={} uri={}", ctx.request.method, ctx.request.target);
    Response response = next(ctx);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    core::log::debugf(target, "finished processing request latency={} ms status={}", ms, response.status);
    // Only a 5xx is raised to error level; a 4xx shows in the debug lines alone.
    if (response.status >= 500 && response.status <= 599) {
      core::log::errorf(target, "response failed classification=Status code: {} latency={} ms", response.status, ms);
    }
    return response;
  };
}

Middleware header_if_absent(std::string name, std::string value) {
  return [name = std::move(name), value = std::move(value)](RequestContext& ctx, const Next& next) {
    Response response = next(ctx);
    response.headers.set_if_absent(name, value);
    return response;
  };
}

Router build_api_router(AppState state, std::vector<std::pair<std::string, Router>> modules) {
  auto shared = std::make_shared<const AppState>(std::move(state));
  // Read once here; a later change of the variable has no effect on the built router.
  const CorsOrigins cors = cors_origins_from(std::getenv("MORVINTA_CORS_ORIGINS"));

  Router api;
  for (auto& [prefix, module] : modules) api.nest(prefix, std::move(module));

  // From the inside out; the first layer added is the innermost.
  api.layer(error_layer());
  api.layer(audit_middleware());
  api.layer(auth_middleware());
  // Outside authentication, so that an answer given there still gets the CORS headers a browser
  // needs to read it.
  api.layer(cors_layer(cors));
  api.layer(trace_layer());
  api.layer(header_if_absent("x-content-type-options", "nosniff"));
  api.layer(header_if_absent("x-frame-options", "DENY"));
  api.layer(header_if_absent("x-xss-protection", "1; mode=block"));
  api.layer(header_if_absent("referrer-policy", "strict-origin-when-cross-origin"));
  api.layer(header_if_absent("permissions-policy", "camera=(), microphone=(), geolocation=()"));
  // Every handler and middleware sees the one shared state, and reads through
  // one connection, taken at the request's first look-up. A request that may
  // change the books reads past the log's gate: its write never waits for
  // the long reads in flight.
  api.layer([shared](RequestContext& ctx, const Next& next) {
    // This layer is added last and so runs first: the state must be in place before the audit
    // layer calls ctx.app().
    ctx.state = shared;
    if (!shared->pool) return next(ctx);
    // The lease and companies are named locals so that they last until next returns, covering the
    // inner layers and the handler.
    storage::RequestLease lease(*shared->pool, storage::work_of_method(ctx.request.method),
                                ctx.request.reads_wait_until);
    storage::ResolvedCompanies companies;  // the companies its writes must find unpurged
    return next(ctx);
  });
  return api;
}

}  // namespace morvinta::http
