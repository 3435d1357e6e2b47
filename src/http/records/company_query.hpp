#pragma once
// Queries shared by the routes of many modules.
//
// Where some routes require a key that others leave optional, the record
// holds it as optional and the route that requires it says so where it reads
// the record, with required_key(), which refuses exactly as the reader
// refuses an absent required key:
//
//   const auto q = ctx.query<CompanyYearQuery>();
//   const std::int32_t year = records::required_key(q.year, "year");
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "http/records/field.hpp"
#include "http/records/query.hpp"

namespace morvinta::http::records {

// The value of a key this route requires; its absence refuses the request
// (400, "Failed to deserialize query string: missing field `key`").
template <class V>
V required_key(const std::optional<V>& value, std::string_view key) {
  if (!value) throw Rejection(400, std::string(kQueryPrefix) + "missing field `" + std::string(key) + "`");
  return *value;
}

// The query of the routes that name nothing but the company they act in.
struct CompanyQuery {
  std::optional<std::string> company_id;

  static constexpr std::string_view query_name = "CompanyQuery";
  static constexpr auto query_fields() { return std::make_tuple(field("company_id", &CompanyQuery::company_id)); }
};

// The query of the routes that act on one fiscal year of a company; some
// routes require the year.
struct CompanyFiscalYearQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;

  static constexpr std::string_view query_name = "CompanyFiscalYearQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(field("company_id", &CompanyFiscalYearQuery::company_id),
                           field("fiscal_year", &CompanyFiscalYearQuery::fiscal_year));
  }
};

// A calendar year of a company; some routes require the year.
struct CompanyYearQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> year;

  static constexpr std::string_view query_name = "CompanyYearQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(field("company_id", &CompanyYearQuery::company_id), field("year", &CompanyYearQuery::year));
  }
};

// One item named by a text id, in no particular company.
struct IdQuery {
  std::optional<std::string> id;

  static constexpr std::string_view query_name = "IdQuery";
  static constexpr auto query_fields() { return std::make_tuple(field("id", &IdQuery::id)); }
};

// One item named by a text id in a company; some routes require the id.
struct IdCompanyQuery {
  std::optional<std::string> id;
  std::optional<std::string> company_id;

  static constexpr std::string_view query_name = "IdCompanyQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(field("id", &IdCompanyQuery::id), field("company_id", &IdCompanyQuery::company_id));
  }
};

// One item named by a numeric id in a company; some routes require the id.
struct NumericIdCompanyQuery {
  std::optional<std::int64_t> id;
  std::optional<std::string> company_id;

  static constexpr std::string_view query_name = "NumericIdCompanyQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(field("id", &NumericIdCompanyQuery::id),
                           field("company_id", &NumericIdCompanyQuery::company_id));
  }
};

// One item of a company named by a text id, which every route requires.
struct CompanyIdQuery {
  std::optional<std::string> company_id;
  std::string id;

  static constexpr std::string_view query_name = "CompanyIdQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(field("company_id", &CompanyIdQuery::company_id), field("id", &CompanyIdQuery::id));
  }
};

// The items of one booking of a company; some routes require the booking.
struct CompanyTransactionIdQuery {
  std::optional<std::string> company_id;
  std::optional<std::int64_t> transaction_id;

  static constexpr std::string_view query_name = "CompanyTransactionIdQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(field("company_id", &CompanyTransactionIdQuery::company_id),
                           field("transaction_id", &CompanyTransactionIdQuery::transaction_id));
  }
};

// A list of a company filtered by a status text.
struct CompanyStatusQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> status;

  static constexpr std::string_view query_name = "CompanyStatusQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(field("company_id", &CompanyStatusQuery::company_id),
                           field("status", &CompanyStatusQuery::status));
  }
};

}  // namespace morvinta::http::records
