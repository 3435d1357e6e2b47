// Account suggestion and exclusion rules: list, create, update, delete.
// Global rules are shared by every company, so touching one takes the
// installation's "admin.settings"; company rules take access to the company.
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/templates/account_rules.hpp"
#include "modules/templates/account_rules_records.hpp"
#include "modules/templates/handlers.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::templates {
using namespace morvinta::http;

namespace {

using core::ApiError;
using storage::bind_optional;
using Json = nlohmann::ordered_json;

// Runs before `require_rule_write` in each handler here, because that guard treats any scope other
// than "global" as a company rule. An empty `company_id` counts as missing for a company rule.
void validate_rule_scope(const std::string& scope, const std::optional<std::string>& company_id) {
  if (scope == "global") return;
  if (scope == "company") {
    if (company_id && !company_id->empty()) return;
    throw ApiError::validation("scope='company' vereist company_id");
  }
  throw ApiError::validation("scope moet 'global' of 'company' zijn");
}

// The guards of a rule written with this scope and company.
void require_rule_write(RequestContext& ctx, const std::string& scope, const std::optional<std::string>& company_id) {
  // Relies on `validate_rule_scope` having refused unknown scopes; a misspelt scope would
  // otherwise take the company branch.
  if (scope == "global") {
    require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  } else {
    // A rule of a company is the request's company's, checked under the
    // route's rule.
    ctx.require_resolved_company(company_id);
  }
}

// Tests the trimmed texts because the handlers store the trimmed texts: a prefix of three blanks
// would otherwise be stored as an empty one.
void require_suggestion_fields(const SuggestionRuleDto& b) {
  if (core::trim_unicode(b.prefix).empty() || core::trim_unicode(b.section_label).empty()) {
    throw ApiError::validation("prefix en section_label zijn verplicht");
  }
}

// The two match types are compared exactly, so "Prefix" is refused. The pattern is judged after
// trimming, the form in which it is stored.
void require_exclusion_fields(const ExclusionRuleDto& b) {
  if (b.match_type != "prefix" && b.match_type != "keyword") {
    throw ApiError::validation("error.account_rules.match_type_invalid");
  }
  if (core::trim_unicode(b.pattern).empty()) throw ApiError::validation("error.account_rules.pattern_required");
}

// Accepts the path text only when the whole of it was read as a 64-bit number. For "12abc" the
// parse stops after 2 of 5 characters, so it falls through to the same refusal as "abc" or a
// number out of range, whose exceptions are swallowed for that purpose.
std::int64_t path_id(RequestContext& ctx) {
  const std::string& text = ctx.param("id");
  std::size_t used = 0;
  try {
    const std::int64_t id = std::stoll(text, &used);
    if (used == text.size()) return id;
  } catch (const std::exception&) {
  }
  throw ApiError::validation("Invalid URL: Cannot parse `" + text + "` to a `i64`");
}

// The working company, and the reach of an update or delete.
struct RuleReach {
  // Bound as ?2 in `kReach`; company rules of other companies stay out of reach whatever
  // `allow_global` says.
  std::string company;
  // When false, a global rule is answered as not found instead of being changed.
  bool allow_global = false;
};

// Must run before `run_reached`, which trusts `allow_global` as it stands. The administrator check
// happens here, once, and only when the caller asked for global reach; without the flag the SQL
// condition itself keeps global rows out.
RuleReach rule_reach(RequestContext& ctx, const AllowGlobalQuery& q) {
  RuleReach reach{ctx.company(), q.allow_global.value_or(false)};
  if (reach.allow_global) require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  return reach;
}

// Takes parameters ?1 to ?3, so a statement that ends in this condition numbers its own values
// from ?4. For a global rule with id 7 and no `allow_global`, the first half fails on scope and
// the second on 0 = 1, so no row matches.
constexpr const char* kReach =
    "id = ?1 AND ((scope = 'company' AND company_id = ?2) OR (scope = 'global' AND ?3 = 1))";

// Runs one UPDATE or DELETE that ends in `kReach` within its own write transaction and returns the
// number of rows changed. Zero means that the id is absent or out of reach; the callers do not
// tell these apart. The locals are destroyed in reverse order, so the query goes before the
// transaction and the transaction before the lease.
int run_reached(RequestContext& ctx, const std::string& sql, std::int64_t id, const RuleReach& reach,
                const std::function<void(SQLite::Statement&)>& bind_rest = {}) {
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, sql);
    q->bind(1, id);
    q->bind(2, reach.company);
    q->bind(3, reach.allow_global ? 1 : 0);
    // An update binds its new column values here; a delete passes no function and the empty
    // default is skipped.
    if (bind_rest) bind_rest(*q);
    const int changed = q->exec();
    tx.commit();
    return changed;
  });
}

