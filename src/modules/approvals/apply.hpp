#pragma once
// Carrying out an approved master-data change, through the same validators
// and repository functions as the direct routes, so what is applied is
// what the routes would have written.
#include <optional>
#include <string>
#include <string_view>

#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::approvals {

// None on success, else why the change was refused ("insert ledger: ...",
// "payload: ...", "missing entity_id", "unknown entity/operation: a/b").
// A company's deletion begins its purge (storage::begin_company_purge): the
// company is closed and the purge recorded with the change, and `purge`
// names it, for the caller to finish (storage::finish_company_purge) in
// short transactions once its own has committed; the next start finishes
// it after a kill.
// REQUIRES: inside a write transaction (or savepoint) on `conn` that the
// caller rolls back on a refusal.
std::optional<std::string> apply_pending_change(storage::Lease& conn, std::string_view company_id,
                                                 std::string_view entity_type, std::string_view operation,
                                                 std::string_view payload, const std::optional<std::string>& entity_id,
                                                 std::optional<storage::UnfinishedWrite>& purge);

}  // namespace morvinta::approvals
