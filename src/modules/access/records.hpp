/*
 * Describes the input of the routes as plain structs, each with a name and a table that ties
 * external field names to members. Query structs expose query_name and query_fields, payloads
 * record_name and record_fields. The strings in the tables are the names callers use, so renaming
 * a member leaves the interface alone, while a new member stays unknown to the table until it is
 * added there. A payload field's marker states what an omitted field becomes.
 */
#pragma once
// The records of the groups, audit and integrity routes, declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/company_query.hpp"
#include "http/records/id_payload.hpp"
#include "http/records/records.hpp"

namespace morvinta::access {
namespace rec = morvinta::http::records;

using CompanyQuery = http::records::CompanyQuery;

using CompanyIdQuery = http::records::CompanyIdQuery;

// Filters and paging of the audit list. An absent page differs from page 0, since the members are
// optional, and no default or bound is set here: code that reads them must settle both.
struct AuditLogQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;

  static constexpr std::string_view query_name = "AuditLogQuery";
  // A function rather than a constant: its body sees the complete struct, so the table can point
  // at any member.
  static constexpr auto query_fields() {
    using Q = AuditLogQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("entity_type", &Q::entity_type),
                           rec::field("entity_id", &Q::entity_id), rec::field("page", &Q::page),
                           rec::field("per_page", &Q::per_page));
  }
};

struct AuditExportQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> format;  // accepted; the export is always CSV

  static constexpr std::string_view query_name = "AuditExportQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &AuditExportQuery::company_id),
                           rec::field("format", &AuditExportQuery::format));
  }
};

// Leaving out permissions gives an empty list, the same as sending one; only name has no default.
struct CreatePayload {
  std::optional<std::string> company_id;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> permissions;

  static constexpr std::string_view record_name = "CreatePayload";
  static constexpr auto record_fields() {
    using R = CreatePayload;
    return std::make_tuple(rec::field("company_id", &R::company_id, rec::defaults_to_none), rec::field("name", &R::name),
                           rec::field("description", &R::description, rec::defaults_to_none),
                           rec::field("permissions", &R::permissions, rec::defaults_to_empty));
  }
};

// An absent name or description arrives as none and so stays distinct from an empty string.
struct UpdatePayload {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> name;
  std::optional<std::string> description;

  static constexpr std::string_view record_name = "UpdatePayload";
  static constexpr auto record_fields() {
    using R = UpdatePayload;
    return std::make_tuple(rec::field("id", &R::id), rec::field("company_id", &R::company_id, rec::defaults_to_none),
                           rec::field("name", &R::name, rec::defaults_to_none),
                           rec::field("description", &R::description, rec::defaults_to_none));
  }
};

using IdPayload = http::records::IdPayload;

// Unlike in CreatePayload, permissions has no default here, so an empty set has to be given as an
// empty list and is not assumed from an omitted field.
struct SetPermissionsPayload {
  std::optional<std::string> company_id;
  std::string group_id;
  std::vector<std::string> permissions;

  static constexpr std::string_view record_name = "SetPermissionsPayload";
  static constexpr auto record_fields() {
    using R = SetPermissionsPayload;
    return std::make_tuple(rec::field("company_id", &R::company_id, rec::defaults_to_none),
                           rec::field("group_id", &R::group_id), rec::field("permissions", &R::permissions));
  }
};

// Names one user and one group; neither id has a default, the company does.
struct UserGroupPayload {
  std::optional<std::string> company_id;
  std::string group_id;
  std::string user_id;

  static constexpr std::string_view record_name = "UserGroupPayload";
  static constexpr auto record_fields() {
    using R = UserGroupPayload;
    return std::make_tuple(rec::field("company_id", &R::company_id, rec::defaults_to_none),
                           rec::field("group_id", &R::group_id), rec::field("user_id", &R::user_id));
  }
};

}  // namespace morvinta::access
