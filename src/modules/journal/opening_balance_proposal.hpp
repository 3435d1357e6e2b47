#pragma once
// The opening-balance proposal: at most two bookings drawn from a bridge
// sheet, the correction of the opening balance and the year-end accruals,
// each balanced on its counter account. Proposes only; books nothing.
#include <cstdint>

#include "modules/journal/opening_balance_records.hpp"
#include "modules/journal/bridge_sheet.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

inline constexpr std::string_view kDefaultProposalJournal = "MEMO";
inline constexpr std::string_view kDefaultCorrectieAccount = "99997";
inline constexpr std::string_view kDefaultVjpAccount = "99998";

// Without a config part: the sheet's year, else the year before
// `current_year`; everything else at its default.
ProposalConfig default_proposal_config(const formats::BridgeSheet& sheet, std::int32_t current_year);

Proposal build_opening_proposal(const formats::BridgeSheet& sheet, const ProposalConfig& config);

// The configuration as the answer shows it: given texts unchanged (also a
// blank one), absent ones at their defaults.
ProposalConfigEcho echo_proposal_config(const ProposalConfig& config);

}  // namespace morvinta::journal
