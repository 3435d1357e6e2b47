#pragma once
// Carrying out one bulk edit. Everything an apply changes, and its audit
// entry, is one IMMEDIATE transaction: the checks (period locks, limits)
// hold for the changes that follow them, and a refusal leaves the
// database as it was.
#include <cstdint>
#include <optional>
#include <string>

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

// The account a move takes its lines from: the filter's account, required
// so that a move never puts every line of a booking on one account.
const std::string& move_source_account(const BulkFilter& filter);

}  // namespace morvinta::bulk
