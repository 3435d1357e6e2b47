#pragma once
// Number control: the gaps in a company's booking numbers, and per sales or
// purchase journal and fiscal year the duplicated, missing and unnumbered
// invoice references. Reads only; every figure is per company.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage-sqlite/pool.hpp"

namespace morvinta::bulk {

// An invoice reference split at its trailing digits: F2024-0007 is prefix
// "F2024-", number 7, width 4.
struct InvoiceRefParts {
  std::string prefix;
  std::int64_t number = 0;
  std::size_t width = 0;
};

// None when the reference (trailing Unicode white space removed) does not
// end in ASCII digits or their value exceeds 64 bits.
std::optional<InvoiceRefParts> split_invoice_ref(std::string_view ref);

// The references of first..last that are not in `numbers`, each the prefix
// and the number zero-padded to `width`, at most `max_results`.
std::vector<std::string> missing_numbers(const std::string& prefix, std::size_t width,
                                         const std::unordered_set<std::int64_t>& numbers, std::int64_t first,
                                         std::int64_t last, std::size_t max_results);

// {"min", "max", "present", "expected", "missing", "gaps"}: at most 500 runs.
nlohmann::ordered_json booking_number_report(storage::Lease& conn, const std::string& company_id);

// {"fiscal_year", "journals": [...]} for the company's sales and purchase journals.
nlohmann::ordered_json invoice_ref_report(storage::Lease& conn, const std::string& company_id,
                                          std::int32_t fiscal_year);

}  // namespace morvinta::bulk
