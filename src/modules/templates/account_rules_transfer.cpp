// Account rules in bulk: promotion to global, copy between companies,
// export and import of the rule document, and the built-in default set.
// Each writing route checks everything first and writes in one transaction.
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/rate_limiter.hpp"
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

// Pairs a table with the columns that a copy carries over, so one piece of SQL can serve both
// kinds of rule.
struct RuleTable {
  const char* table;
  const char* columns;  // copied besides scope and company
};
// The id is left out on purpose of the copy: each copied row gets a new one. A column added to the
// table must be listed here as well, or copies will lack its value.
constexpr RuleTable kSuggestions{"account_suggestion_rules", "prefix, account_type, section_label, priority, notes"};
constexpr RuleTable kExclusions{"account_exclusion_rules", "match_type, pattern, target_scope, notes"};

// Builds numbered SQL parameters: count 3 with first 2 gives "?2, ?3, ?4". Count 0 gives an empty
// text, and both callers avoid that case, one by returning early and one by leaving out the id
// condition.
std::string placeholders(std::size_t count, int first) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? ", ?" : "?") + std::to_string(first + static_cast<int>(i));
  return out;
}

// The fields follow the order of the initialisers below, which are positional, so reordering
// members would silently shift texts into other columns.
struct DefaultSuggestion {
  const char *prefix, *account_type, *section_label;
  int priority;
  const char* notes;
};
// Prefix, account type and label together identify a default when it is restored. Editing one of
// these three makes the next restore add a new row beside the old one; editing only the priority
// or the notes leaves rows already stored as they are.
constexpr DefaultSuggestion kDefaultSuggestions[] = {
    {"00", "Balance", "Materiele vaste activa", 100, "Vaste activa"},
    {"06", "Balance", "Eigen vermogen", 100, "Kapitaalrekeningen"},
    {"07", "Balance", "Voorzieningen", 100, "Voorzieningen"},
    {"08", "Balance", "Langlopende schulden", 100, "Langlopende schulden"},
    {"10", "Balance", "Liquide middelen", 100, "Kas"},
    {"11", "Balance", "Liquide middelen", 100, "Bank"},
    {"12", "Balance", "Overlopende activa", 100, "Overlopende activa"},
    {"13", "Balance", "Handelsdebiteuren", 100, "Debiteuren"},
    {"14", "Balance", "Voorraden", 100, "Voorraden"},
    {"15", "Balance", "Te vorderen Omzetbelasting", 100, "OB-rekeningen"},
    {"16", "Balance", "Handelscrediteuren", 100, "Crediteuren"},
    {"17", "Balance", "Overige schulden en overlopende passiva", 100, "Kortlopende schulden"},
    {"18", "Balance", "Overige schulden en overlopende passiva", 100, "Overige"},
    {"19", "Balance", "Overige schulden en overlopende passiva", 100, "Overige"},
    {"30", "Balance", "Voorraden", 100, "Voorraad goederen"},
    {"40", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"41", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop diensten"},
    {"42", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop materialen"},
    {"50", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"51", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"52", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"70", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoopwaarde"},
    {"43", "ProfitLoss", "Huisvestingskosten", 100, "Huur, energie"},
    {"44", "ProfitLoss", "Administratie- en advieskosten", 100, "Accountant"},
    {"45", "ProfitLoss", "Kantoorkosten", 100, "Kantoor"},
    {"46", "ProfitLoss", "Vervoerskosten", 100, "Auto"},
    {"47", "ProfitLoss", "Verkoopkosten", 100, "Marketing"},
    {"48", "ProfitLoss", "Algemene kosten", 100, "Algemeen"},
    {"49", "ProfitLoss", "Afschrijvingen", 100, "Afschrijvingen"},
    {"80", "ProfitLoss", "Netto-omzet", 100, "Omzet"},
    {"90", "ProfitLoss", "Financiele baten", 100, "Rentebaten"},
    {"92", "ProfitLoss", "Financiele baten", 100, "Overige baten"},
    {"94", "ProfitLoss", "Financiele lasten", 100, "Rentelasten"},
    {"95", "ProfitLoss", "Financiele lasten", 100, "Overige lasten"},
    {"99", "ProfitLoss", "Algemene kosten", 50, "Fallback"},
};

struct DefaultExclusion {
  const char *match_type, *pattern, *target_scope, *notes;
};
// Match type and pattern identify an entry on restore, so a changed `target_scope` does not reach
// an installation that already holds the pattern.
constexpr DefaultExclusion kDefaultExclusions[] = {
    {"prefix", "999", "all", "Technische/afsluitrekeningen"},
    {"keyword", "resultaat huidig", "pl_all", "Resultaat huidig boekjaar"},
    {"keyword", "resultaat vorige", "pl_all", "Resultaat vorige boekjaren"},
    {"keyword", "winst huidig", "pl_all", "Winst huidig boekjaar"},
    {"keyword", "winst vorige", "pl_all", "Winst vorige boekjaren"},
    {"keyword", "verlies huidig", "pl_all", "Verlies huidig boekjaar"},
    {"keyword", "verlies vorige", "pl_all", "Verlies vorige boekjaren"},
    {"keyword", "uitzoeken", "pl_all", "Uitzoeken (suspense)"},
};

// Compares all three texts exactly, among global rules only. It runs on the caller's connection
// and so sees rows inserted earlier in the same transaction: a rule that occurs twice in one
// import is stored once.
bool global_suggestion_exists(storage::Lease& conn, const std::string& prefix, const std::string& type,
                              const std::string& label) {
  storage::CachedQuery q(conn,
                         "SELECT COUNT(*) FROM account_suggestion_rules WHERE scope = 'global' AND prefix = ?1 "
                         "AND account_type = ?2 AND section_label = ?3");
  q->bind(1, prefix);
  q->bind(2, type);
  q->bind(3, label);
  q->executeStep();
  // COUNT(*) always yields exactly one row, so the column can be read without testing the result
  // of the step.
  return q->getColumn(0).getInt64() > 0;
}

// Target scope and notes are not compared: an imported global rule with a known match type and
// pattern counts as existing even when its target differs.
bool global_exclusion_exists(storage::Lease& conn, const std::string& match_type, const std::string& pattern) {
  storage::CachedQuery q(conn,
                         "SELECT COUNT(*) FROM account_exclusion_rules WHERE scope = 'global' AND match_type = ?1 "
                         "AND pattern = ?2");
  q->bind(1, match_type);
  q->bind(2, pattern);
  q->executeStep();
  return q->getColumn(0).getInt64() > 0;
}

// Opens no transaction of its own; the import and the restore call it many times inside one, so
// that their rows are committed together. It does not look for an equal rule first, which is up to
// the caller.
void insert_suggestion(storage::Lease& conn, const std::string& scope, const std::optional<std::string>& company,
                       const std::string& prefix, const std::string& type, const std::string& label,
                       std::int64_t priority, const std::optional<std::string>& notes) {
  storage::CachedQuery q(conn,
                         "INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, "
                         "priority, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  q->bind(1, scope);
  bind_optional(*q, 2, company);
  q->bind(3, prefix);
  q->bind(4, type);
  q->bind(5, label);
  q->bind(6, priority);
  bind_optional(*q, 7, notes);
  q->exec();
}

// Relies on the caller's transaction and duplicate check in the same way as `insert_suggestion`.
void insert_exclusion(storage::Lease& conn, const std::string& scope, const std::optional<std::string>& company,
                      const std::string& match_type, const std::string& pattern, const std::string& target_scope,
                      const std::optional<std::string>& notes) {
  storage::CachedQuery q(conn,
                         "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope, "
                         "notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  q->bind(1, scope);
  bind_optional(*q, 2, company);
  q->bind(3, match_type);
  q->bind(4, pattern);
  q->bind(5, target_scope);
  bind_optional(*q, 6, notes);
  q->exec();
}

}  // namespace

// Copies the company-scoped rules of `source` (only `ids` when given) to
// `target` as new company rules. REQUIRES: inside the caller's transaction.
std::int64_t copy_company_rules(storage::Lease& conn, const char* table, const char* columns,
                                const std::string& source, const std::string& target,
                                const std::vector<std::int64_t>& ids) {
  // The same column list fills both the INSERT and the SELECT, so each value lands in the column
  // it came from. Scope and company are not taken from the source row but written as 'company' and
  // the target.
  std::string sql = fmt::format(
      "INSERT INTO {0} (scope, company_id, {1}) SELECT 'company', ?2, {1} FROM {0} "
      "WHERE scope = 'company' AND company_id = ?1",
      table, columns);
  // The id condition is added to the company condition, so an id of a global rule or of a third
  // company copies nothing. Ids start at ?3, after source and target: with two ids the text ends
  // in "IN (?3, ?4)".
  if (!ids.empty()) sql += " AND id IN (" + placeholders(ids.size(), 3) + ")";
  SQLite::Statement q(conn.db(), sql);
  q.bind(1, source);
  q.bind(2, target);
  // The offset 3 must match the first number given to `placeholders` above.
  for (std::size_t i = 0; i < ids.size(); ++i) q.bind(static_cast<int>(i) + 3, ids[i]);
  return q.exec();
}

// Moves rules instead of copying them: the row keeps its id, becomes global and loses its company.
// The number returned counts the rows changed, so with three ids of which one belongs to another
// company it is 2.
Response promote_rules_to_global(RequestContext& ctx) {
  const auto b = ctx.body<PromoteBody>();
  require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  const std::string company = ctx.company();
  // Checked before the table is chosen, because that choice treats every kind other than
  // "suggestion" as an exclusion.
  if (b.kind != "suggestion" && b.kind != "exclusion") {
    throw ApiError::validation("onbekende rule-kind '" + b.kind + "'");
  }
  // An empty list is answered as a success without opening a transaction.
  if (b.rule_ids.empty()) return Response::json({{"promoted", 0}});
  const RuleTable& t = b.kind == "suggestion" ? kSuggestions : kExclusions;
  const int promoted = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // Company and scope change in one statement. A promoted row has a NULL company, which equals
    // no value of ?1, so promoting the same id again changes nothing.
    SQLite::Statement q(lease.db(), fmt::format("UPDATE {} SET scope = 'global', company_id = NULL WHERE "
                                                "company_id = ?1 AND id IN ({})",
                                                t.table, placeholders(b.rule_ids.size(), 2)));
    q.bind(1, company);
    // Ids follow the company at ?1, hence the offset 2.
    for (std::size_t i = 0; i < b.rule_ids.size(); ++i) q.bind(static_cast<int>(i) + 2, b.rule_ids[i]);
    auto result = q.exec();
    tx.commit();
    return result;
  });
  return Response::json({{"promoted", promoted}});
}

// Adds copies to the target and leaves the source as it is. Access to both companies and all kinds
// are checked before the transaction opens.
Response copy_rules_from_company(RequestContext& ctx) {
  const auto b = ctx.body<CopyBody>();
  // The target is the request's company, checked under the route's rule;
  // the source is a second company that the caller must reach as well.
  const std::string target = ctx.company();
  std::string source = core::trim_unicode(b.source_company_id);
  // A blank source stands for the company "default"; the replacement comes before the access
  // check, so the id checked is the id that is read.
  if (source.empty()) source = "default";
  require_company_access(ctx, source);
  // Every kind is known before anything is copied.
  for (const auto& kind : b.kinds) {
    if (kind != "suggestion" && kind != "exclusion") throw ApiError::validation("onbekende kind '" + kind + "'");
  }
  // Kept outside the lambda so that both counts can be reported afterwards; a kind that was not
  // asked for stays at 0.
  std::int64_t suggestions = 0;
  std::int64_t exclusions = 0;
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // Both kinds share one transaction, committed after the loop, so suggestions are never
    // committed without the exclusions asked for with them. The same `rule_ids` filter applies to
    // each table in turn.
    for (const auto& kind : b.kinds) {
      const RuleTable& t = kind == "suggestion" ? kSuggestions : kExclusions;
      const std::int64_t n = copy_company_rules(lease, t.table, t.columns, source, target, b.rule_ids);
      (kind == "suggestion" ? suggestions : exclusions) = n;
    }
    tx.commit();
  });
  return Response::json({{"copied_suggestions", suggestions}, {"copied_exclusions", exclusions}});
}

