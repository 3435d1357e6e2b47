/*
 * Finds the handler for a method and path and runs it inside the middleware layers around it.
 * Registration fills a list of entries: routes, nests, services and merged routers. best_match
 * tries the entries, recursing into child routers, and keeps the candidate with the lowest
 * specificity key; its handler comes back wrapped in the layers of each router it passed through.
 * handle, describe_route and body_rule all rest on that one search, so what is known before a
 * handler runs agrees with what is dispatched.
 */
#include "http/router.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/api_error.hpp"
#include "http/auth_middleware.hpp"
#include "core/text.hpp"

namespace morvinta::http {

namespace {

// Empty segments are kept, so "/a/" gives {"a", ""} and differs from "/a", while "/" and "" both
// give no segments. The views point into the caller's buffer, which must outlive them; callers
// also subtract pointers from them to find offsets.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return segments;
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

using Params = std::unordered_map<std::string, std::string>;

// Matches a pattern ("/a/:id/*rest") against a raw path.
std::optional<Params> match_pattern(const std::vector<std::string>& pattern, std::string_view path) {
  // Splitting comes before decoding, so an encoded slash inside a parameter does not start a new
  // segment. Fixed segments are compared undecoded.
  const auto segments = split_path(path);
  Params params;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto& p = pattern[i];
    if (!p.empty() && p.front() == '*') {
      if (i >= segments.size()) return std::nullopt;
      // The rest of the path, from this segment on.
      const auto offset = static_cast<std::size_t>(segments[i].data() - path.data());
      params[p.substr(1)] = core::percent_decode(path.substr(offset));
      return params;
    }
    if (i >= segments.size()) return std::nullopt;
    if (!p.empty() && p.front() == ':') {
      if (segments[i].empty()) return std::nullopt;
      params[p.substr(1)] = core::percent_decode(segments[i]);
    } else if (p != segments[i]) {
      return std::nullopt;
    }
  }
  if (segments.size() != pattern.size()) return std::nullopt;
  return params;
}

// The path below `prefix` ("/" when the path is the prefix itself).
std::optional<std::string> strip_prefix(const std::vector<std::string>& prefix, std::string_view path) {
  const auto segments = split_path(path);
  if (segments.size() < prefix.size()) return std::nullopt;
  // Whole segments are compared, so "/api" does not take "/apix". For "/api/users/7" the rest
  // starts at offset 5 and becomes "/users/7".
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] != segments[i]) return std::nullopt;
  }
  if (prefix.empty()) return std::string(path);
  if (segments.size() == prefix.size()) return std::string("/");
  const auto offset = static_cast<std::size_t>(segments[prefix.size()].data() - path.data());
  return "/" + std::string(path.substr(offset));
}

