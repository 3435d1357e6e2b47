#pragma once
// Carrying out one bulk edit. Everything an apply changes, and its audit
// entry, is one IMMEDIATE transaction: the checks (period locks, limits)
// hold for the changes that follow them, and a refusal leaves the
// database as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/bulk/records.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bulk {

struct BulkApplyResult {
  std::string status;  // "applied", or "no_match" when an attachment found no booking
  std::int64_t affected_transactions = 0;
  std::int64_t affected_lines = 0;
  std::optional<std::string> note;
};

// Decoded data above this is refused ("error.bulk_edit.attachment_too_large").
inline constexpr std::size_t kMaxAttachmentBytes = 26'214'400;
// What one apply may store as attachments in all (size × bookings).
inline constexpr std::uint64_t kMaxStoredAttachmentBytes = 268'435'456;
// The apply's body: an attachment of 25 MiB in base64, with room for the rest.
inline constexpr std::uint64_t kApplyBodyLimit = 36ull * 1024 * 1024;

// The caller has settled the company and the right "booking.update".
BulkApplyResult apply_bulk_edit(storage::Pool& pool, const std::string& company_id,
                                const std::optional<std::string>& user, const BulkRequest& request);

// The account pairs a change of VAT code moves (payable, then reclaimable):
// Validation "error.bulk_edit.vat_code_missing" for an unknown code, and
// "error.bulk_edit.target_account_missing" for a target account the chart
// lacks. The preview and the apply both decide through it, so a preview
// answers the apply's refusal. Reads only.
std::vector<std::pair<std::string, std::string>> vat_code_change_pairs(storage::Lease& conn,
                                                                       const std::string& company_id,
                                                                       const ChangeVatCode& action);

// The account a move takes its lines from: the filter's account, required
// so that a move never puts every line of a booking on one account.
const std::string& move_source_account(const BulkFilter& filter);

}  // namespace morvinta::bulk