// Builds a document whose `suggestions` and `exclusions` lists have the form that `ImportData`
// reads. Keys appear in the order of assignment, because the JSON type keeps insertion order.
Response export_account_rules(RequestContext& ctx) {
  const auto q = ctx.query<RuleExportQuery>();
  // The limiter comes before the company is resolved and before any table is read, so a refused
  // call costs no query.
  ctx.app().action_limiter->hit_or_refuse(rate_limit_client_key(ctx.request.headers), "rules_export",
      "error.export.rate_limited");
  const std::string company = ctx.company();
  const bool include_global = q.include_global.value_or(false);
  const std::string kind = q.kind.value_or("both");
  Json doc;
  doc["version"] = 1;
  doc["exported_at"] = core::format_rfc3339_utc(core::now());
  doc["exported_from_company"] = company;
  doc["include_global"] = include_global;
  // Reads one table with a lease of its own, given back when the read ends. Rows are written with
  // a null id, since an import creates new rows, and sorted by id so that rules keep their stored
  // order.
  auto read = [&](const char* table, Json (*row)(SQLite::Statement&, bool)) {
    return storage::with_storage_errors([&] {
      auto lease = ctx.app().pool->acquire();
      storage::CachedQuery s(lease, fmt::format("SELECT * FROM {} WHERE {} ORDER BY id", table,
                                                include_global ? "scope = 'global' OR company_id = ?1"
                                                               : "scope = 'company' AND company_id = ?1"));
      s->bind(1, company);
      Json out = Json::array();
      while (s->executeStep()) out.push_back(row(*s, false));
      return out;
    });
  };
  // Both keys are always present: the kind left out is an empty list, not a missing key.
  doc["suggestions"] = kind == "both" || kind == "suggestion" ? read(kSuggestions.table, suggestion_rule_json) : Json::array();
  doc["exclusions"] = kind == "both" || kind == "exclusion" ? read(kExclusions.table, exclusion_rule_json) : Json::array();
  return Response::json(doc);
}

