#pragma once
// The audit trail (table audit_log): append-only, and every row appended
// here is a link of one hash chain over the whole table, across companies,
// in id order. A row's prev_hash is the row_hash of the last chained row
// before it (the empty text for the first), and its row_hash is
// compute_audit_row_hash over that and the row's own fields, so that the
// chain can be recomputed and any row changed behind the application's back
// is found.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// SHA-256, as 64 lower-case hexadecimal digits, of the eight texts joined by
// U+001E: prev_hash, company_id, user_id, action, entity_type, entity_id,
// details, timestamp. An absent user or details is the empty text. Texts are
// taken as they are, untrimmed.
std::string compute_audit_row_hash(std::string_view prev_hash, std::string_view company_id,
                                   std::string_view user_id, std::string_view action, std::string_view entity_type,
                                   std::string_view entity_id, std::string_view details, std::string_view timestamp);

// One row to append, stamped by the caller ("%Y-%m-%d %H:%M:%S", UTC).
struct AuditRow {
  std::string company_id;
  std::optional<std::string> user_id;
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> details;
  std::string timestamp;
};

// Appends `rows` in order, chained, in one "BEGIN IMMEDIATE" transaction of
// its own on `lease`: one wait for the write lock and one commit for the lot.
// A row that fails alone (an unknown company) is skipped; returns how many
// were written. Throws when the transaction cannot be begun or committed
// (nothing written then).
// REQUIRES: no transaction open on `lease`.
std::size_t append_audit_rows(Lease& lease, const std::vector<AuditRow>& rows);

// Appends one chained row, stamped with the current UTC time as
// "%Y-%m-%d %H:%M:%S", on a connection of its own inside "BEGIN IMMEDIATE",
// so that reading the last hash and inserting form one step and the chain
// never forks. Recording must never fail the caller's operation, so every
// failure is dropped silently: the caller cannot tell whether the row was
// written (an unknown company, for one, writes nothing). When the last hash
// cannot be read the event is dropped with a warning in the log rather than
// chained to the empty text. A row_hash of '' counts as no hash.
void append_audit_log(Pool& pool, std::string_view company_id, const std::optional<std::string>& user_id,
                      std::string_view action, std::string_view entity_type, std::string_view entity_id,
                      const std::optional<std::string>& details) noexcept;

// The same row appended on `lease`, inside the write transaction the caller
// holds, so the row commits or rolls back with the caller's other writes
// (and the chain cannot fork: the caller holds the writer). Stamped when it
// is appended. Throws the database error.
void append_audit_log_in(Lease& lease, std::string_view company_id, const std::optional<std::string>& user_id,
                         std::string_view action, std::string_view entity_type, std::string_view entity_id,
                         const std::optional<std::string>& details);

// A domain event without an acting user (user_id NULL).
void record_audit_event(Pool& pool, std::string_view company_id, std::string_view action,
                        std::string_view entity_type, std::string_view entity_id,
                        const std::optional<std::string>& details) noexcept;

}  // namespace morvinta::storage
