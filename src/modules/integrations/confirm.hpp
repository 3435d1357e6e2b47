#pragma once
// Booking a draft. Claim, booking, approval rules, the draft's new state and
// (for a payout) its bank line form one write transaction: a draft is booked
// at most once however many confirmations race, and a refusal leaves nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {

struct ConfirmedDraft {
  std::string draft_id;
  std::int64_t transaction_id = 0;
};

// `automatic`: booked by the auto-confirm pass ("auto_booked"), else by a
// user ("confirmed"). Throws IntegrationError: NotFound (no such draft of the
// company), Config (not pending, no usable suggestion, issues, no or unknown
// journal, bad date, zero line, refused by the journal service, no unbooked
// bank line for a payout), Storage; and, as the posting routes, ApiError
// NotFound ("LedgerAccount", id) for a line on an account the chart lacks.
ConfirmedDraft confirm_draft(storage::Pool& pool, const std::string& company_id, const std::string& draft_id,
                             const std::optional<std::string>& journal_override, bool automatic);

}  // namespace morvinta::integrations