// Works in two passes over the document: the first only collects what has to be permitted, the
// second writes. Company rules are inserted without looking for equal ones; global rules that
// already exist are skipped and not counted.
Response import_account_rules(RequestContext& ctx) {
  const auto b = ctx.body<ImportBody>();
  const auto& data = b.data;
  // Every company the document writes to, and the administrator for any
  // global rule, before anything is written.
  bool any_global = false;
  // The body's own company is the request's, checked under the route's
  // rule; a document naming its companies rule by rule is checked for each.
  auto check = [&](const std::string& scope, const std::optional<std::string>& company) {
    // Only notes that a global rule occurs; the administrator check follows once after both lists,
    // however many such rules there are.
    if (scope == "global") any_global = true;
    if (scope == "company" && !b.company_id && company) {
      const std::string named = core::trim_unicode(*company);
      require_company_access(ctx, named.empty() ? std::string("default") : named);
    }
  };
  for (const auto& r : data.suggestions) check(r.scope, r.company_id);
  for (const auto& r : data.exclusions) check(r.scope, r.company_id);
  if (any_global) require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  // The deletion below dereferences `company_id` without another test, so this refusal has to stay
  // ahead of it.
  if (b.mode == "replace" && !b.company_id) throw ApiError::validation("error.account_rules.replace_needs_company");

  std::int64_t suggestions = 0;
  std::int64_t exclusions = 0;
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // Clears the company's rules of both kinds, even when the document holds only one, and leaves
    // global rules alone. It shares the transaction with the inserts, so the old rules are not
    // removed for good unless the new ones are committed too.
    if (b.mode == "replace") {
      for (const RuleTable* t : {&kSuggestions, &kExclusions}) {
        SQLite::Statement del(lease.db(),
                              fmt::format("DELETE FROM {} WHERE scope = 'company' AND company_id = ?1", t->table));
        del.bind(1, *b.company_id);
        del.exec();
      }
    }
    // Decides the company of each inserted row: none for a global rule, the body's company if
    // given, otherwise the rule's own. A document exported from company A and imported with
    // company B in the body thus writes to B, although its rules still name A.
    auto company_of = [&](const std::string& scope, const std::optional<std::string>& own) -> std::optional<std::string> {
      if (scope != "company") return std::nullopt;
      return b.company_id ? b.company_id : own;
    };
    for (const auto& r : data.suggestions) {
      // With five suggestions, two of them global and already stored, three are inserted and the
      // count is 3.
      if (r.scope == "global" && global_suggestion_exists(lease, r.prefix, r.account_type, r.section_label)) continue;
      insert_suggestion(lease, r.scope, company_of(r.scope, r.company_id), r.prefix, r.account_type, r.section_label,
                        r.priority, r.notes);
      ++suggestions;
    }
    for (const auto& r : data.exclusions) {
      // Looks up the rule on the same connection that inserts, so a repeated global exclusion
      // within the document is caught as well.
      if (r.scope == "global" && global_exclusion_exists(lease, r.match_type, r.pattern)) continue;
      insert_exclusion(lease, r.scope, company_of(r.scope, r.company_id), r.match_type, r.pattern, r.target_scope,
                       r.notes);
      ++exclusions;
    }
    tx.commit();
  });
  Json out;
  out["imported_suggestions"] = suggestions;
  out["imported_exclusions"] = exclusions;
  out["mode"] = b.mode;
  return Response::json(out);
}

