#pragma once
// The records of the document, OCR, mobile-capture, e-invoice and UBL
// routes, declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::documents {
namespace rec = morvinta::http::records;

using CompanyQuery = http::records::CompanyQuery;
// The upload and the list of documents (booking optional).
using CompanyTransactionIdQuery = http::records::CompanyTransactionIdQuery;
// Download and delete of one document: its id and the company it lies in.
using IdCompanyQuery = http::records::IdCompanyQuery;

// The UBL routes: a booking of a company.
struct CompanyNumericIdQuery {
  std::optional<std::string> company_id;
  std::int64_t id = 0;

  static constexpr std::string_view query_name = "CompanyNumericIdQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &CompanyNumericIdQuery::company_id),
                           rec::field("id", &CompanyNumericIdQuery::id));
  }
};

// GET "/rules" of the OCR supplier rules.
struct SupplierQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> supplier;

  static constexpr std::string_view query_name = "SupplierQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &SupplierQuery::company_id),
                           rec::field("supplier", &SupplierQuery::supplier));
  }
};

// DELETE "/rules" of the OCR supplier rules.
struct SupplierPatternQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> supplier_pattern;

  static constexpr std::string_view query_name = "SupplierPatternQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("company_id", &SupplierPatternQuery::company_id),
                           rec::field("supplier_pattern", &SupplierPatternQuery::supplier_pattern));
  }
};

struct LearnBody {
  std::string supplier;
  std::string account_id;
  std::optional<std::uint8_t> vat_rate;
  std::optional<std::string> relation_id;
  std::optional<std::string> company_id;
};

struct DismissRuleBody {
  std::optional<std::string> company_id;
  std::string supplier_pattern;
};

}  // namespace morvinta::documents

namespace morvinta::http::records {

template <>
struct RecordSpec<documents::LearnBody> {
  using B = documents::LearnBody;
  static constexpr std::string_view name = "LearnBody";
  static constexpr auto fields =
      std::make_tuple(field("supplier", &B::supplier), field("account_id", &B::account_id),
                      field("vat_rate", &B::vat_rate, defaults_to_none),
                      field("relation_id", &B::relation_id, defaults_to_none),
                      field("company_id", &B::company_id, defaults_to_none));
};

template <>
struct RecordSpec<documents::DismissRuleBody> {
  using B = documents::DismissRuleBody;
  static constexpr std::string_view name = "DismissRuleBody";
  static constexpr auto fields =
      std::make_tuple(field("company_id", &B::company_id), field("supplier_pattern", &B::supplier_pattern));
};

}  // namespace morvinta::http::records
