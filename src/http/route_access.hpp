#pragma once
// What a route demands of its caller, stated where the route is mounted and
// enforced by the authentication layer before the handler runs. Handlers may
// check finer rules of their own on top.
#include <string>
#include <string_view>
#include <utility>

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
  };
  Kind kind = Kind::Undeclared;
  std::string key;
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
};

inline RouteAccess public_route() { return {RouteAccess::Kind::Public, {}, {}, {}, {}, false}; }
inline RouteAccess signed_in() { return {RouteAccess::Kind::SignedIn, {}, {}, {}, {}, false}; }
inline RouteAccess own_account() { return {RouteAccess::Kind::OwnAccount, {}, {}, {}, {}, false}; }
inline RouteAccess member() { return {RouteAccess::Kind::Member, {}, {}, {}, {}, false}; }
inline RouteAccess needs(std::string_view key) { return {RouteAccess::Kind::Permission, std::string(key), {}, {}, {}, false}; }
// Writes open to whoever may change something in the company acted on: a
// key beyond looking (report.view, report.export) and the portal's own.
inline RouteAccess writer() { return {RouteAccess::Kind::Writer, {}, {}, {}, {}, false}; }
// Installation-wide actions; like the administrator guard, sessions only.
inline RouteAccess admin(std::string_view key) { return {RouteAccess::Kind::Admin, std::string(key), {}, {}, {}, true}; }
// What belongs to no company (currencies, exchange rates): sessions and keys alike.
inline RouteAccess installation(std::string_view key) {
  return {RouteAccess::Kind::Installation, std::string(key), {}, {}, {}, false};
}
inline RouteAccess portal(std::string_view key) { return {RouteAccess::Kind::Portal, std::string(key), {}, {}, {}, false}; }

// "needs admin.settings", "member", ... as the route table lists it.
std::string describe(const RouteAccess& rule);

}  // namespace morvinta::http
