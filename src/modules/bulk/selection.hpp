#pragma once
// What a bulk edit reaches: the booking lines of one company that a filter
// selects, counted in one aggregate statement with a newest-first sample.
// The preview and the apply select through the same function, so the
// preview shows exactly what the apply changes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/bulk/records.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bulk {

struct BulkSelection {
  std::int64_t tx_count = 0;
  std::int64_t line_count = 0;
  std::int64_t closed_count = 0;  // selected lines in closed periods
  std::vector<BulkLine> lines;    // at most the limit, newest first
};

// Which lines of the selected transactions count: every line (none), or the
// lines on one of these accounts (an empty list matches no line).
using AccountCondition = std::optional<std::vector<std::string>>;

// Appends the transaction conditions of the filter (journal, dates, year,
// relation; not the account) to SQL whose transactions are aliased `t`,
// with their values, all bound as text.
void push_bulk_filter_clauses(std::string& sql, std::vector<std::string>& params, const BulkFilter& filter);
// " AND <column> IN (?, ...)" for a list, nothing for none.
void push_account_condition(std::string& sql, std::vector<std::string>& params, const std::string& column,
                            const AccountCondition& accounts);

BulkSelection select_bulk_lines(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter,
                                const AccountCondition& accounts, std::int64_t limit);

// A selected booking as the period lock sees it.
struct SelectedBooking {
  std::int64_t id = 0;
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  std::string date;
};
std::vector<SelectedBooking> selected_bookings(storage::Lease& conn, const std::string& company_id,
                                               const BulkFilter& filter, const AccountCondition& accounts);

struct VatCodeAccounts {
  std::optional<std::string> to_pay;
  std::optional<std::string> to_claim;
};
// Validation "error.bulk_edit.vat_code_missing|code=<id>" for an unknown code.
VatCodeAccounts fetch_vat_code_accounts(storage::Lease& conn, const std::string& company_id,
                                        const std::string& vat_code_id);

// The account pairs a VAT-code change moves (payable, then reclaimable),
// those whose source and target accounts are both set.
std::vector<std::pair<std::string, std::string>> vat_account_pairs(const VatCodeAccounts& from,
                                                                   const VatCodeAccounts& to);
AccountCondition sources_of(const std::vector<std::pair<std::string, std::string>>& pairs);

// The most bookings one request may change: setting
// `bulk_edit_max_transactions` of the company, else 1000.
std::int64_t max_bulk_transactions(storage::Lease& conn, const std::string& company_id);

// Bind every parameter as text, in order.
void bind_texts(SQLite::Statement& statement, const std::vector<std::string>& params);

}  // namespace morvinta::bulk
