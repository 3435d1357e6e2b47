#pragma once
// What a paid payment pays, and the booking that records it. Mollie and
// Stripe hand in the same facts and booking accounts and get the same ladder
// and proposal (whose texts name Mollie whichever provider calls).
//
// The ladder, first hit wins: the metadata's "invoice_id" (a booking id), its
// "relation_id", an invoice number in the description (a line's invoice_ref
// or doc_ref), then a Debit line of exactly the amount within 14 days of the
// payment date. A found booking is "high" only when it is a Sales booking
// with a Debit line of exactly the payment's amount (what "green_only" books
// without a person), else "medium".
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "modules/integrations/providers/events.hpp"
#include "modules/integrations/suggestion.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {

struct PaymentFacts {
  std::string id;
  std::string description;
  std::optional<Json> metadata;
  std::optional<std::string> match_date;  // a timestamp; its first 10 characters are the date
  std::string booking_date;               // a timestamp; may be empty
  core::Decimal amount;
  std::optional<core::Decimal> settlement_amount;  // net of the provider's fee
};

// The accounts a payment booking needs; `bank_mollie_account_id` is the
// provider balance of whichever provider (Stripe's bank_stripe_account_id).
struct PaymentBookingAccounts {
  std::optional<std::string> bank_mollie_account_id;
  std::optional<std::string> fee_account_id;  // "4310" when absent
  FeePattern fee_pattern = FeePattern::InBooking;
  std::optional<std::string> default_revenue_account_id;
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;
};

// One result per payment, in order. Reads a fixed number of statements for
// the whole list (bookings, relations, invoice numbers, the Debit lines of
// the payments' date window) and matches in memory. Never fails: a statement
// that fails makes its rule find nothing.
std::vector<MatchResult> match_payments(storage::Pool& pool, const std::string& company_id,
                                        const std::vector<PaymentFacts>& payments);
MatchResult match_payment(storage::Pool& pool, const std::string& company_id, const PaymentFacts& payment);

// The proposal for a paid payment; no database access.
SuggestedBooking build_payment_booking(const PaymentFacts& payment, const MatchResult& match,
                                       const PaymentBookingAccounts& accounts);

// A metadata invoice id: optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> read_booking_id(std::string_view text);


// Mollie's booking accounts: an object, or an array of 4 or 5 (balance,
// fee account, fee pattern, revenue account[, auto-confirm mode]).
PaymentBookingAccounts read_mollie_booking_config(const Json& config);
// Stripe's: an object, or an array of 5 or 6 (balance, fee account, revenue
// account, fee pattern, default revenue (unused)[, auto-confirm mode]).
PaymentBookingAccounts read_stripe_booking_config(const Json& config);
// Whether the configuration reads as `MollieBookingConfig`, `StripeBookingConfig`.
bool mollie_booking_config_fits(const Json& config);
bool stripe_booking_config_fits(const Json& config);

}  // namespace morvinta::integrations
