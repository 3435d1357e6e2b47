#pragma once
// Payouts that wait for their bank line: the matcher releases them for review
// once an unbooked Credit line of the company's bank staging inbox carries the
// payout's reference and exact amount.
#include <cstdint>
#include <optional>
#include <string>

#include "core/decimal.hpp"
#include "http/records/field.hpp"
#include "modules/integrations/registry.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {

struct MollieSettlementConfig {
  std::optional<std::string> bank_account_id;
  std::optional<std::string> bank_mollie_account_id;
  static constexpr std::string_view record_name = "MollieSettlementConfig";
  static constexpr auto record_fields() {
    using C = MollieSettlementConfig;
    return std::make_tuple(http::records::field("bank_account_id", &C::bank_account_id),
                           http::records::field("bank_mollie_account_id", &C::bank_mollie_account_id));
  }
};
// Both absent when the configuration does not fit (not an object or array of
// two, a member neither text nor null).
MollieSettlementConfig read_mollie_settlement_config(const Json& config);

// What a settlement's stored payload says: its bank reference, amount and date.
struct SettlementTerms {
  std::string reference;
  core::Decimal amount;
  std::string timestamp;
};
SettlementTerms settlement_terms(std::string_view payload_json);

// The id of an unbooked Credit staging line of the company whose description
// holds the reference (ASCII case ignored, wildcards taken literally) and
// whose amount equals the amount to the cent (|difference| < 0.005); none for
// an empty reference.
std::optional<std::int64_t> find_unbooked_staging_line(storage::Lease& conn, const std::string& company_id,
                                                       const std::string& reference, const core::Decimal& amount);

// Releases the integration's waiting settlements; the number released.
std::uint64_t match_settlements_to_bank_lines(storage::Pool& pool, const std::string& integration_id,
                                              const std::string& company_id, const MollieSettlementConfig& config);

// Stripe gives amounts as integers of the currency's smallest unit: scale 0
// for its zero-decimal currencies (JPY, ...), else 2 (1050 eur is 10.50).
// The currency is the lower-case code; anything unknown counts as 2 places.
core::Decimal stripe_minor_units_to_amount(std::int64_t units, std::string_view currency);
// The object's `key` as such an amount in the object's "currency" ("eur"
// when absent); none when it is not a 64-bit integer.
std::optional<core::Decimal> stripe_amount(const Json& object, const char* key);

// Stripe's payouts: the account of its balance and of the receiving bank.
struct StripePayoutConfig {
  std::optional<std::string> bank_account_id;
  std::optional<std::string> bank_stripe_account_id;
  static constexpr std::string_view record_name = "StripePayoutConfig";
  static constexpr auto record_fields() {
    using C = StripePayoutConfig;
    return std::make_tuple(http::records::field("bank_account_id", &C::bank_account_id),
                           http::records::field("bank_stripe_account_id", &C::bank_stripe_account_id));
  }
};
StripePayoutConfig read_stripe_payout_config(const Json& config);
// Whether the configuration reads as `MollieSettlementConfig`, `StripePayoutConfig`.
bool mollie_settlement_config_fits(const Json& config);
bool stripe_payout_config_fits(const Json& config);
// A Stripe payout's payload: its statement descriptor, amount and arrival
// ("arrival_date" in Unix seconds as RFC 3339 UTC; empty when unreadable).
SettlementTerms stripe_payout_terms(std::string_view payload_json);
// The draft of a paid-out payout whose bank line was found ("high", the
// reference as the reason's detail); `label` is "ref ..." or "Stripe payout ...".
struct PayoutRelease {
  std::string reasons_json;
  std::string proposal_json;
};
PayoutRelease payout_release(const std::string& payout_id, const std::string& label, const SettlementTerms& terms,
                             const std::optional<std::string>& bank_account,
                             const std::optional<std::string>& balance_account);

// Releases the integration's Stripe payouts waiting for their bank line,
// found by statement descriptor and amount; the number released.
std::uint64_t match_stripe_payouts_to_bank_lines(storage::Pool& pool, const std::string& integration_id,
                                                 const std::string& company_id, const StripePayoutConfig& config);

}  // namespace morvinta::integrations