// Table and order become part of the SQL text, so they must stay fixed strings from this code, as
// the two list handlers pass them. The requested scope is only compared, never inserted. Any scope
// other than "company" or "global" gives both, with company rules first because "company" sorts
// before "global".
std::string list_sql(const char* table, const char* order, const std::string& scope) {
  if (scope == "company") return fmt::format("SELECT * FROM {} WHERE scope = 'company' AND company_id = ?1 ORDER BY {}", table, order);
  // The condition ?1 = ?1 filters nothing; it keeps parameter 1 in the statement, since
  // `list_rules` binds the company for every variant and binding a parameter that does not exist
  // is an error.
  if (scope == "global") return fmt::format("SELECT * FROM {} WHERE scope = 'global' AND ?1 = ?1 ORDER BY {}", table, order);
  return fmt::format("SELECT * FROM {} WHERE scope = 'global' OR company_id = ?1 ORDER BY scope, {}", table, order);
}

}  // namespace

// Reads columns by name, so the statement must select all of them, as SELECT * does. A NULL
// `company_id` or `notes` leaves its key out altogether, while `id` is always written, as null
// when `with_id` is false.
Json suggestion_rule_json(SQLite::Statement& q, bool with_id) {
  Json r;
  r["id"] = with_id ? Json(q.getColumn("id").getInt64()) : Json(nullptr);
  r["scope"] = q.getColumn("scope").getString();
  if (!q.getColumn("company_id").isNull()) r["company_id"] = q.getColumn("company_id").getString();
  r["prefix"] = q.getColumn("prefix").getString();
  r["account_type"] = q.getColumn("account_type").getString();
  r["section_label"] = q.getColumn("section_label").getString();
  r["priority"] = q.getColumn("priority").getInt64();
  if (!q.getColumn("notes").isNull()) r["notes"] = q.getColumn("notes").getString();
  return r;
}

// Follows the same conventions as `suggestion_rule_json` and has the same signature, so
// `list_rules` and the export can take either one as a function pointer.
Json exclusion_rule_json(SQLite::Statement& q, bool with_id) {
  Json r;
  r["id"] = with_id ? Json(q.getColumn("id").getInt64()) : Json(nullptr);
  r["scope"] = q.getColumn("scope").getString();
  if (!q.getColumn("company_id").isNull()) r["company_id"] = q.getColumn("company_id").getString();
  r["match_type"] = q.getColumn("match_type").getString();
  r["pattern"] = q.getColumn("pattern").getString();
  r["target_scope"] = q.getColumn("target_scope").getString();
  if (!q.getColumn("notes").isNull()) r["notes"] = q.getColumn("notes").getString();
  return r;
}

namespace {

// Serves both kinds of rule: the caller supplies the table, its order columns and the function
// that turns a row into JSON. The company is resolved before a connection is leased, and a missing
// scope is read as "all".
Response list_rules(RequestContext& ctx, const char* table, const char* order,
                    Json (*row)(SQLite::Statement&, bool)) {
  const auto q = ctx.query<RuleScopeQuery>();
  const std::string company = query_company(ctx);
  Json items = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery s(lease, list_sql(table, order, q.scope.value_or("all")));
    s->bind(1, company);
    Json out = Json::array();
    while (s->executeStep()) out.push_back(row(*s, true));
    return out;
  });
  return Response::json({{"items", std::move(items)}});
}

}  // namespace

Response list_suggestion_rules(RequestContext& ctx) {
  return list_rules(ctx, "account_suggestion_rules", "account_type, prefix", suggestion_rule_json);
}

Response list_exclusion_rules(RequestContext& ctx) {
  return list_rules(ctx, "account_exclusion_rules", "match_type, pattern", exclusion_rule_json);
}

// Shape and required fields are checked first, then the caller's rights, and only then is a
// connection leased. An `id` in the body is not used; the database assigns one and RETURNING hands
// it back.
Response create_suggestion_rule(RequestContext& ctx) {
  const auto b = ctx.body<SuggestionRuleDto>();
  validate_rule_scope(b.scope, b.company_id);
  require_suggestion_fields(b);
  require_rule_write(ctx, b.scope, b.company_id);
  const std::int64_t id = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, "
                           "section_label, priority, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id");
    q->bind(1, b.scope);
    bind_optional(*q, 2, b.company_id);
    q->bind(3, core::trim_unicode(b.prefix));
    q->bind(4, b.account_type);
    q->bind(5, core::trim_unicode(b.section_label));
    q->bind(6, b.priority);
    bind_optional(*q, 7, b.notes);
    q->executeStep();
    // The id is copied out before the reset, since the row can no longer be read afterwards.
    auto result = q->getColumn(0).getInt64();
    // A RETURNING insert stays active after its first row, and SQLite refuses to commit while a
    // writing statement is in progress, so the reset has to come before the commit.
    q->reset();
    tx.commit();
    return result;
  });
  return Response::json({{"id", id}}, 201);
}

