#pragma once
// Bookings (table transactions) with their lines (table transaction_lines).
// Nothing about a booking's content is checked here: balance, line rules
// and the period lock belong to the journal service, the road by which
// bookings normally enter the books.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/paging.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// An absent field does not filter.
struct TransactionFilter {
  std::optional<std::string> journal_id{};
  std::optional<std::int32_t> fiscal_year{};
  std::optional<std::uint8_t> period_number{};
  std::optional<std::string> search{};  // substring of the description, ASCII case ignored; % and _ are wildcards
  std::optional<core::Date> date_from{};  // inclusive
  std::optional<core::Date> date_to{};    // inclusive
  bool posted_only = false;
};

// Runs on the writing connection after its write transaction has begun and
// before any row of the booking is written; throwing aborts the write. Lets
// a caller's check and the write form one step.
using WriteGuard = std::function<void(Lease&)>;

// The booking with its lines in line_nr order, or none.
std::optional<core::Transaction> get_transaction(Pool& pool, std::string_view company_id, std::int64_t id);
std::optional<core::Transaction> get_transaction(Lease& conn, std::string_view company_id, std::int64_t id);
std::vector<core::TransactionLine> get_transaction_lines(Pool& pool, std::string_view company_id,
                                                         std::int64_t transaction_id);
std::vector<core::TransactionLine> get_transaction_lines(Lease& conn, std::string_view company_id,
                                                         std::int64_t transaction_id);

// Sort by "date", "journal_id" or "description", else by number; exactly
// "asc" sorts ascending, anything else descending (newest number first).
// A list of one period of one year goes through the period index.
// The statement that reads one page of list_transactions, with its numbered
// parameters: the filters' values, then the page size and the offset.
std::string transaction_page_sql(std::string_view company_id, const TransactionFilter& filter, const Pagination& page);

PaginatedResult<core::Transaction> list_transactions(Pool& pool, std::string_view company_id,
                                                     const TransactionFilter& filter, const Pagination& page);

// In one write transaction: runs `guard` (which may refuse by throwing),
// draws the booking's number from the company's sequence and writes the
// header and every line. Returns the drawn number; the record's own id is
// not used. A refused or failed write stores nothing and draws no number,
// so the numbers stay without gaps.
std::int64_t insert_transaction(Pool& pool, const core::Transaction& booking, const WriteGuard& guard = {});
// Who chose a booking's period: its writer, or the plan of a year not yet
// made, which the booking then follows when that year is made
// (books/year_making.hpp; the column period_placed).
enum class PeriodChosenBy { Writer, Plan };
// The same on a connection whose write transaction the caller already holds:
// the number and the rows commit or roll back with the caller's other writes.
std::int64_t insert_transaction(Lease& conn, const core::Transaction& booking,
                                PeriodChosenBy chosen = PeriodChosenBy::Writer);
// Rewrites the header (not reverses_id, the posting or review state) and
// replaces all lines, in one transaction.
void update_transaction(Pool& pool, const core::Transaction& booking, const WriteGuard& guard = {});
// The same on a connection whose write transaction the caller holds.
void update_transaction(Lease& conn, const core::Transaction& booking);
// The lines and other rows that hang on the booking go with it. No matching
// row is no error.
void delete_transaction(Pool& pool, std::string_view company_id, std::int64_t id);
void delete_transaction(Lease& conn, std::string_view company_id, std::int64_t id);

}  // namespace morvinta::storage
