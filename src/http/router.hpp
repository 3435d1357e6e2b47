#pragma once
// The router: method + path patterns ("/:param", "/*rest"), nesting under a
// prefix (which the nested router does not see), merging, middleware layers
// and a fallback. A route module is a function that fills a Router.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/http.hpp"
#include "http/route_access.hpp"

namespace morvinta::http {

struct AppState;

// A refusal decided outside the authentication layer's own pass (a company
// named by a body's record, or asked for while its check still waits):
// answered as it stands by the error layer. It is no std::exception on
// purpose: a handler's catch of failures must not turn a refusal into a
// failure of its own, nor go on past it.
struct RefusedRequest {
  Response response;
  explicit RefusedRequest(Response r) : response(std::move(r)) {}
};

// What a handler gets: the request, its path parameters, the shared state.
struct RequestContext {
  Request& request;
  std::shared_ptr<const AppState> state;
  // Decoded values of the ":name" segments of the matched pattern.
  std::unordered_map<std::string, std::string> params;
  // The path as the current router sees it (prefixes of nests removed).
  std::string path;
  // The owner of the API key the authentication layer admitted; none for a
  // session or an anonymous caller.
  std::optional<std::string> api_key_user{};
  // The matched route's pattern (nest prefixes included) and its declared
  // rule, known before any layer runs.
  std::string route_pattern{};
  RouteAccess access{};
  // The company the request acts on, resolved once by the authentication
  // layer from every place the request names one and checked there; none
  // outside the API or on public routes.
  std::optional<std::string> company_id{};
  // The signed-in user, or the owner of the admitted API key.
  std::optional<std::string> user_id{};
  // Whether the request itself named `company_id` (query, body, path or an
  // object), rather than falling back to "default".
  bool company_named = false;
  // The company an admitted API key is bound to; none for a session or a
  // key bound to no company.
  std::optional<std::string> key_company{};
  // A body in the array form names its company by position, which only its
  // record knows: the refusal for "default" waits until the record is read,
  // and stands if the record names no company the caller may use. While it
  // waits the request has no company: every way of learning it throws the
  // refusal, so no handler acts on a company before it is checked.
  std::optional<Response> deferred_refusal{};

  // The request's company ("default" when it names none and none was
  // resolved); throws RefusedRequest while the company's check still waits
  // for the body's record.
  const std::string& company() const;
  // Throws the waiting refusal (RefusedRequest) while the company's check
  // waits for the body's record; every helper that hands a handler its
  // company calls this first.
  void require_checked_company() const {
    if (deferred_refusal) throw RefusedRequest(*deferred_refusal);
  }
  // The acting user the authentication layer admitted; throws AuthFailed
  // "error.unauthorized" when there is none (outside the API).
  const std::string& user() const;

  const std::string& param(const std::string& name) const;  // throws when absent
  const AppState& app() const { return *state; }

  // The request's JSON body / query string read as record T; a refusal
  // (415, 413, 400, 422) is thrown and answered as plain text. A body whose
  // company field (company_id, target_company_id, in either form) names
  // another company than the one resolved for the request is refused with
  // AccessDenied "error.access_denied.company".
  // A body that names a company where the request named none elsewhere
  // makes that company the request's, once the route's rule holds there.
  // On a route that acts on a list of companies (`company_ids`), the rule
  // is checked for each listed company.
  template <class T>
  T body();
  // Throws AccessDenied "error.access_denied.company" when `named` (trimmed,
  // not blank) differs from the request's resolved company and the request
  // named that one; else adopts `named` under the route's rule (the rule's
  // refusal is thrown as RefusedRequest).
  void require_resolved_company(const std::string& named);
  void require_resolved_company(const std::optional<std::string>& named) {
    if (named) require_resolved_company(*named);
  }
  // The route's rule for each company of a list; see each_company().
  void require_listed_companies(const std::vector<std::string>& companies);
  template <class T>
  T query() const;
};

using Handler = std::function<Response(RequestContext&)>;

// One line of a router's route table.
struct RouteInfo {
  std::string method;
  std::string pattern;  // with the prefixes of nests, "/:name" for parameters
  RouteAccess access;
};

// How a route takes its body: at most `limit` bytes, held in memory or,
// when `spool`, written to a private temporary file as it arrives
// (Request::body_file) so that a large upload never sits in memory.
struct BodyRule {
  std::uint64_t limit = 0;
  bool spool = false;
  // A small request's route (see Router::small_request): the most its head
  // may hold; 0 for the server's own limit.
  std::uint64_t head_limit = 0;
};
using Next = std::function<Response(RequestContext&)>;
using Middleware = std::function<Response(RequestContext&, const Next&)>;

class Router {
 public:
  Router() = default;

