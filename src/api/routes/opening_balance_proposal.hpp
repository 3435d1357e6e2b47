#pragma once
// The opening-balance proposal: at most two bookings drawn from a bridge
// sheet, the correction of the opening balance and the year-end accruals,
// each balanced on its counter account. Proposes only; books nothing.
#include <cstdint>

#include "api/routes/opening_balance_records.hpp"
#include "import-export/bridge_sheet.hpp"

namespace morvinta::api::routes {

inline constexpr std::string_view kDefaultProposalJournal = "MEMO";
inline constexpr std::string_view kDefaultCorrectieAccount = "99997";
inline constexpr std::string_view kDefaultVjpAccount = "99998";

// Without a config part: the sheet's year, else the year before
// `current_year`; everything else at its default.
ProposalConfig default_proposal_config(const import_export::BridgeSheet& sheet, std::int32_t current_year);

Proposal build_opening_proposal(const import_export::BridgeSheet& sheet, const ProposalConfig& config);

// The configuration as the answer shows it: given texts unchanged (also a
// blank one), absent ones at their defaults.
ProposalConfigEcho echo_proposal_config(const ProposalConfig& config);

}  // namespace morvinta::api::routes
