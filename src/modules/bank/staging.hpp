#pragma once
// The staging inbox of statement lines: their identity, storing an upload's
// lines and finding the line a booking settles. No HTTP types.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A staged line as a booking meets it, with what the upload proposed for it.
struct StagedLine {
  std::int64_t id = 0;
  std::optional<std::int64_t> booked_transaction_id;  // none while unbooked
  std::optional<std::string> suggested_account_id;
  std::optional<std::string> suggested_relation_id;
  std::vector<InvoiceSplit> suggested_splits;  // several invoices the line pays at once
};

// The stored split of a staged line (the JSON list the upload writes);
// none when there is none or it cannot be read.
std::vector<InvoiceSplit> splits_from_text(std::string_view text);

// The staged lines of one date, side and description with this amount (by
// value, so 12.5 finds 12.50), oldest first; dismissed lines left out.
std::vector<StagedLine> staged_lines_of(storage::Lease& conn, std::string_view company_id, const core::Date& date,
                                        CreditDebit side, std::string_view description, const core::Decimal& amount);

// The staged line as it is now; none when it was dismissed or is gone.
std::optional<StagedLine> staged_line(storage::Lease& conn, std::string_view company_id, std::int64_t line_id);

// The company's staged line of this number, whatever its state, for a
// booking that names it; none when the company has no such line.
struct NamedStagedLine {
  StagedLine line;
  bool dismissed = false;
  CreditDebit side = CreditDebit::Debit;
  std::optional<core::Decimal> amount;  // none when the stored text is no decimal
};
std::optional<NamedStagedLine> staged_line_named(storage::Lease& conn, std::string_view company_id,
                                                 std::int64_t line_id);

// REQUIRES: inside the booking's write transaction.
void mark_staged_line_booked(storage::Lease& conn, std::string_view company_id, std::int64_t line_id,
                             std::int64_t transaction_id);

// The line booked by `transaction_id` waits again, for a booking that is
// taken back. REQUIRES: inside a write transaction.
void unmark_staged_line_booked(storage::Lease& conn, std::string_view company_id, std::int64_t line_id,
                               std::int64_t transaction_id);

}  // namespace morvinta::bank
