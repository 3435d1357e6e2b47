#pragma once
// Booking numbers: one counter per company (table sequences, row
// "transaction_id") across all journals and years. A number drawn inside a
// write transaction is handed out again only when that transaction rolls
// back; a number drawn on its own is never handed out again.
#include <cstdint>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

inline constexpr std::string_view kTransactionSequence = "transaction_id";

// The company's next booking number: 1 for its first draw, then one more
// each time. Runs in a write transaction of its own ("BEGIN IMMEDIATE"), so
// concurrent draws never share a value. A company that does not exist fails
// in the company trigger (ApiError::Storage) and creates no row.
std::int64_t next_sequence_value(Pool& pool, std::string_view company_id);

// The same step on a connection whose write transaction the caller already
// holds; the value is committed or rolled back with that transaction.
std::int64_t next_sequence_value(Lease& conn, std::string_view company_id,
                                 std::string_view name = kTransactionSequence);

}  // namespace morvinta::storage
