#pragma once
// Foreign-currency revaluation: the open receivables (accounts 13…) and
// payables (16…) booked in a currency other than the company's base
// currency, netted per item (account, relation, invoice reference,
// currency), valued at the rate of a day and compared with the base amount
// as booked plus what earlier revaluations booked on the item. Its booking
// is recorded, so a company, year and period is revalued once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::currency {

struct RevaluationLineItem {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::string invoice_ref;
  std::string currency;
  core::Decimal original_amount;  // net foreign amount, positive for an open item
  // Base-currency figures, rounded half to even and always written with
  // two decimals ("50.00").
  core::Decimal historical_base;
  core::Decimal current_base;
  core::Decimal delta;  // current - historical
};

// The last day of the stored period `period` of `year` as "%Y-%m-%d"; for a
// year without that period stored, the last day of calendar month `period`.
// Validation "error.invalid_period|period=N" outside 1..the year's periods
// (twelve, or its last stored period when that is higher).
std::string default_as_of(storage::Lease& conn, const std::string& company_id, std::int32_t year, unsigned period);

// The items whose base value moved by at least a cent at the rate of `as_of`
// (compared as text with the rate dates), up to and including the period.
// Validation "error.invalid_period|period=N" for a period outside 1..the
// year's periods, as default_as_of. Reads only; `conn` may be a read lease or the caller's write transaction.
std::vector<RevaluationLineItem> compute_revaluation(storage::Lease& conn, const std::string& company_id,
                                                     const std::string& as_of, std::int32_t year, unsigned period);

struct RevaluationPosting {
  std::int64_t transaction_id = 0;
  std::int64_t count = 0;
  core::Decimal total_gain;  // in cents, "0.00" when nothing adds to it
  core::Decimal total_loss;
};

// Computes and books the revaluation of a period in one write transaction
// through the journal's posting (balance, period locks, approval rules),
// recording it. AlreadyExists ("Revaluation", "Y/P") while an earlier
// revaluation of the period stands; none when no item moved (nothing
// written). `as_of` must be a real "%Y-%m-%d" day.
std::optional<RevaluationPosting> apply_revaluation_booking(storage::Pool& pool, const std::string& company_id,
                                                            const std::string& as_of, std::int32_t year,
                                                            unsigned period, const std::optional<std::string>& user);

// The AlreadyExists error when a standing revaluation covers the period.
void refuse_repeated_revaluation(storage::Lease& conn, const std::string& company_id, std::int32_t year,
                                 unsigned period);

}  // namespace morvinta::currency
