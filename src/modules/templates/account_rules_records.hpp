/*
 * Holds the plain structs that the account-rule handlers read requests into. Structs for JSON
 * bodies describe themselves through `record_fields`, structs for query strings through
 * `query_fields`; both return a compile-time tuple that ties each key to a member and, where
 * given, to a default. The handlers ask the request context for a struct by type and apply the
 * rules about its content themselves, so these types hold data and defaults only.
 */
#pragma once
// The records of the account-rule routes ("/api/v1/account-rules"):
// suggestion and exclusion rules, their queries and the bulk bodies.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::templates {
namespace records = morvinta::http::records;

// Serves creation, update and the entries of an import document alike.
struct SuggestionRuleDto {
  // Create, update and import do not read it: a new rule gets its id from the database and an
  // update takes it from the path. An exported rule carries the key with null.
  std::optional<std::int64_t> id;
  std::string scope;
  std::optional<std::string> company_id;
  std::string prefix;
  // The default stands twice, here for objects built in code and in `record_fields` for a missing
  // key; the two must stay equal.
  std::string account_type = "any";
  std::string section_label;
  std::int64_t priority = 0;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "SuggestionRuleDto";
  static constexpr auto record_fields() {
    using R = SuggestionRuleDto;
    return std::make_tuple(records::field("id", &R::id, records::defaults_to_none), records::field("scope", &R::scope),
                           records::field("company_id", &R::company_id, records::defaults_to_none),
                           records::field("prefix", &R::prefix),
                           records::field("account_type", &R::account_type, records::defaults_to("any")),
                           records::field("section_label", &R::section_label),
                           records::field("priority", &R::priority, records::defaults_to(std::int64_t{0})),
                           records::field("notes", &R::notes, records::defaults_to_none));
  }
};

// The text fields are plain strings, so the allowed values of `match_type` are enforced by the
// create and update handlers, not by the type.
struct ExclusionRuleDto {
  std::optional<std::int64_t> id;
  std::string scope;
  std::optional<std::string> company_id;
  std::string match_type;
  std::string pattern;
  // Repeated as the default in `record_fields`; change both together.
  std::string target_scope = "pl_all";
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "ExclusionRuleDto";
  static constexpr auto record_fields() {
    using R = ExclusionRuleDto;
    return std::make_tuple(records::field("id", &R::id, records::defaults_to_none), records::field("scope", &R::scope),
                           records::field("company_id", &R::company_id, records::defaults_to_none),
                           records::field("match_type", &R::match_type), records::field("pattern", &R::pattern),
                           records::field("target_scope", &R::target_scope, records::defaults_to("pl_all")),
                           records::field("notes", &R::notes, records::defaults_to_none));
  }
};

// The list handlers read only `scope` from this struct, and a missing one means "all"; the company
// comes from `query_company`.
struct RuleScopeQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> scope;

  static constexpr std::string_view query_name = "RuleScopeQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &RuleScopeQuery::company_id),
                           records::field("scope", &RuleScopeQuery::scope));
  }
};

// A missing `allow_global` counts as false, so an update or delete reaches global rules only on
// explicit request and with the administrator permission.
struct AllowGlobalQuery {
  std::optional<std::string> company_id;
  std::optional<bool> allow_global;

  static constexpr std::string_view query_name = "AllowGlobalQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &AllowGlobalQuery::company_id),
                           records::field("allow_global", &AllowGlobalQuery::allow_global));
  }
};

// Without `kind` the export holds both kinds, and without `include_global` only the company's own
// rules.
struct RuleExportQuery {
  std::optional<std::string> company_id;
  std::optional<bool> include_global;
  std::optional<std::string> kind;

  static constexpr std::string_view query_name = "RuleExportQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &RuleExportQuery::company_id),
                           records::field("include_global", &RuleExportQuery::include_global),
                           records::field("kind", &RuleExportQuery::kind));
  }
};

using CompanyQuery = http::records::CompanyQuery;

// One body names one kind, because the ids are looked up in a single table and the same number may
// occur in both. An empty `rule_ids` promotes nothing.
struct PromoteBody {
  std::string kind;
  std::vector<std::int64_t> rule_ids;
  std::optional<std::string> company_id;

  static constexpr std::string_view record_name = "PromoteBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("kind", &PromoteBody::kind), records::field("rule_ids", &PromoteBody::rule_ids),
                           records::field("company_id", &PromoteBody::company_id));
  }
};

// Both kinds of rule, suggestions first: what a copy takes when it names
// no kinds at all (an empty list names none and copies nothing).
inline std::vector<std::string> default_copy_rule_kinds() { return {"suggestion", "exclusion"}; }

// The two lists treat emptiness in opposite ways: empty `rule_ids` means every rule of the source
// company, while empty `kinds` means no rules at all. Leaving `kinds` out is a third case and
// selects both.
struct CopyBody {
  std::string source_company_id;
  std::string target_company_id;
  std::vector<std::int64_t> rule_ids;
  std::vector<std::string> kinds;

  static constexpr std::string_view record_name = "CopyBody";
  static constexpr auto record_fields() {
    // The default for `kinds` is passed as a function, to be built when needed, since a filled
    // vector cannot be stored as a compile-time constant.
    return std::make_tuple(records::field("source_company_id", &CopyBody::source_company_id),
                           records::field("target_company_id", &CopyBody::target_company_id),
                           records::field("rule_ids", &CopyBody::rule_ids, records::defaults_to_empty),
                           records::field("kinds", &CopyBody::kinds, records::defaults_with(&default_copy_rule_kinds)));
  }
};

// Either list may be missing and is then empty, so a document with only one kind of rule can be
// imported.
struct ImportData {
  std::vector<SuggestionRuleDto> suggestions;
  std::vector<ExclusionRuleDto> exclusions;

  static constexpr std::string_view record_name = "ImportData";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("suggestions", &ImportData::suggestions, records::defaults_to_empty),
                           records::field("exclusions", &ImportData::exclusions, records::defaults_to_empty));
  }
};

// A `company_id` here overrides those of the company rules in `data`. It is optional for a merge
// but required when `mode` is "replace", which has to know whose rules to delete.
struct ImportBody {
  std::optional<std::string> company_id;
  std::string mode = "merge";
  ImportData data;

  static constexpr std::string_view record_name = "ImportBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("company_id", &ImportBody::company_id, records::defaults_to_none),
                           records::field("mode", &ImportBody::mode, records::defaults_to("merge")),
                           records::field("data", &ImportBody::data));
  }
};

}  // namespace morvinta::templates