// Adds the built-in rules that are missing as global ones and neither changes nor deletes a stored
// rule. With no global rules stored it reports 35 suggestions and 8 exclusions; run again straight
// away it reports 0 and 0.
Response restore_default_account_rules(RequestContext& ctx) {
  // The parsed query is not used further, since the defaults belong to no company.
  ctx.query<CompanyQuery>();
  require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  std::int64_t suggestions = 0;
  std::int64_t exclusions = 0;
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    for (const auto& r : kDefaultSuggestions) {
      // An administrator's change to the priority or notes of a default survives a restore, as
      // neither is compared. A changed prefix, type or label makes the default count as missing,
      // and it is added again.
      if (global_suggestion_exists(lease, r.prefix, r.account_type, r.section_label)) continue;
      insert_suggestion(lease, "global", std::nullopt, r.prefix, r.account_type, r.section_label, r.priority, r.notes);
      ++suggestions;
    }
    for (const auto& r : kDefaultExclusions) {
      if (global_exclusion_exists(lease, r.match_type, r.pattern)) continue;
      insert_exclusion(lease, "global", std::nullopt, r.match_type, r.pattern, r.target_scope, r.notes);
      ++exclusions;
    }
    // One commit covers both loops, so the suggestions are not stored without the exclusions.
    tx.commit();
  });
  return Response::json({{"restored_suggestions", suggestions}, {"restored_exclusions", exclusions}});
}

}  // namespace morvinta::templates
