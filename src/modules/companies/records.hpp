/*
 * Describes what the company, demo and export routes take in and what a held company update
 * stores, as plain structs with a constexpr table of their fields. Each table pairs an outside key
 * with a member pointer, so a member missing from its table has no key. Query types offer
 * query_name and query_fields, while bodies and the stored payload offer record_name and
 * record_fields. A std::optional member can tell a value left out from one that was sent; a plain
 * member cannot.
 */
#pragma once
// The records of the company, demo and export routes, declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::companies {
namespace rec = morvinta::http::records;

using CompanyQuery = http::records::CompanyQuery;

// The optional confirm lets the code that reads it tell a purge sent without confirmation from one
// sent with some text; the type itself accepts any text there.
struct PurgeQuery {
  std::string company_id;
  std::optional<std::string> confirm;

  static constexpr std::string_view query_name = "PurgeQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &PurgeQuery::company_id), rec::field("confirm", &PurgeQuery::confirm));
  }
};

struct AccountantPackageQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  // No default is declared for this key, unlike in EmailBundleBody, where it falls back to true;
  // the reader of this query has to decide what an absent value means.
  std::optional<bool> include_attachments;

  static constexpr std::string_view query_name = "AccountantPackageQuery";
  static constexpr auto query_fields() {
    using Q = AccountantPackageQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("year", &Q::year),
                           rec::field("include_attachments", &Q::include_attachments));
  }
};

struct CreateCompanyBody {
  std::string id;
  std::string name;

  static constexpr std::string_view record_name = "CreateCompanyBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("id", &CreateCompanyBody::id), rec::field("name", &CreateCompanyBody::name));
  }
};

// Has no id among its keys, since the update route names the company in its path as ":id". All
// eight members are optional, so a body with only "city" leaves the other seven unset rather than
// blank.
struct UpdateCompanyBody {
  std::optional<std::string> name;
  std::optional<std::string> tax_ident;
  std::optional<std::string> tax_registration_country;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> kvk_number;

  static constexpr std::string_view record_name = "UpdateCompanyBody";
  static constexpr auto record_fields() {
    using R = UpdateCompanyBody;
    return std::make_tuple(rec::field("name", &R::name), rec::field("tax_ident", &R::tax_ident),
                           rec::field("tax_registration_country", &R::tax_registration_country),
                           rec::field("street", &R::street), rec::field("city", &R::city),
                           rec::field("postal_code", &R::postal_code), rec::field("country", &R::country),
                           rec::field("kvk_number", &R::kvk_number));
  }
};

// The new state of a company that an update held for approval stores and,
// once approved, carries out: its id, then the update body's eight keys
// ("name" the empty text and the others null when the request left them
// out). A creation stores only "id" and "name".
struct CompanyPayload {
  std::string id;
  std::string name;
  std::optional<std::string> tax_ident;
  std::optional<std::string> tax_registration_country;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> kvk_number;

  static constexpr std::string_view record_name = "CompanyPayload";
  // A held update is stored under these keys and carried out later, so renaming a key also affects
  // payloads that were stored before the rename and still wait for approval.
  static constexpr auto record_fields() {
    using R = CompanyPayload;
    return std::make_tuple(rec::field("id", &R::id), rec::field("name", &R::name),
                           rec::field("tax_ident", &R::tax_ident),
                           rec::field("tax_registration_country", &R::tax_registration_country),
                           rec::field("street", &R::street), rec::field("city", &R::city),
                           rec::field("postal_code", &R::postal_code), rec::field("country", &R::country),
                           rec::field("kvk_number", &R::kvk_number));
  }
};

struct WorkflowBody {
  // Plain text at this point: the type does not limit it to the known stages. is_workflow_status
  // compares exactly, so "closed" passes there and "Closed" does not.
  std::string status;
  std::optional<std::string> note;

  static constexpr std::string_view record_name = "WorkflowBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("status", &WorkflowBody::status),
                           rec::field("note", &WorkflowBody::note));
  }
};

struct SeedBody {
  std::optional<std::string> company_id;
  bool wipe_existing = false;

  static constexpr std::string_view record_name = "SeedBody";
  static constexpr auto record_fields() {
    // The false stands twice: the member initialiser serves a SeedBody built in C++, and
    // defaults_to is the default declared for the key. Change both together, or the two disagree.
    return std::make_tuple(rec::field("company_id", &SeedBody::company_id),
                           rec::field("wipe_existing", &SeedBody::wipe_existing, rec::defaults_to(false)));
  }
};

struct EmailBundleBody {
  std::optional<std::string> company_id;
  // The 0 is only the member's starting value; unlike include_attachments, year declares no
  // default in record_fields.
  std::int32_t year = 0;
  std::optional<std::string> to;
  std::optional<std::string> message;
  bool include_attachments = true;

  static constexpr std::string_view record_name = "EmailBundleBody";
  static constexpr auto record_fields() {
    using R = EmailBundleBody;
    return std::make_tuple(rec::field("company_id", &R::company_id), rec::field("year", &R::year),
                           rec::field("to", &R::to), rec::field("message", &R::message),
                           rec::field("include_attachments", &R::include_attachments, rec::defaults_to(true)));
  }
};

}  // namespace morvinta::companies
