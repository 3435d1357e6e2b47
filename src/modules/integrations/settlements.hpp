#pragma once
// Payouts that wait for their bank line: the matcher releases them for review
// once an unbooked Credit line of the company's bank staging inbox carries the
// payout's reference and exact amount.
#include <cstdint>
#include <optional>
#include <string>

#include "core/decimal.hpp"
#include "modules/integrations/registry.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {

struct MollieSettlementConfig {
  std::optional<std::string> bank_account_id;
  std::optional<std::string> bank_mollie_account_id;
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

}  // namespace morvinta::integrations
