#pragma once
// The staging inbox of statement lines: their identity, storing an upload's
// lines and finding the line a booking settles. No HTTP types.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "modules/bank/statement.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bank {

// The identity of an uploaded line within its company: SHA-256 (64 lower-case
// hex digits) of company, date, amount, side, description, the own account,
// the bank's entry reference and the occurrence number among identical lines
// of one file, joined by "|". Repeated payments in one file stay apart; the
// same file uploaded again gives the same hashes.
std::string staging_dedup_hash(std::string_view company_id, std::string_view date, std::string_view amount,
                               std::string_view side, std::string_view description, std::string_view own_iban,
                               std::string_view entry_reference, std::size_t occurrence);

// Stores every line of the file as an "unbooked" staging row with the
// matcher's proposals; lines the company has already are left alone.
// Returns the number of new rows. REQUIRES: inside a write transaction.
std::size_t stage_statement_lines(storage::Lease& conn, std::string_view company_id, const BankStatementFile& file);

// What the staging table holds for a line being booked: the oldest unbooked
// line of the same date, side, description and amount (by value, so 12.5
// finds 12.50), and whether a booked one exists.
struct StagedMatch {
  std::optional<std::int64_t> unbooked_id;
  bool booked_exists = false;
};
StagedMatch find_staged_line(storage::Lease& conn, std::string_view company_id, const core::Date& date,
                             CreditDebit side, std::string_view description, const core::Decimal& amount);

// REQUIRES: inside the booking's write transaction.
void mark_staged_line_booked(storage::Lease& conn, std::string_view company_id, std::int64_t line_id,
                             std::int64_t transaction_id);

// The line of this date, side and description booked by `transaction_id`
// waits again, for a booking that is taken back. REQUIRES: inside a write
// transaction.
void unmark_staged_line_booked(storage::Lease& conn, std::string_view company_id, const core::Date& date,
                               CreditDebit side, std::string_view description, std::int64_t transaction_id);

}  // namespace morvinta::bank
