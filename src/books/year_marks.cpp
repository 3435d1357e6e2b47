/*
 * Keeps the bookings of a year-end close as rows of the sequences table, the mark as name and the
 * booking number as value. Small text builders make the names, which the lookups and writes then
 * take as keys; corrections, of which a close can have several, are found by a name pattern
 * instead. Reading checks each mark against transactions, so one whose booking is gone or lies in
 * another year counts as absent. No function here begins a transaction: changes to several marks
 * hold together only inside the caller's.
 */
#include "books/year_marks.hpp"

#include "storage-sqlite/statement.hpp"

namespace morvinta::periods {

using storage::CachedQuery;

std::string closing_mark(std::int32_t year) { return "year_end_closing:" + std::to_string(year); }
// Takes the year closed, while opening_description takes the year opened: the close of 2024 marks
// "year_end_opening:2024" on a booking described "Opening balance 2025".
std::string opening_mark(std::int32_t year) { return "year_end_opening:" + std::to_string(year); }
std::string opening_description(std::int32_t year) { return "Opening balance " + std::to_string(year); }

namespace {

std::string correction_prefix(std::int32_t year) { return "year_end_correction:" + std::to_string(year) + ":"; }

// The LIKE pattern of a close's correction marks; "_" is a wildcard there.
std::string correction_pattern(std::int32_t year) {
  // The colon before "%" ends the year, so the pattern for 202 does not match marks of 2024.
  return "year\\_end\\_correction:" + std::to_string(year) + ":%";
}

}  // namespace

std::string correction_mark(std::int32_t year, std::int64_t booking_id) {
  return correction_prefix(year) + std::to_string(booking_id);
}

std::string closing_description(std::int32_t year) {
  return "Year-end closing " + std::to_string(year) + " - result to equity";
}

// An opening mark needs the closed year plus one as `fiscal_year`, since its booking lies there. A
// stale mark gives nullopt but its row stays.
std::optional<std::int64_t> marked_booking(storage::Lease& lease, const std::string& company, const std::string& mark,
                                           std::int32_t fiscal_year) {
  std::optional<std::int64_t> id;
  {
    CachedQuery q(lease, "SELECT value FROM sequences WHERE company_id = ?1 AND name = ?2");
    q->bind(1, company);
    q->bind(2, mark);
    if (q->executeStep()) id = q->getColumn(0).getInt64();
  }
  if (!id) return std::nullopt;
  // A mark outlives its booking only when the booking went another way (a
  // company wipe); booking numbers are never reused, so it cannot point at
  // another booking.
  CachedQuery q(lease, "SELECT 1 FROM transactions WHERE company_id = ?1 AND id = ?2 AND fiscal_year = ?3");
  q->bind(1, company);
  q->bind(2, *id);
  q->bind(3, fiscal_year);
  if (!q->executeStep()) return std::nullopt;
  return id;
}

void set_mark(storage::Lease& lease, const std::string& company, const std::string& mark, std::int64_t booking_id) {
  CachedQuery q(lease,
                "INSERT INTO sequences (company_id, name, value) VALUES (?1, ?2, ?3) "
                "ON CONFLICT(company_id, name) DO UPDATE SET value = excluded.value");
  q->bind(1, company);
  q->bind(2, mark);
  q->bind(3, booking_id);
  q->exec();
}

// Test and change are one statement, so a mark that is missing or names another booking stays
// untouched and gives false. A correction mark moved this way would keep the old number in its
// name, and marked_corrections would pass over it.
bool move_mark(storage::Lease& lease, const std::string& company, const std::string& mark, std::int64_t from,
               std::int64_t to) {
  CachedQuery q(lease, "UPDATE sequences SET value = ?4 WHERE company_id = ?1 AND name = ?2 AND value = ?3");
  q->bind(1, company);
  q->bind(2, mark);
  q->bind(3, from);
  q->bind(4, to);
  return q->exec() > 0;
}

void drop_mark(storage::Lease& lease, const std::string& company, const std::string& mark) {
  CachedQuery q(lease, "DELETE FROM sequences WHERE company_id = ?1 AND name = ?2");
  q->bind(1, company);
  q->bind(2, mark);
  q->exec();
}

std::vector<std::int64_t> marked_corrections(storage::Lease& lease, const std::string& company, std::int32_t year) {
  // A mark's name holds its booking's number, so a mark can only name the
  // booking it was made for.
  CachedQuery q(lease,
                "SELECT t.id FROM sequences s JOIN transactions t ON t.company_id = s.company_id AND t.id = s.value "
                "WHERE s.company_id = ?1 AND s.name LIKE ?2 ESCAPE '\\' AND s.name = ?4 || t.id "
                "AND t.fiscal_year = ?3 ORDER BY t.id");
  q->bind(1, company);
  q->bind(2, correction_pattern(year));
  // Widened before adding, so the largest 32-bit year does not overflow.
  q->bind(3, std::int64_t{year} + 1);
  q->bind(4, correction_prefix(year));
  std::vector<std::int64_t> out;
  while (q->executeStep()) out.push_back(q->getColumn(0).getInt64());
  return out;
}

// Deletes marks only, not bookings; numbers still needed must be read first.
void drop_year_marks(storage::Lease& lease, const std::string& company, std::int32_t year) {
  drop_mark(lease, company, closing_mark(year));
  drop_mark(lease, company, opening_mark(year));
  CachedQuery q(lease, "DELETE FROM sequences WHERE company_id = ?1 AND name LIKE ?2 ESCAPE '\\'");
  q->bind(1, company);
  q->bind(2, correction_pattern(year));
  q->exec();
}

}  // namespace morvinta::periods