// Here the guard runs before the field checks, so a caller without the right to write is refused
// before learning that the pattern or match type is wrong.
Response create_exclusion_rule(RequestContext& ctx) {
  const auto b = ctx.body<ExclusionRuleDto>();
  validate_rule_scope(b.scope, b.company_id);
  require_rule_write(ctx, b.scope, b.company_id);
  require_exclusion_fields(b);
  const std::int64_t id = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope, "
                           "notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id");
    q->bind(1, b.scope);
    bind_optional(*q, 2, b.company_id);
    q->bind(3, b.match_type);
    q->bind(4, core::trim_unicode(b.pattern));
    q->bind(5, b.target_scope);
    bind_optional(*q, 6, b.notes);
    q->executeStep();
    auto result = q->getColumn(0).getInt64();
    // Ends the RETURNING statement before the commit, as in `create_suggestion_rule`.
    q->reset();
    tx.commit();
    return result;
  });
  return Response::json({{"id", id}});
}

// Replaces every column of the rule: a body without `priority` sets it back to 0. The id comes
// from the path, and one in the body is ignored.
Response update_suggestion_rule(RequestContext& ctx) {
  const std::int64_t id = path_id(ctx);
  const auto q = ctx.query<AllowGlobalQuery>();
  const auto b = ctx.body<SuggestionRuleDto>();
  validate_rule_scope(b.scope, b.company_id);
  // An update is held to what a creation must meet.
  require_suggestion_fields(b);
  // Two checks cover two states of the rule. The reach decides which stored row may be touched;
  // `require_rule_write` then judges the scope and company it will have afterwards. Turning a
  // global rule into a company rule therefore needs `allow_global`, and turning a company rule
  // into a global one needs the administrator permission even without that flag.
  const RuleReach reach = rule_reach(ctx, q);
  require_rule_write(ctx, b.scope, b.company_id);
  const int changed = run_reached(
      ctx,
      std::string("UPDATE account_suggestion_rules SET scope = ?4, company_id = ?5, prefix = ?6, account_type = ?7, "
                  "section_label = ?8, priority = ?9, notes = ?10 WHERE ") + kReach,
      id, reach, [&](SQLite::Statement& s) {
        // Numbering continues after the three parameters that `run_reached` has bound; a column
        // added to the SET list needs its own number here too.
        s.bind(4, b.scope);
        bind_optional(s, 5, b.company_id);
        s.bind(6, core::trim_unicode(b.prefix));
        s.bind(7, b.account_type);
        s.bind(8, core::trim_unicode(b.section_label));
        s.bind(9, b.priority);
        bind_optional(s, 10, b.notes);
      });
  // The WHERE condition is tested against the row as it was before the update, so zero means that
  // the stored rule was absent or out of reach, not that the new values were equal.
  if (changed == 0) throw ApiError::not_found("rule", std::to_string(id));
  return Response::json({{"updated", true}});
}

// Works as `update_suggestion_rule` does, with the same check on both the stored row and the new
// scope, but binds only ?4 to ?9.
Response update_exclusion_rule(RequestContext& ctx) {
  const std::int64_t id = path_id(ctx);
  const auto q = ctx.query<AllowGlobalQuery>();
  const auto b = ctx.body<ExclusionRuleDto>();
  validate_rule_scope(b.scope, b.company_id);
  require_exclusion_fields(b);
  const RuleReach reach = rule_reach(ctx, q);
  require_rule_write(ctx, b.scope, b.company_id);
  const int changed = run_reached(
      ctx,
      std::string("UPDATE account_exclusion_rules SET scope = ?4, company_id = ?5, match_type = ?6, pattern = ?7, "
                  "target_scope = ?8, notes = ?9 WHERE ") + kReach,
      id, reach, [&](SQLite::Statement& s) {
        s.bind(4, b.scope);
        bind_optional(s, 5, b.company_id);
        s.bind(6, b.match_type);
        s.bind(7, core::trim_unicode(b.pattern));
        s.bind(8, b.target_scope);
        bind_optional(s, 9, b.notes);
      });
  if (changed == 0) throw ApiError::not_found("rule", std::to_string(id));
  return Response::json({{"updated", true}});
}

namespace {

// The path id is parsed first, so a malformed one is refused before any permission is looked up.
// The table name goes into the SQL text and must be a fixed string, as in the two handlers below.
Response delete_rule(RequestContext& ctx, const char* table) {
  const std::int64_t id = path_id(ctx);
  const RuleReach reach = rule_reach(ctx, ctx.query<AllowGlobalQuery>());
  if (run_reached(ctx, std::string("DELETE FROM ") + table + " WHERE " + kReach, id, reach) == 0) {
    throw ApiError::not_found("rule", std::to_string(id));
  }
  return Response::json({{"deleted", true}});
}

}  // namespace

Response delete_suggestion_rule(RequestContext& ctx) { return delete_rule(ctx, "account_suggestion_rules"); }
Response delete_exclusion_rule(RequestContext& ctx) { return delete_rule(ctx, "account_exclusion_rules"); }

}  // namespace morvinta::templates
