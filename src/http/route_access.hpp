#pragma once
// What a route demands of its caller, stated where the route is mounted and
// enforced by the authentication layer before the handler runs. Handlers may
// check finer rules of their own on top.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvinta::http {

struct RouteAccess {
  enum class Kind {
    Undeclared,  // mounted without a rule: the path decides, as for routes of tests
    Public,      // no sign-in at all
    SignedIn,    // any signed-in user or key; no company is involved
    OwnAccount,  // the caller's own account (sessions, password, second factor)
    Member,      // reads of the company acted on: any member of it
    Permission,  // the permission key `key`, held in the company acted on
    Writer,      // any key that changes the books (not only viewing keys), held in the company acted on
    Admin,       // the permission key `key` in company "default": installation-wide, sessions only
    Installation,  // the permission key `key` in company "default", for what belongs to no company
    Portal,      // the client portal's own routes: the portal key `key` in the company acted on
    EachCompany,  // a list of companies in the body field `company_list`: the key `key` in each of them
  };
  Kind kind = Kind::Undeclared;
  std::string key;
  // Keys that serve as well as `key`: the caller holds any one of them.
  std::vector<std::string> other_keys{};
  // The path parameter that names a company ("id" in "/companies/:id"); it
  // binds the request's company like the query and the body do.
  std::string company_param;
  // An object named by the path parameter `object_param` whose company binds
  // the request's company; `object_kind` is one of a fixed set of look-ups
  // ("scenario", "bank_match_rule", "suggestion_rule", "exclusion_rule",
  // "time_entry").
  std::string object_kind;
  std::string object_param;
  // Refuses API keys: a signed-in person must make the request.
  bool session_only = false;
  // A write that sends the company's figures out (by mail): besides `key`,
  // the caller holds a key that changes something in the company, so that
  // read-only callers and the portal's clients send nothing.
  bool write_key_too = false;
  // A missing key is answered 403 AccessDenied "error.permission_denied"
  // instead of the permission guard's 400.
  bool forbidden_status = false;
  // The body field (a list of company ids) of an EachCompany route.
  std::string company_list{};

  RouteAccess company_in_path(std::string param) && {
    company_param = std::move(param);
    return std::move(*this);
  }
  RouteAccess company_of(std::string kind, std::string param) && {
    object_kind = std::move(kind);
    object_param = std::move(param);
    return std::move(*this);
  }
  RouteAccess sessions_only() && {
    session_only = true;
    return std::move(*this);
  }
  RouteAccess with_write_key() && {
    write_key_too = true;
    return std::move(*this);
  }
  RouteAccess refused_with_403() && {
    forbidden_status = true;
    return std::move(*this);
  }
  // Every key the rule accepts: `key` and `other_keys`.
  std::vector<std::string> keys() const {
    std::vector<std::string> out{key};
    out.insert(out.end(), other_keys.begin(), other_keys.end());
    return out;
  }
};

// A rule of `kind` with its key.
inline RouteAccess route_rule(RouteAccess::Kind kind, std::string_view key = {}) {
  RouteAccess rule;
  rule.kind = kind;
  rule.key = std::string(key);
  return rule;
}

inline RouteAccess public_route() { return route_rule(RouteAccess::Kind::Public); }
inline RouteAccess signed_in() { return route_rule(RouteAccess::Kind::SignedIn); }
inline RouteAccess own_account() { return route_rule(RouteAccess::Kind::OwnAccount); }
inline RouteAccess member() { return route_rule(RouteAccess::Kind::Member); }
inline RouteAccess needs(std::string_view key) { return route_rule(RouteAccess::Kind::Permission, key); }
// Writes open to whoever may change something in the company acted on: a
// key beyond looking (report.view, report.export) and the portal's own.
inline RouteAccess writer() { return route_rule(RouteAccess::Kind::Writer); }
// Installation-wide actions; like the administrator guard, sessions only.
inline RouteAccess admin(std::string_view key) { return route_rule(RouteAccess::Kind::Admin, key).sessions_only(); }
// What belongs to no company (currencies, exchange rates): sessions and keys alike.
inline RouteAccess installation(std::string_view key) {
  return route_rule(RouteAccess::Kind::Installation, key);
}
inline RouteAccess portal(std::string_view key) { return route_rule(RouteAccess::Kind::Portal, key); }
// A route that acts on a list of companies named in the body field `list`:
// the caller may act on each and holds `key` in each; a company named
// anywhere else must be the one listed.
inline RouteAccess each_company(std::string_view list, std::string_view key) {
  auto rule = route_rule(RouteAccess::Kind::EachCompany, key);
  rule.company_list = std::string(list);
  return rule;
}
// Any one of `keys`, the first of which names the rule.
inline RouteAccess any_key_of(RouteAccess rule, std::initializer_list<std::string_view> keys) {
  for (const auto k : keys) {
    if (k != rule.key) rule.other_keys.emplace_back(k);
  }
  return rule;
}

// "needs admin.settings", "member", ... as the route table lists it.
std::string describe(const RouteAccess& rule);

}  // namespace morvinta::http
