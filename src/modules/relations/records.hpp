#pragma once
// The records of the relation routes ("/api/v1/relations"), declared once:
// the relation with its addresses and bank accounts (request body and
// reply), the list and lookup query strings, and one booking of the
// personal-data export.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/records.hpp"
#include "http/records/rows.hpp"
#include "modules/ledger/records.hpp"
#include "core/bookkeeping.hpp"

namespace morvinta::relations {
using namespace morvinta::http;
using ledger::IdCompanyQuery;

struct RelationListQuery {
  std::optional<std::string> search;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> company_id;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_dir;

  static constexpr std::string_view query_name = "RelationListQuery";
  static constexpr auto query_fields() {
    using Q = RelationListQuery;
    return std::make_tuple(records::field("search", &Q::search), records::field("page", &Q::page),
                           records::field("per_page", &Q::per_page), records::field("company_id", &Q::company_id),
                           records::field("sort_by", &Q::sort_by), records::field("sort_dir", &Q::sort_dir));
  }
};

struct KvkLookupQuery {
  std::optional<std::string> nr;

  static constexpr std::string_view query_name = "KvkLookupQuery";
  static constexpr auto query_fields() { return std::make_tuple(records::field("nr", &KvkLookupQuery::nr)); }
};

// One booking with a line naming the relation, per distinct invoice
// reference of those lines.
struct RelationTransactionRow {
  std::int64_t id = 0;
  std::string date;
  std::string description;
  std::string journal_id;
  std::optional<std::string> invoice_ref;

  static constexpr std::string_view record_name = "RelationTransactionRow";
  static constexpr auto record_fields() {
    using R = RelationTransactionRow;
    return std::make_tuple(records::field("id", &R::id), records::field("date", &R::date),
                           records::field("description", &R::description),
                           records::field("journal_id", &R::journal_id),
                           records::field("invoice_ref", &R::invoice_ref));
  }
};

}  // namespace morvinta::relations

namespace morvinta::http::records {

template <>
struct RecordSpec<core::Address> {
  using R = core::Address;
  static constexpr std::string_view name = "Address";
  static constexpr auto fields = std::make_tuple(field("street", &R::street), field("city", &R::city),
                                                 field("postal_code", &R::postal_code), field("country", &R::country));
};

template <>
struct RecordSpec<core::BankAccount> {
  using R = core::BankAccount;
  static constexpr std::string_view name = "BankAccount";
  static constexpr auto fields = std::make_tuple(field("account_nr", &R::account_nr), field("bank_id", &R::bank_id));
};

// Every one of the fourteen elements is needed in the array form, null
// standing for an absent optional field.
template <>
struct RecordSpec<core::Relation> {
  using R = core::Relation;
  static constexpr std::string_view name = "Relation";
  static constexpr auto fields = std::make_tuple(
      field("company_id", &R::company_id), field("id", &R::id), field("name", &R::name),
      field("contact", &R::contact), field("telephone", &R::telephone), field("fax", &R::fax),
      field("email", &R::email), field("website", &R::website), field("commerce_nr", &R::commerce_nr),
      field("tax_registration_country", &R::tax_registration_country), field("tax_ident", &R::tax_ident),
      field("street_address", &R::street_address), field("postal_address", &R::postal_address),
      field("bank_accounts", &R::bank_accounts));
};

}  // namespace morvinta::http::records
