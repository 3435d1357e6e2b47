#pragma once
// Anomaly statistics: points at candidate bookings that differ from the
// company's own history. It only advises (nothing is refused) and tallies
// the lines its callers read; every call starts afresh.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::books {

// How the caller classified a line's account.
enum class AnomalyLineKind {
  ProfitLossAccount,  // a ProfitLoss account that is not a VAT account
  VatAccount,         // a payable or claimable account of one of the company's VAT codes
  OtherAccount,
};

struct AnomalyLine {
  std::int64_t transaction_id = 0;
  std::string account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  core::Decimal amount;  // without its side, never negative
  core::Date date;       // the booking's date
  AnomalyLineKind kind = AnomalyLineKind::OtherAccount;
};

// An amount far outside the account's usual range (median ± 4 × 1.4826 ×
// the median absolute deviation of its history).
struct AmountOutlier {
  std::int64_t transaction_id = 0;
  std::string account_id;
  core::Decimal amount;
  core::Decimal typical_low;
  core::Decimal typical_high;
};

// A profit-and-loss account booked with a set of VAT accounts it never had
// in the history. VAT account lists are sorted and without repeats.
struct AccountVatCombo {
  std::int64_t transaction_id = 0;
  std::string account_id;
  std::vector<std::string> vat_accounts;
  std::vector<std::string> usual_vat_accounts;  // the account's most frequent combination; may be empty
};

// One invoice reference (trimmed, lower-cased) of one relation on two bookings.
struct DuplicateInvoice {
  std::int64_t transaction_id = 0;
  std::int64_t other_transaction_id = 0;
  std::string relation_id;
  std::string invoice_ref;
};

// The same total for the same relation within ten days, at least one of the
// two without an invoice reference.
struct PossibleDuplicate {
  std::int64_t transaction_id = 0;
  std::int64_t other_transaction_id = 0;
  std::string relation_id;
  core::Decimal amount;
  std::int64_t days_apart = 0;
};

using Anomaly = std::variant<AmountOutlier, AccountVatCombo, DuplicateInvoice, PossibleDuplicate>;

// "amount_outlier", "account_vat_combo", "duplicate_invoice",
// "possible_duplicate": the names under which dismissals are stored.
std::string_view anomaly_type_name(const Anomaly& anomaly) noexcept;
std::int64_t anomaly_transaction_id(const Anomaly& anomaly) noexcept;

// Tallies the lines of a company booking by booking and keeps only what the
// checks need of them (amount samples per account, counts per VAT
// combination, invoice keys, totals per booking and relation), so that the
// books are read once and never held whole. Lines of bookings that are not
// candidates form the history. Not to be shared between threads.
class AnomalyTally {
 public:
  AnomalyTally();
  ~AnomalyTally();
  AnomalyTally(const AnomalyTally&) = delete;
  AnomalyTally& operator=(const AnomalyTally&) = delete;

  // REQUIRES: every line of one booking, in its order, in one call, and
  // each booking once. The texts are copied where they are kept.
  void add_booking(std::span<const AnomalyLine> lines, bool candidate);

  // Findings come in the order outliers (in the order the lines were
  // added), unusual VAT combinations, duplicate invoices, possible
  // duplicates; within the last three kinds the order is not fixed, callers
  // sort. A booking reported as a duplicate invoice is not reported as a
  // possible duplicate too. Sums beyond the decimal range leave the affected
  // account or group out. The tally is spent afterwards.
  std::vector<Anomaly> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The tally over a list of lines in any order (the lines of one booking
// need not be together); lines of bookings outside `candidates` form the
// history.
std::vector<Anomaly> detect_anomalies(const std::vector<AnomalyLine>& lines,
                                      const std::unordered_set<std::int64_t>& candidates);

}  // namespace morvinta::books