std::vector<std::string> pattern_segments(std::string_view pattern) {
  std::vector<std::string> out;
  for (auto s : split_path(pattern)) out.emplace_back(s);
  // A trailing "/" in a prefix adds nothing.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

const std::string& RequestContext::company() const {
  static const std::string fallback = "default";
  // Must come first: while the check waits, neither company_id nor the fallback may be handed out.
  require_checked_company();
  return company_id ? *company_id : fallback;
}

const std::string& RequestContext::user() const {
  if (!user_id) throw core::ApiError::auth_failed("error.unauthorized");
  return *user_id;
}

std::string describe(const RouteAccess& rule) {
  std::string text;
  switch (rule.kind) {
    case RouteAccess::Kind::Undeclared: text = "undeclared"; break;
    case RouteAccess::Kind::Public: text = "public"; break;
    case RouteAccess::Kind::SignedIn: text = "signed in"; break;
    case RouteAccess::Kind::OwnAccount: text = "own account"; break;
    case RouteAccess::Kind::Member: text = "member"; break;
    case RouteAccess::Kind::Permission: text = "needs " + rule.key; break;
    case RouteAccess::Kind::Writer: text = "any write key"; break;
    case RouteAccess::Kind::Admin: text = "admin " + rule.key; break;
    case RouteAccess::Kind::Installation: text = "installation " + rule.key; break;
    case RouteAccess::Kind::Portal: text = "portal " + rule.key; break;
    case RouteAccess::Kind::EachCompany: text = "needs " + rule.key + " in each of " + rule.company_list; break;
  }
  for (const auto& other : rule.other_keys) text += " or " + other;
  if (rule.write_key_too) text += " and a write key";
  if (!rule.company_param.empty()) text += ", company in :" + rule.company_param;
  if (rule.session_only && rule.kind != RouteAccess::Kind::Admin) text += ", sessions only";
  return text;
}

void RequestContext::require_resolved_company(const std::string& named) {
  // With neither a resolved company nor a waiting refusal there is nothing to compare, so the name
  // is ignored. Past this line, no waiting refusal means company_id is set, which the dereference
  // below relies on.
  if (!company_id && !deferred_refusal) return;
  const std::string trimmed = core::trim_unicode(named);
  if (trimmed.empty() || (!deferred_refusal && trimmed == *company_id)) return;
  if (company_named) throw core::ApiError::access_denied("error.access_denied.company");
  adopt_record_company(*this, trimmed);
}

void RequestContext::require_listed_companies(const std::vector<std::string>& companies) {
  if (access.kind != RouteAccess::Kind::EachCompany) return;
  check_listed_companies(*this, companies);
}

const std::string& RequestContext::param(const std::string& name) const {
  const auto it = params.find(name);
  if (it == params.end()) throw std::logic_error("route has no parameter " + name);
  return it->second;
}

// kind decides which of the fields below are in use; the others stay default. A Merged entry also
// leaves segments empty, since its child is matched against the whole path.
struct Router::Entry {
  enum class Kind { Route, Nest, Service, Merged } kind;
  std::vector<std::string> segments;
  struct Method {
    std::string name;
    Handler handler;
    RouteAccess access;
  };
  std::vector<Method> methods;                           // Route
  std::unordered_map<std::string, BodyRule> body_rules;  // Route: uploads by method
  Router child;                                          // Nest, Merged
  Handler service;                                       // Service
};

Router& Router::route(std::string_view method, std::string_view pattern, Handler handler, RouteAccess access) {
  auto segments = split_path(pattern);
  std::vector<std::string> owned(segments.begin(), segments.end());
  // Methods of one path share an entry so that a 405 can list them all in its allow header.
  // Patterns are compared as text, so "/a/:id" and "/a/:key" make two entries.
  for (auto& e : entries_) {
    if (e->kind == Entry::Kind::Route && e->segments == owned) {
      e->methods.push_back({std::string(method), std::move(handler), std::move(access)});
      return *this;
    }
  }
  // Entries are held by shared_ptr: copies of a Router share the ones already added, and a method
  // added to one of those shows in each copy.
  auto e = std::make_shared<Entry>();
  e->kind = Entry::Kind::Route;
  e->segments = std::move(owned);
  e->methods.push_back({std::string(method), std::move(handler), std::move(access)});
  entries_.push_back(std::move(e));
  return *this;
}

Router& Router::upload(std::string_view method, std::string_view pattern, std::uint64_t body_limit,
                       Handler handler, RouteAccess access) {
  // The route comes first: set_body_rule only touches entries that already exist and does nothing
  // when it finds none.
  route(method, pattern, std::move(handler), std::move(access));
  return set_body_rule(method, pattern, {body_limit, false});
}

Router& Router::small_request(std::string_view method, std::string_view pattern, std::uint64_t body_limit,
                              std::uint64_t head_limit, Handler handler, RouteAccess access) {
  route(method, pattern, std::move(handler), std::move(access));
  return set_body_rule(method, pattern, {body_limit, false, head_limit});
}

Router& Router::spooled_upload(std::string_view method, std::string_view pattern, std::uint64_t body_limit,
                               Handler handler, RouteAccess access) {
  route(method, pattern, std::move(handler), std::move(access));
  return set_body_rule(method, pattern, {body_limit, true});
}

Router& Router::set_body_rule(std::string_view method, std::string_view pattern, BodyRule rule) {
  const auto segments = split_path(pattern);
  const std::vector<std::string> owned(segments.begin(), segments.end());
  for (auto& e : entries_) {
    if (e->kind == Entry::Kind::Route && e->segments == owned) e->body_rules[std::string(method)] = rule;
  }
  return *this;
}

Router& Router::nest(std::string_view prefix, Router child) {
  auto e = std::make_shared<Entry>();
  e->kind = Entry::Kind::Nest;
  e->segments = pattern_segments(prefix);
  e->child = std::move(child);
  entries_.push_back(std::move(e));
  return *this;
}

Router& Router::nest_service(std::string_view prefix, Handler service) {
  auto e = std::make_shared<Entry>();
  e->kind = Entry::Kind::Service;
  e->segments = pattern_segments(prefix);
  e->service = std::move(service);
  entries_.push_back(std::move(e));
  return *this;
}

Router& Router::merge(Router other) {
  auto e = std::make_shared<Entry>();
  e->kind = Entry::Kind::Merged;
  e->child = std::move(other);
  entries_.push_back(std::move(e));
  return *this;
}

Router& Router::layer(Middleware middleware) {
  layers_.push_back(std::move(middleware));
  return *this;
}

Router& Router::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

// Each turn wraps what came before: with layers A then B the result is B(A(inner)), so B runs
// first and may answer without calling next. Layers are copied in, so the result does not depend
// on this router staying alive.
Handler Router::with_layers(Handler inner) const {
  for (const auto& layer : layers_) {
    inner = [layer, next = std::move(inner)](RequestContext& ctx) { return layer(ctx, next); };
  }
  return inner;
}

namespace {

// How specific a match is, segment by segment: a fixed segment beats a
// parameter, which beats a catch-all; the most specific route answers,
// whatever the order in which routes were added.
enum SegmentKind : int { kStatic = 0, kParam = 1, kRest = 2, kFallback = 3 };

std::vector<int> pattern_key(const std::vector<std::string>& pattern) {
  std::vector<int> key;
  for (const auto& p : pattern) {
    key.push_back(!p.empty() && p.front() == '*' ? kRest : !p.empty() && p.front() == ':' ? kParam : kStatic);
  }
  return key;
}

}  // namespace

// A route that takes the path but lacks the method still offers a 405 under its own key. So with
// GET on "/users/me" and POST on "/users/:id", a POST to "/users/me" gets the 405, as {0, 0} is
// lower than {0, 1}.
std::optional<Router::Match> Router::best_match(std::string_view method, std::string_view path) const {
  std::optional<Match> best;
  auto offer = [&](std::vector<int> key, Handler handler, BodyRule body = {records::kJsonBodyLimit, false},
                   std::string pattern = {}, RouteAccess access = {}, Params params = {}) {
    // Strictly lower, so between equal keys the entry added first stays.
    if (!best || key < best->key) {
      best = Match{std::move(key), std::move(handler), body, std::move(pattern), std::move(access), std::move(params)};
    }
  };
  for (const auto& e : entries_) {
    switch (e->kind) {
      case Entry::Kind::Route: {
        auto params = match_pattern(e->segments, path);
        if (!params) break;
        const Entry::Method* found = nullptr;
        for (const auto& m : e->methods) {
          // No break: when a method was added twice, the later handler is used.
          if (m.name == method) found = &m;
        }
        if (found == nullptr && method == "HEAD") {
          for (const auto& m : e->methods) {
            if (m.name == "GET") found = &m;
          }
        }
        if (found != nullptr) {
          // Looked up under the request's own method, so a HEAD answered by GET does not take a
          // rule stored for GET.
          const auto rule = e->body_rules.find(std::string(method));
          std::string pattern;
          for (const auto& s : e->segments) pattern += "/" + s;
          // Two copies are needed: the handler puts one into ctx when it runs, the other travels
          // in the Match for callers that fill ctx before the layers run.
          auto p = *params;
          offer(
              pattern_key(e->segments),
              [h = found->handler, p = std::move(*params)](RequestContext& ctx) {
                ctx.params = p;
                return h(ctx);
              },
              rule == e->body_rules.end() ? BodyRule{records::kJsonBodyLimit, false} : rule->second,
              pattern.empty() ? "/" : pattern, found->access, std::move(p));
          break;
        }
        std::string allow;
        for (const auto& m : e->methods) {
          allow += (allow.empty() ? "" : ",") + m.name;
          // GET also answers HEAD, so GET and POST give "GET,HEAD,POST".
          if (m.name == "GET") allow += ",HEAD";
        }
        offer(pattern_key(e->segments), [allow](RequestContext&) {
          auto r = Response::empty(405);
          r.headers.set("allow", allow);
          return r;
        });
        break;
      }
      case Entry::Kind::Nest:
      case Entry::Kind::Service: {
        auto rest = strip_prefix(e->segments, path);
        if (!rest) break;
        // Prefix segments are matched literally, even one starting with ":", so each counts as
        // fixed.
        std::vector<int> key(e->segments.size(), kStatic);
        if (e->kind == Entry::Kind::Service) {
          key.push_back(kRest);
          offer(std::move(key), [h = e->service, r = *rest](RequestContext& ctx) {
            ctx.path = r;
            return h(ctx);
          });
          break;
        }
        auto inner = e->child.best_match(method, *rest);
        if (!inner && e->child.fallback_) {
          inner = Match{{kFallback}, e->child.with_layers(*e->child.fallback_), {records::kJsonBodyLimit, false}};
        }
        if (inner) {
          key.insert(key.end(), inner->key.begin(), inner->key.end());
          std::string prefix;
          for (const auto& s : e->segments) prefix += "/" + s;
          offer(
              std::move(key),
              [h = std::move(inner->handler), r = *rest](RequestContext& ctx) {
                // Set inside this router's layers but outside the child's: layers here see the
                // path with the prefix, the child's see the rest. With nests two deep the outer
                // one sets the path first, then the inner one shortens it again.
                ctx.path = r;
                return h(ctx);
              },
              inner->body, inner->pattern.empty() ? std::string() : prefix + (inner->pattern == "/" ? "" : inner->pattern),
              std::move(inner->access), std::move(inner->params));
        }
        break;
      }
      case Entry::Kind::Merged:
        // Key and path pass through unchanged, so merged routes compete with this router's own.
        // The merged router's fallback is not consulted.
        if (auto inner = e->child.best_match(method, path)) {
          offer(std::move(inner->key), std::move(inner->handler), inner->body, std::move(inner->pattern),
                std::move(inner->access), std::move(inner->params));
        }
        break;
    }
  }
  if (best) best->handler = with_layers(std::move(best->handler));
  return best;
}

std::uint64_t Router::body_limit(std::string_view method, std::string_view path) const {
  return body_rule(method, path).limit;
}

// The limit belongs to the route that will answer; no match, a 405 and a nested service all get
// the JSON limit.
BodyRule Router::body_rule(std::string_view method, std::string_view path) const {
  const auto match = best_match(method, path);
  return match ? match->body : BodyRule{records::kJsonBodyLimit, false};
}

// True also covers a 405, a nested service or a nest's fallback, which leave the pattern empty and
// the access at its default. On false ctx is untouched.
bool Router::describe_route(RequestContext& ctx) const {
  const auto match = best_match(ctx.request.method, ctx.path.empty() ? ctx.request.path : ctx.path);
  if (!match) return false;
  ctx.route_pattern = match->pattern;
  ctx.access = match->access;
  ctx.params = match->params;
  return true;
}

std::vector<RouteInfo> Router::routes() const {
  std::vector<RouteInfo> out;
  for (const auto& e : entries_) {
    std::string prefix;
    for (const auto& s : e->segments) prefix += "/" + s;
    switch (e->kind) {
      case Entry::Kind::Route:
        for (const auto& m : e->methods) out.push_back({m.name, prefix.empty() ? "/" : prefix, m.access});
        break;
      case Entry::Kind::Nest:
        for (auto& inner : e->child.routes()) {
          inner.pattern = prefix + (inner.pattern == "/" ? "" : inner.pattern);
          // A "/" route in a nest without a prefix would otherwise be listed with an empty
          // pattern.
          if (inner.pattern.empty()) inner.pattern = "/";
          out.push_back(std::move(inner));
        }
        break;
      case Entry::Kind::Merged:
        for (auto& inner : e->child.routes()) out.push_back(std::move(inner));
        break;
      case Entry::Kind::Service:
        break;
    }
  }
  return out;
}

Response Router::handle(RequestContext& ctx) const {
  if (ctx.path.empty()) ctx.path = ctx.request.path;
  if (auto match = best_match(ctx.request.method, ctx.path)) {
    ctx.route_pattern = match->pattern;
    ctx.access = match->access;
    ctx.params = match->params;
    return match->handler(ctx);
  }
  // A fallback runs inside the layers; the plain 404 below does not pass through them.
  if (fallback_) return with_layers(*fallback_)(ctx);
  return Response::empty(404);
}

}  // namespace morvinta::http