  // `access` states what the route demands of its caller (see route_access.hpp).
  Router& route(std::string_view method, std::string_view pattern, Handler handler, RouteAccess access = {});
  Router& get(std::string_view pattern, Handler h, RouteAccess a = {}) {
    return route("GET", pattern, std::move(h), std::move(a));
  }
  Router& post(std::string_view pattern, Handler h, RouteAccess a = {}) {
    return route("POST", pattern, std::move(h), std::move(a));
  }
  Router& put(std::string_view pattern, Handler h, RouteAccess a = {}) {
    return route("PUT", pattern, std::move(h), std::move(a));
  }
  Router& patch(std::string_view pattern, Handler h, RouteAccess a = {}) {
    return route("PATCH", pattern, std::move(h), std::move(a));
  }
  Router& del(std::string_view pattern, Handler h, RouteAccess a = {}) {
    return route("DELETE", pattern, std::move(h), std::move(a));
  }
  // A route whose body may be larger than a JSON body (an upload): up to
  // `body_limit` bytes. Every other route reads at most the JSON limit.
  Router& upload(std::string_view method, std::string_view pattern, std::uint64_t body_limit, Handler handler,
                 RouteAccess access = {});
  // A route that takes only a small JSON request (a sign-in, say): a body
  // of at most `body_limit` bytes (413) and a head of at most `head_limit`
  // (431), both refused on the head, before anything waits on the request,
  // so that what waits is small however many wait.
  Router& small_request(std::string_view method, std::string_view pattern, std::uint64_t body_limit,
                        std::uint64_t head_limit, Handler handler, RouteAccess access = {});
  // An upload of up to `body_limit` bytes that is spooled to disk.
  Router& spooled_upload(std::string_view method, std::string_view pattern, std::uint64_t body_limit,
                         Handler handler, RouteAccess access = {});

  // Mounts `child` under `prefix`; the child sees the path without it.
  Router& nest(std::string_view prefix, Router child);
  // Mounts a handler for every method and every path under `prefix`.
  Router& nest_service(std::string_view prefix, Handler service);
  // Takes over every route of `other`, each keeping the layers of `other`.
  Router& merge(Router other);
  // Wraps everything this router answers (routes, nests, its fallback); the
  // layer added last is the outermost.
  Router& layer(Middleware middleware);
  // Answers what nothing else takes, whatever the method.
  Router& fallback(Handler handler);

  // Dispatches: 404 when nothing matches, 405 (with `allow`) when the path
  // matches but the method does not.
  Response handle(RequestContext& ctx) const;
  // The most the body of a request for this method and path may hold: what
  // its upload route names, else the JSON body limit.
  std::uint64_t body_limit(std::string_view method, std::string_view path) const;
  // The same with whether the body is spooled.
  BodyRule body_rule(std::string_view method, std::string_view path) const;
  // The route that would answer: its pattern, rule and parameters put into
  // `ctx` (what the layers see before the handler); false when none.
  bool describe_route(RequestContext& ctx) const;
  // Every route with its method, full pattern and declared rule, nests
  // included; nested services and fallbacks are not routes.
  std::vector<RouteInfo> routes() const;

 private:
  struct Entry;
  struct Match {
    std::vector<int> key;  // specificity, lower is more specific
    Handler handler;       // already wrapped in the layers on its way
    BodyRule body;
    std::string pattern{};
    RouteAccess access{};
    std::unordered_map<std::string, std::string> params{};
  };
  // The most specific route (or nested service) for the path, answering
  // 405 when it lacks the method; nullopt when no route takes the path.
  std::optional<Match> best_match(std::string_view method, std::string_view path) const;
  Handler with_layers(Handler inner) const;
  Router& set_body_rule(std::string_view method, std::string_view pattern, BodyRule rule);

  std::vector<std::shared_ptr<Entry>> entries_;
  std::vector<Middleware> layers_;
  std::optional<Handler> fallback_;
};

}  // namespace morvinta::http

#include "http/records/body.hpp"
#include "http/records/query.hpp"

namespace morvinta::http {

template <class T>
T RequestContext::body() {
  T value = records::read_json_body<T>(request);
  if constexpr (requires { require_resolved_company(value.company_id); }) require_resolved_company(value.company_id);
  if constexpr (requires { require_resolved_company(value.target_company_id); }) {
    require_resolved_company(value.target_company_id);
  }
  if constexpr (requires { require_listed_companies(value.company_ids); }) require_listed_companies(value.company_ids);
  if (deferred_refusal) throw RefusedRequest(*deferred_refusal);
  return value;
}

template <class T>
T RequestContext::query() const {
  return records::read_query<T>(request);
}

}  // namespace morvinta::http
