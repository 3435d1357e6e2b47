#pragma once
// The records of the ledger-account routes ("/api/v1/ledger"), declared
// once: the ledger account as a request body and a reply, its balance, one
// line of its entries, and the query strings. IdCompanyQuery is shared with
// the relation routes.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"
#include "http/records/rows.hpp"
#include "core/bookkeeping.hpp"
#include "storage-sqlite/ledger_repo.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

// The get and delete routes of ledger accounts and relations.
using IdCompanyQuery = http::records::IdCompanyQuery;

struct LedgerListQuery {
  std::optional<std::string> search;
  std::optional<std::string> account_type;
  std::optional<std::string> category;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> company_id;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_dir;

  static constexpr std::string_view query_name = "LedgerListQuery";
  static constexpr auto query_fields() {
    using Q = LedgerListQuery;
    return std::make_tuple(records::field("search", &Q::search), records::field("account_type", &Q::account_type),
                           records::field("category", &Q::category), records::field("page", &Q::page),
                           records::field("per_page", &Q::per_page), records::field("company_id", &Q::company_id),
                           records::field("sort_by", &Q::sort_by), records::field("sort_dir", &Q::sort_dir));
  }
};

struct LedgerBalanceQuery {
  std::optional<std::string> id;
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint8_t> up_to_period;

  static constexpr std::string_view query_name = "LedgerBalanceQuery";
  static constexpr auto query_fields() {
    using Q = LedgerBalanceQuery;
    return std::make_tuple(records::field("id", &Q::id), records::field("company_id", &Q::company_id),
                           records::field("fiscal_year", &Q::fiscal_year),
                           records::field("up_to_period", &Q::up_to_period));
  }
};

struct LedgerEntriesQuery {
  std::optional<std::string> id;
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;

  static constexpr std::string_view query_name = "LedgerEntriesQuery";
  static constexpr auto query_fields() {
    using Q = LedgerEntriesQuery;
    return std::make_tuple(records::field("id", &Q::id), records::field("company_id", &Q::company_id),
                           records::field("fiscal_year", &Q::fiscal_year), records::field("page", &Q::page),
                           records::field("per_page", &Q::per_page));
  }
};

// One posted booking line on an account, with its booking's journal, date
// and description.
struct LedgerEntryRow {
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string journal_id;
  std::string date;
  std::string tx_description;
  std::string description;
  std::string amount;  // the stored text, in the booking's own currency
  std::string debit_credit;
  std::optional<std::string> relation_id;
  std::optional<std::string> doc_ref;

  static constexpr std::string_view record_name = "LedgerEntryRow";
  static constexpr auto record_fields() {
    using R = LedgerEntryRow;
    return std::make_tuple(
        records::field("transaction_id", &R::transaction_id), records::field("line_nr", &R::line_nr),
        records::field("journal_id", &R::journal_id), records::field("date", &R::date, records::from_column("tx_date")),
        records::field("tx_description", &R::tx_description, records::from_column("tx_desc")),
        records::field("description", &R::description), records::field("amount", &R::amount),
        records::field("debit_credit", &R::debit_credit), records::field("relation_id", &R::relation_id),
        records::field("doc_ref", &R::doc_ref));
  }
};


}  // namespace morvinta::ledger

namespace morvinta::http::records {

// The ledger account as a request body and as a reply; category and RGS
// code are null when absent and may be left off the array form.
template <>
struct RecordSpec<core::LedgerAccount> {
  using R = core::LedgerAccount;
  static constexpr std::string_view name = "LedgerAccount";
  static constexpr auto fields = std::make_tuple(
      field("company_id", &R::company_id), field("id", &R::id), field("description", &R::description),
      field("account_type", &R::account_type), field("category", &R::category, defaults_to_none),
      field("rgs_code", &R::rgs_code, defaults_to_none));
};

template <>
struct RecordSpec<storage::AccountBalance> {
  using R = storage::AccountBalance;
  static constexpr std::string_view name = "AccountBalance";
  static constexpr auto fields =
      std::make_tuple(field("account_id", &R::account_id), field("description", &R::description),
                      field("account_type", &R::account_type), field("debit", &R::debit),
                      field("credit", &R::credit), field("balance", &R::balance));
};

}  // namespace morvinta::http::records
