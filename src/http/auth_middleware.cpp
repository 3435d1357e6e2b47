#include "http/auth_middleware.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <variant>

#include "http/app_state.hpp"
#include "http/company_creation_guard.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "http/people.hpp"
#include "http/records/json_reader.hpp"
#include "http/request_identity.hpp"
#include "core/api_error.hpp"
#include "core/digest.hpp"
#include "core/password.hpp"
#include "core/text.hpp"
#include "storage-sqlite/request_audit.hpp"

namespace morvinta::http {

namespace {

bool is_write(std::string_view method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

Response refuse(int status) { return Response::empty(status); }

struct SessionRow {
  std::string user_id;
  std::string expires_at;
  bool verified;
  bool active;
};

std::optional<SessionRow> read_session(storage::Pool& pool, const std::string& id) {
  auto conn = pool.acquire();
  auto q = conn.cached(
      "SELECT s.user_id, s.expires_at, s.verified, u.active FROM sessions s JOIN users u ON s.user_id = u.id "
      "WHERE s.id = ?1");
  q->bind(1, id);
  std::optional<SessionRow> row;
  if (q->executeStep()) {
    row = SessionRow{q->getColumn(0).getString(), q->getColumn(1).getString(), q->getColumn(2).getInt() != 0,
                     q->getColumn(3).getInt() != 0};
  }
  q->reset();
  return row;
}

struct KeyRow {
  std::string id;
  std::string key_hash;
  bool has_prefix;
  std::string company_id;
  std::string user_id;
};

std::vector<KeyRow> key_candidates(storage::Pool& pool, const std::string& prefix) {
  auto conn = pool.acquire();
  auto q = conn.cached(
      "SELECT ak.id, ak.key_hash, ak.key_prefix, ak.company_id, ak.user_id, u.active FROM api_keys ak JOIN users u "
      "ON ak.user_id = u.id WHERE ak.active = 1 AND u.active = 1 AND (ak.key_prefix = ?1 OR ak.key_prefix IS NULL)");
  q->bind(1, prefix);
  std::vector<KeyRow> rows;
  while (q->executeStep()) {
    rows.push_back({q->getColumn(0).getString(), q->getColumn(1).getString(), !q->getColumn(2).isNull(),
                    q->getColumn(3).getString(), q->getColumn(4).getString()});
  }
  return rows;
}

// A live, verified session of an active user: its user; else the refusal.
std::variant<std::string, Response> session_user(storage::Pool& pool, const std::string& session_id) {
  std::optional<SessionRow> session;
  try {
    session = read_session(pool, session_id);
  } catch (const std::exception&) {
    return refuse(500);
  }
  if (!session) return refuse(401);
  if (session->expires_at < now_rfc3339()) return refuse(401);
  if (!session->active || !session->verified) return refuse(401);
  return session->user_id;
}

// The key row still admits its caller: the key not revoked, its owner
// active (a removed owner takes the key with it).
bool key_still_admits(storage::Pool& pool, const std::string& key_id) {
  auto conn = pool.acquire();
  auto q = conn.cached(
      "SELECT 1 FROM api_keys ak JOIN users u ON ak.user_id = u.id WHERE ak.id = ?1 AND ak.active = 1 AND "
      "u.active = 1");
  q->bind(1, key_id);
  const bool found = q->executeStep();
  q->reset();
  return found;
}

// Failed checks of one key row from one client network, counted on the
// sign-in limiter under a name of their own: a client sending a wrong key
// uses up its own tries at that key only, never those of the network's
// other keys or sign-ins. A key stored without its prefix is a candidate for
// every token, so its tries are counted per prefix presented: made-up keys
// never use up those of the key's own holder.
std::string key_attempts(const KeyRow& key, const std::string& prefix, const std::string& network) {
  if (!key.has_prefix) return "api-key:" + key.id + "/" + prefix + "@" + network;
  return "api-key:" + key.id + "@" + network;
}

struct KeyCheck {
  std::optional<VerifiedKey> key;
  // Every row the prefix names has used up this network's tries.
  bool limited = false;
  std::vector<std::string> attempts;  // the tries' keys of the rows it names
};

// Verifies the presented key against the stored hashes of the rows its
// prefix names (rows with the prefix first, then those stored without
// one); the costly step that the cache saves. A prefix that names no key
// costs no hash. The hashes take their turns at the key checks' gate (one
// of their own, so that a key never waits behind sign-ins), so that a flood
// of guesses cannot take the machine's memory, each within its
// row's tries (failures and tries in flight together within the allowance,
// a success forgetting the failures). A wait at the gate sets the request
// aside: it has changed nothing yet.
KeyCheck verify_key(storage::Pool& pool, core::PasswordGate& gate, RateLimiter* limiter, const std::string& network,
                    const std::string& token) {
  const std::string prefix = core::utf8_prefix(token, 8);
  auto candidates = key_candidates(pool, prefix);
  std::stable_partition(candidates.begin(), candidates.end(), [](const KeyRow& c) { return c.has_prefix; });
  const KeyRow* key = nullptr;
  bool checked = false;
  std::vector<std::string> tried;
  for (const auto& c : candidates) {
    std::optional<bool> matched;
    if (limiter == nullptr) {
      matched = gate.verify(token, c.key_hash, core::PasswordGate::Wait::SetAside);
    } else {
      const std::string attempts = key_attempts(c, prefix, network);
      tried.push_back(attempts);
      if (limiter->limited_key({attempts})) continue;
      matched = gate.verify_within(token, c.key_hash, limiter->try_room({attempts}));
      if (!matched) continue;
    }
    checked = true;
    if (*matched) {
      key = &c;
      break;
    }
  }
  if (key == nullptr) return KeyCheck{std::nullopt, !candidates.empty() && !checked, std::move(tried)};
  if (!key->has_prefix) {
    try {
      auto conn = pool.acquire();
      auto q = conn.cached("UPDATE api_keys SET key_prefix = ?1 WHERE id = ?2 AND key_prefix IS NULL");
      q->bind(1, prefix);
      q->bind(2, key->id);
      q->exec();
    } catch (const std::exception&) {
      // Only speeds up the next lookup.
    }
  }
  return KeyCheck{VerifiedKey{key->id, key->user_id, key->company_id}, false, {}};
}

// The admitted key, or the refusal. A key not verified a moment ago is
// checked against each row its prefix names while the client address has
// tries left at that row.
std::variant<VerifiedKey, Response> admitted_key(storage::Pool& pool, RequestContext& ctx, const std::string& token) {
  ApiKeyCache* cache = ctx.app().api_keys.get();
  RateLimiter* limiter = ctx.app().login_limiter.get();
  const std::string digest = cache != nullptr ? core::sha256_hex(token) : std::string();
  std::optional<VerifiedKey> key;
  try {
    if (cache != nullptr) key = cache->find(digest);
    if (key && !key_still_admits(pool, key->key_id)) {
      cache->forget(digest);
      return refuse(401);
    }
    if (!key) {
      auto check = verify_key(pool, *ctx.app().key_checks, limiter, client_network(ctx.request), token);
      if (check.limited) {
        return api_error_into_response(limiter->refusal(check.attempts, "error.auth.rate_limited"));
      }
      key = std::move(check.key);
      if (key && cache != nullptr) cache->remember(digest, *key);
    }
  } catch (const core::GateFull& full) {
    return gate_full_into_response(full);
  } catch (const std::exception&) {
    return refuse(500);
  }
  if (!key) return refuse(401);
  return *key;
}

// The names under which a request names the company it acts on: the
// company itself, the company a copy goes to, the company a scenario copies.
constexpr std::array<std::string_view, 3> kCompanyFields = {"company_id", "target_company_id", "parent_company_id"};

// The companies the query names under the other company fields.
std::vector<std::string> query_companies(std::string_view raw_query) {
  std::vector<std::string> out;
  for (const auto field : kCompanyFields) {
    if (field == "company_id") continue;
    for (auto& value : query_values(raw_query, field)) {
      std::string company = core::trim_unicode(value);
      if (!company.empty()) out.push_back(std::move(company));
    }
  }
  return out;
}

// The company of an object the route names by id: one fixed look-up per
// kind of object; none when the object does not exist (the handler then
// answers that it is not found). Throws the database error.
struct ObjectLookup {
  const char* entity;  // as the not-found error names it
  const char* sql;
};

const ObjectLookup& object_lookup(const std::string& kind) {
  static const std::unordered_map<std::string, ObjectLookup> lookups{
      {"scenario", {"Scenario", "SELECT COALESCE(parent_company_id, id) FROM companies WHERE id = ?1"}},
      {"bank_match_rule", {"BankMatchRule", "SELECT company_id FROM bank_match_rules WHERE id = ?1"}},
      {"suggestion_rule", {"rule", "SELECT company_id FROM account_suggestion_rules WHERE id = ?1"}},
      {"exclusion_rule", {"rule", "SELECT company_id FROM account_exclusion_rules WHERE id = ?1"}},
      {"time_entry", {"TimeEntry", "SELECT company_id FROM time_entries WHERE id = ?1"}},
  };
  const auto lookup = lookups.find(kind);
  if (lookup == lookups.end()) throw std::logic_error("no company look-up for " + kind);
  return lookup->second;
}

std::optional<std::string> object_company(storage::Pool& pool, const std::string& kind, const std::string& id) {
  auto conn = pool.acquire();
  auto q = conn.cached(object_lookup(kind).sql);
  q->bind(1, id);
  std::optional<std::string> company;
  if (q->executeStep() && !q->getColumn(0).isNull()) company = q->getColumn(0).getString();
  q->reset();
  return company;
}

// A refusal about a company the query did not name (the body, the path or
// an object did) is answered as the company guard answers; one about the
// query's company is a bare 403.
Response company_refusal(bool query_named) {
  if (query_named) return refuse(403);
  return api_error_into_response(core::ApiError::access_denied("error.access_denied.company"));
}

// Every place the request names its company must name the same one: the
// query (every "company_id"), the JSON body and the route's company
// parameter. The named company, none, or the refusal.
std::variant<std::optional<std::string>, Response> named_company(storage::Pool& pool, const RequestContext& ctx) {
  if (conflicting_company_ids(ctx.request.query)) return refuse(403);
  std::optional<std::string> named = requested_company(ctx.request.query);
  auto add = [&](std::optional<std::string> other) {
    if (!other) return true;
    if (!named) named = other;
    return *named == *other;
  };
  for (auto& other : query_companies(ctx.request.query)) {
    if (!add(std::move(other))) return refuse(403);
  }
  const auto disagree = [] { return company_refusal(false); };
  for (auto& other : body_companies(ctx.request)) {
    if (!add(std::move(other))) return disagree();
  }
  if (!ctx.access.company_param.empty()) {
    const auto it = ctx.params.find(ctx.access.company_param);
    if (it != ctx.params.end() && !add(core::trim_unicode(it->second))) return disagree();
  }
  if (!ctx.access.object_kind.empty()) {
    const auto it = ctx.params.find(ctx.access.object_param);
    if (it != ctx.params.end()) {
      try {
        // An object of another company is not found in this one.
        if (!add(object_company(pool, ctx.access.object_kind, it->second))) {
          return api_error_into_response(core::ApiError::not_found(object_lookup(ctx.access.object_kind).entity,
                                                                   it->second));
        }
      } catch (const std::logic_error&) {
        throw;
      } catch (const std::exception&) {
        return refuse(500);
      }
    }
  }
  return named;
}

// The read-only rule: the user's groups (in one company, or in all of them)
// name "Readonly" and none of "Admin", "Boekhouder", "Api". A failed query
// counts as no.
bool is_read_only(storage::Pool& pool, std::string_view user, const std::optional<std::string>& company) {
  std::set<std::string> names;
  try {
    auto conn = pool.acquire();
    auto q = conn.cached(
        "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = "
        "ug.group_id WHERE ug.user_id = ?1 AND (?2 IS NULL OR ug.company_id = ?2)");
    q->bind(1, std::string(user));
    if (company) {
      q->bind(2, *company);
    } else {
      q->bind(2);
    }
    while (q->executeStep()) names.insert(q->getColumn(0).getString());
    q->reset();
  } catch (const std::exception&) {
    return false;
  }
  return names.count("Readonly") != 0 && names.count("Admin") == 0 && names.count("Boekhouder") == 0 &&
         names.count("Api") == 0;
}

bool is_company_scoped(RouteAccess::Kind kind) {
  return kind == RouteAccess::Kind::Member || kind == RouteAccess::Kind::Permission ||
         kind == RouteAccess::Kind::Writer || kind == RouteAccess::Kind::Portal;
}

// Routes mounted without a rule (those of tests): the path decides, as it
// did before routes declared their rules.
std::optional<Response> undeclared_refusal(storage::Pool& pool, RequestContext& ctx, const std::string& user,
                                           const std::string& company, bool by_key) {
  const auto& method = ctx.request.method;
  const std::string& path = ctx.request.path;
  if (by_key) {
    if (is_write(method) && is_read_only_user(pool, user)) return refuse(403);
    return std::nullopt;
  }
  if (is_write(method) && !path.starts_with("/api/v1/auth/") && is_read_only_user(pool, user)) return refuse(403);
  const bool open = (method == "GET" && (path == "/api/v1/companies" || path == "/api/v1/companies/dashboard")) ||
                    path.starts_with("/api/v1/auth/");
  if (!open) ctx.company_id = company;
  return std::nullopt;
}

// Holds the user one of the rule's keys in `company` (a Writer rule: any
// write key)? The installation administrator holds every key.
bool holds_any_key(storage::Pool& pool, const RouteAccess& rule, const std::string& company, const std::string& user) {
  if (rule.kind == RouteAccess::Kind::Writer) {
    if (has_write_permission(pool, company, user)) return true;
  } else {
    for (const auto& key : rule.keys()) {
      if (has_permission(pool, company, user, key)) return true;
    }
  }
  return is_installation_admin(pool, user);
}

// A rule that asks nothing but a key of looking at the company.
bool only_viewing_keys(const RouteAccess& rule) {
  if (rule.kind != RouteAccess::Kind::Permission) return false;
  for (const auto& key : rule.keys()) {
    if (key != "report.view" && key != "report.export") return false;
  }
  return true;
}

// A JSON body in the array form: its company, if any, sits at a position
// only its record knows.
bool names_company_by_position(const Request& request) {
  const auto first = request.body.find_first_not_of(" \t\r\n");
  return first != std::string::npos && request.body[first] == '[';
}

// Whether the company is closed is asked only once the caller's access to
// it holds: anyone else is refused as for any other company.
std::optional<Response> closed_refusal(storage::Pool& pool, const std::string& company, bool write_into) {
  try {
    return company_closure_refusal(pool, company, write_into);
  } catch (const std::exception&) {
    return refuse(500);
  }
}

// A route that acts on no company but was given one: a purge that has
// begun there still closes it to whoever may act on it (they would see
// part of its books as if it were whole).
std::optional<Response> purge_of_named_refusal(const RequestContext& ctx, storage::Pool& pool,
                                               const std::string& user, const std::string& company) {
  if (!ctx.company_named || company == "default") return std::nullopt;
  try {
    if (!storage::company_closure(pool, company).being_purged || !may_act_on(pool, user, company)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return refuse(500);
  }
  return closed_refusal(pool, company, false);
}

// An API key reaches no company but its own, and only where its owner may
// still act.
std::optional<Response> key_reach_refusal(const RequestContext& ctx, storage::Pool& pool, const std::string& user,
                                          const std::string& company, bool query_named) {
  // The key's company binds every company the request names.
  if (ctx.key_company && *ctx.key_company != company) return company_refusal(query_named);
  try {
    if (!may_act_on(pool, user, ctx.key_company.value_or(company))) return company_refusal(query_named);
  } catch (const std::exception&) {
    return refuse(500);
  }
  return std::nullopt;
}

// A route mounted without a rule.
std::optional<Response> undeclared_rule_refusal(RequestContext& ctx, storage::Pool& pool, const std::string& user,
                                                const std::string& company, bool by_key, bool write) {
  if (!by_key) {
    try {
      auto refusal = undeclared_refusal(pool, ctx, user, company, false);
      if (refusal) return refusal;
      if (ctx.company_id && !may_act_on(pool, user, company)) return refuse(403);
    } catch (const std::exception&) {
      return refuse(500);
    }
    return ctx.company_id ? closed_refusal(pool, company, write) : std::nullopt;
  }
  ctx.company_id = company;
  if (auto refusal = undeclared_refusal(pool, ctx, user, company, true)) return refusal;
  return closed_refusal(pool, company, write);
}

// The rules of routes that act on no one company (or on one only when the
// request names it).
std::optional<Response> unscoped_rule_refusal(RequestContext& ctx, storage::Pool& pool, const std::string& company,
                                              bool query_named) {
  const auto& rule = ctx.access;
  const std::string& user = *ctx.user_id;
  const bool by_key = ctx.api_key_user.has_value();
  const bool write = is_write(ctx.request.method);
  switch (rule.kind) {
    case RouteAccess::Kind::Undeclared:
      return undeclared_rule_refusal(ctx, pool, user, company, by_key, write);
    case RouteAccess::Kind::SignedIn:
      // No company to judge by: the read-only rule over every company.
      if (write && is_read_only_user(pool, user)) return refuse(403);
      return purge_of_named_refusal(ctx, pool, user, company);
    case RouteAccess::Kind::OwnAccount:
      if (by_key && write && is_read_only_user(pool, user)) return refuse(403);
      return purge_of_named_refusal(ctx, pool, user, company);
    case RouteAccess::Kind::Admin:
      if (!is_installation_admin(pool, user) && !has_permission(pool, "default", user, rule.key)) {
        return api_error_into_response(core::ApiError::access_denied("error.access_denied.admin_only"));
      }
      // A key held in "default" reaches a company only where its holder may act.
      try {
        if (ctx.company_named && !may_act_on(pool, user, company)) return company_refusal(query_named);
      } catch (const std::exception&) {
        return refuse(500);
      }
      if (ctx.company_named) {
        if (auto refusal = closed_refusal(pool, company, write)) return refusal;
      }
      ctx.company_id = company;
      return std::nullopt;
    case RouteAccess::Kind::Installation:
      // As the permission guard answers for company "default".
      if (!is_installation_admin(pool, user) && !has_permission(pool, "default", user, rule.key)) {
        return api_error_into_response(core::ApiError::validation("error.permission_denied"));
      }
      return purge_of_named_refusal(ctx, pool, user, company);
    case RouteAccess::Kind::EachCompany:
      // The listed companies are checked one by one when the body's record
      // is read; a company the request names besides them must be theirs.
      if (!ctx.company_named) return std::nullopt;
      try {
        if (!may_act_on(pool, user, company)) return company_refusal(query_named);
      } catch (const std::exception&) {
        return refuse(500);
      }
      if (auto refusal = closed_refusal(pool, company, write)) return refusal;
      ctx.company_id = company;
      return std::nullopt;
    case RouteAccess::Kind::Public:
      return std::nullopt;
    // Company-scoped: not asked here. Each kind is named, so that a new one
    // is a compiler's warning here rather than a rule passed unchecked.
    case RouteAccess::Kind::Member:
    case RouteAccess::Kind::Permission:
    case RouteAccess::Kind::Writer:
    case RouteAccess::Kind::Portal:
      break;
  }
  return std::nullopt;
}

// Company-scoped: access to the company, then the key held in it.
std::optional<Response> scoped_rule_refusal(RequestContext& ctx, storage::Pool& pool, const std::string& company,
                                            bool query_named) {
  const auto& rule = ctx.access;
  const std::string& user = *ctx.user_id;
  const bool write = is_write(ctx.request.method);
  try {
    if (!may_act_on(pool, user, company)) return company_refusal(query_named);
  } catch (const std::exception&) {
    return refuse(500);
  }
  // Writes open to members or to a key of looking (a report run, a preview)
  // change nothing of the company, and stay closed all the same to those
  // who are read-only there.
  if (write && (rule.kind == RouteAccess::Kind::Member || only_viewing_keys(rule)) && is_read_only(pool, user, company)) {
    return refuse(403);
  }
  if (rule.kind != RouteAccess::Kind::Member) {
    const bool holds = holds_any_key(pool, rule, company, user);
    // Sending the company's figures out takes a key that changes something.
    const bool writes = !rule.write_key_too || has_write_permission(pool, company, user) ||
                        is_installation_admin(pool, user);
    if (!holds || !writes) {
      // Read-only in this company: refused as the read-only rule refuses;
      // else as the permission guard answers.
      if (write && is_read_only(pool, user, company)) return refuse(403);
      if (rule.forbidden_status) {
        return api_error_into_response(core::ApiError::access_denied("error.permission_denied"));
      }
      return api_error_into_response(core::ApiError::validation("error.permission_denied"));
    }
  }
  if (auto refusal = closed_refusal(pool, company, write)) return refusal;
  ctx.company_id = company;
  return std::nullopt;
}

// The route's rule for the admitted caller (ctx.user_id, and ctx.key_company
// for a key) acting on `company`: none when it holds (ctx.company_id then
// set where the route acts on a company), else the refusal.
std::optional<Response> company_rule_refusal(RequestContext& ctx, storage::Pool& pool, const std::string& company,
                                             bool query_named) {
  if (ctx.api_key_user.has_value()) {
    if (auto refusal = key_reach_refusal(ctx, pool, *ctx.user_id, company, query_named)) return refusal;
  }
  if (!is_company_scoped(ctx.access.kind)) return unscoped_rule_refusal(ctx, pool, company, query_named);
  return scoped_rule_refusal(ctx, pool, company, query_named);
}

// One company of a list: the caller may act on it and holds the route's key
// there; else the refusal is thrown.
void check_listed_access(RequestContext& ctx, const std::string& company, bool write) {
  const auto denied = [] { return core::ApiError::access_denied("error.access_denied.company"); };
  // One request, one company where it names one; a key acts in its own.
  if (ctx.company_named && ctx.company_id && company != *ctx.company_id) throw denied();
  if (ctx.key_company && company != *ctx.key_company) throw denied();
  const std::string& user = ctx.user();
  auto& pool = *ctx.app().pool;
  try {
    if (!may_act_on(pool, user, company)) throw denied();
  } catch (const core::ApiError&) {
    throw;
  } catch (const std::exception& e) {
    throw core::ApiError::storage(e.what());
  }
  if (write && is_read_only(pool, user, company)) throw RefusedRequest(refuse(403));
  if (holds_any_key(pool, ctx.access, company, user)) return;
  throw core::ApiError::validation("error.permission_denied");
}

}  // namespace

// One pass that builds nothing but the company texts: the handler's record
// reader reads the body once more, and a 2 MB booking must not be parsed
// into a document for this.
std::vector<std::string> body_companies(const Request& request) {
  std::vector<std::string> out;
  records::JsonReader reader(request.body);
  try {
    if (reader.peek_ws() != '{') return out;
    reader.in_map([&] {
      bool first = true;
      std::string key;
      while (reader.next_key(first, key)) {
        reader.expect_colon();
        const bool company_field =
            std::find(kCompanyFields.begin(), kCompanyFields.end(), key) != kCompanyFields.end();
        if (company_field && reader.peek_ws() == '"') {
          reader.eat();
          std::string company = core::trim_unicode(reader.parse_string());
          if (!company.empty()) out.push_back(std::move(company));
        } else {
          reader.skip_value();
        }
      }
      return 0;
    });
  } catch (const records::RequestReadError&) {
    // Not one JSON object: the record reader refuses it in its own words.
    out.clear();
  }
  return out;
}

bool is_public_path(std::string_view path) {
  static const std::set<std::string_view> exact{
      "/api/v1/auth/mode",          "/api/v1/auth/login",          "/api/v1/auth/setup",
      "/api/v1/auth/totp/login",    "/api/v1/auth/auto-login",     "/api/v1/auth/needs-setup",
      "/api/v1/auth/forgot-password", "/api/v1/auth/reset-password-token", "/api/v1/auth/invite-info",
      "/api/v1/auth/accept-invite", "/api/v1/oauth/providers",     "/api/v1/settings/version",
      "/api/v1/integrations/psd2/callback"};
  return exact.count(path) != 0 || path.starts_with("/api/v1/oauth/login") ||
         path.starts_with("/api/v1/oauth/callback");
}

bool is_read_only_user(storage::Pool& pool, std::string_view user_id) {
  return is_read_only(pool, user_id, std::nullopt);
}

std::optional<Response> authentication_refusal(RequestContext& ctx, bool body_pending) {
  // Only this check may say which company an API key belongs to.
  ctx.request.headers.remove("x-morvinta-key-company");
  ctx.company_id.reset();
  ctx.user_id.reset();
  ctx.api_key_user.reset();
  ctx.key_company.reset();
  ctx.company_named = false;
  ctx.deferred_refusal.reset();
  const std::string& path = ctx.request.path.empty() ? std::string("/") : ctx.request.path;
  // A route's own rule decides; the fixed public paths are public unless
  // their route demands more (saving a sign-on provider).
  const bool declared = ctx.access.kind != RouteAccess::Kind::Undeclared;
  if (!path.starts_with("/api/v1/") || ctx.access.kind == RouteAccess::Kind::Public ||
      (!declared && is_public_path(path))) {
    return std::nullopt;
  }

  // Conflicting company parameters are refused before any credential.
  if (conflicting_company_ids(ctx.request.query)) return refuse(403);
  const auto session_id = counted_header(ctx.request.headers, "x-session-id").value_or("");
  const auto token = bearer_token(ctx.request.headers).value_or("");
  if (session_id.empty() && token.empty()) return refuse(401);
  auto& pool = *ctx.app().pool;
  const bool by_key = !token.empty();

  std::string user;
  std::optional<VerifiedKey> key;
  if (by_key) {
    auto key_or_refusal = admitted_key(pool, ctx, token);
    if (auto* refusal = std::get_if<Response>(&key_or_refusal)) return std::move(*refusal);
    key = std::get<VerifiedKey>(key_or_refusal);
    if (ctx.access.session_only) {
      // As the administrator guard answers a key it takes for a session.
      return api_error_into_response(core::ApiError::auth_failed("error.auth.invalid_session"));
    }
    user = key->user_id;
  } else {
    auto user_or_refusal = session_user(pool, session_id);
    if (auto* refusal = std::get_if<Response>(&user_or_refusal)) return std::move(*refusal);
    user = std::get<std::string>(user_or_refusal);
  }
  // From here on the request, whichever credential it came with, is its user's.
  count_as_user(ctx.app().people.get(), by_key ? token : session_id, user);

  // The company is read exactly as the handlers read it (decoded, trimmed),
  // so an encoded value cannot pass here and mean something else there.
  auto named_or_refusal = named_company(pool, ctx);
  if (auto* refusal = std::get_if<Response>(&named_or_refusal)) return std::move(*refusal);
  const auto named = std::get<std::optional<std::string>>(named_or_refusal);
  if (body_pending && !named) return std::nullopt;

  if (key) {
    ctx.api_key_user = user;
    if (!key->company_id.empty()) {
      ctx.key_company = key->company_id;
      if (is_header_value(key->company_id)) ctx.request.headers.set("x-morvinta-key-company", key->company_id);
    }
  }
  ctx.user_id = user;
  ctx.company_named = named.has_value();
  auto refusal = company_rule_refusal(ctx, pool, named.value_or("default"),
                                      requested_company(ctx.request.query).has_value());
  if (refusal && !named && is_company_scoped(ctx.access.kind) && names_company_by_position(ctx.request)) {
    // Its record may name a company where the caller is admitted. Until it
    // does, the request has no company at all (not "default"): whatever asks
    // for one gets the refusal.
    ctx.deferred_refusal = std::move(*refusal);
    ctx.company_id.reset();
    return std::nullopt;
  }
  if (refusal) {
    ctx.user_id.reset();
    ctx.api_key_user.reset();
  }
  return refusal;
}

void adopt_record_company(RequestContext& ctx, const std::string& company) {
  if (!ctx.user_id) throw core::ApiError::access_denied("error.access_denied.company");
  ctx.company_named = true;
  auto refusal = company_rule_refusal(ctx, *ctx.app().pool, company, false);
  // The record's company decides now: its own refusal (a closed company's,
  // say) is the answer, not the one that waited for it.
  ctx.deferred_refusal.reset();
  if (refusal) throw RefusedRequest(std::move(*refusal));
  // The audit row was made before the record was read, under "default".
  if (ctx.company_id) storage::file_request_audit_under(*ctx.company_id);
}

void check_listed_companies(RequestContext& ctx, const std::vector<std::string>& listed) {
  std::vector<std::string> companies;
  for (const auto& company : listed) {
    std::string trimmed = core::trim_unicode(company);
    if (std::find(companies.begin(), companies.end(), trimmed) == companies.end()) companies.push_back(std::move(trimmed));
  }
  auto& pool = *ctx.app().pool;
  const bool write = is_write(ctx.request.method);
  if (!ctx.app().single_user) {
    for (const auto& company : companies) check_listed_access(ctx, company, write);
  }
  // Only once every listed company is the caller's: whether one of them is
  // closed is no answer to give anyone else.
  refuse_closed_companies(pool, companies, write);
}

void refuse_closed_companies(storage::Pool& pool, const std::vector<std::string>& companies, bool write) {
  for (const auto& company : companies) {
    std::optional<Response> refusal;
    try {
      refusal = company_closure_refusal(pool, core::trim_unicode(company), write);
    } catch (const std::exception& e) {
      throw core::ApiError::storage(e.what());
    }
    if (refusal) throw RefusedRequest(std::move(*refusal));
  }
}

Middleware auth_middleware() {
  return [](RequestContext& ctx, const Next& next) -> Response {
    if (auto refusal = authentication_refusal(ctx)) return std::move(*refusal);
    Response response = next(ctx);
    // A handler that never read the record its refusal waited for.
    if (ctx.deferred_refusal) return std::move(*ctx.deferred_refusal);
    return response;
  };
}

}  // namespace morvinta::http
