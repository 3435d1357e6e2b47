#pragma once
// The records of the CSV master-data imports ("/api/v1/imports"), declared
// once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/records.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

// The query string of all four imports; the exchange-rate and currency
// imports accept the company and ignore it.
struct CsvImportQuery {
  std::optional<std::string> company_id;
  bool dry_run = false;

  static constexpr std::string_view query_name = "CsvImportQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &CsvImportQuery::company_id),
                           records::field("dry_run", &CsvImportQuery::dry_run, records::defaults_to(false)));
  }
};

// A data row that failed: its position in the parsed file (the header is
// row 1) and why.
struct CsvRowError {
  std::uint64_t row = 0;
  std::string message;

  static constexpr std::string_view record_name = "CsvRowError";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("row", &CsvRowError::row),
                           records::field("message", &CsvRowError::message));
  }
};

// Every data row ends as exactly one of imported, skipped or an error.
struct CsvImportResult {
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  std::vector<CsvRowError> errors;
  bool dry_run = false;

  static constexpr std::string_view record_name = "CsvImportResult";
  static constexpr auto record_fields() {
    using R = CsvImportResult;
    return std::make_tuple(records::field("imported", &R::imported), records::field("skipped", &R::skipped),
                           records::field("errors", &R::errors), records::field("dry_run", &R::dry_run));
  }
};

}  // namespace morvinta::ledger
