#include "books/year_marks.hpp"

#include "storage-sqlite/statement.hpp"

namespace morvinta::periods {

using storage::CachedQuery;

std::string closing_mark(std::int32_t year) { return "year_end_closing:" + std::to_string(year); }
std::string opening_mark(std::int32_t year) { return "year_end_opening:" + std::to_string(year); }
std::string opening_description(std::int32_t year) { return "Opening balance " + std::to_string(year); }

bool reads_as_opening(std::uint8_t period_number, std::string_view description, std::int32_t fiscal_year) {
  const std::string prefix = opening_description(fiscal_year);
  if (period_number != 0 || description.size() < prefix.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(description[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string closing_description(std::int32_t year) {
  return "Year-end closing " + std::to_string(year) + " - result to equity";
}

std::optional<std::int64_t> first_opening_booking(storage::Lease& lease, const std::string& company,
                                                  std::int32_t fiscal_year) {
  CachedQuery q(lease,
                "SELECT MIN(id) FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = 0");
  q->bind(1, company);
  q->bind(2, fiscal_year);
  if (!q->executeStep() || q->getColumn(0).isNull()) return std::nullopt;
  return q->getColumn(0).getInt64();
}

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

}  // namespace morvinta::periods
