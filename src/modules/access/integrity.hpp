#pragma once
// The ledger integrity check: over all booking lines of a company, debit
// must equal credit. Run by the check-now route and by the daily loop.
#include <cstdint>
#include <string>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::access {

struct IntegrityCheckResult {
  core::Decimal debit;
  core::Decimal credit;
  core::Decimal difference;           // debit - credit
  std::int64_t unreadable_lines = 0;  // amounts that are no decimal: counted as zero
  // Lines on an account the company's chart lacks (stored before the
  // database refused them): every report leaves them out.
  std::int64_t lines_off_chart = 0;
  bool balanced() const { return difference.is_zero() && unreadable_lines == 0 && lines_off_chart == 0; }
};

// Sums the company's lines, stores "integrity_last_check",
// "integrity_off_amount", "integrity_unreadable_lines" and
// "integrity_lines_off_chart" for the company and logs a warning when the
// books do not balance. Throws ApiError::Storage.
IntegrityCheckResult check_company_integrity(storage::Pool& pool, const std::string& company_id);

// The daily pass: every company checked in turn; a company whose check
// fails is logged and the next one checked. Never throws.
void run_integrity_check(storage::Pool& pool);

}  // namespace morvinta::access
