/*
 * Finds the stored fiscal years that can be given up, and removes them, puts them back or lays
 * them out again from another start month. A year holds nothing when none of its periods is
 * Closed, no booking names it and no filed VAT return shares a day with it. The functions that
 * delete do not test this themselves, so the caller must ask first. Days are compared as text,
 * which works because "%Y-%m-%d" sorts in date order. Laying years anew takes several separate
 * statements, so the caller needs one transaction around them to be able to undo a failure
 * halfway.
 */
#include "books/empty_years.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "books/return_days.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

// The days run from the earliest start to the latest end of the year's periods, so a gap between
// two periods counts as part of the year.
struct StoredYear {
  std::string first, last;  // "%Y-%m-%d"
  bool closed = false;      // a period of it is Closed
};

// The stored years, each with its days and whether a period is closed.
std::map<std::int32_t, StoredYear> stored_years(storage::Lease& conn, const std::string& company,
                                                std::optional<std::int32_t> only = std::nullopt) {
  // SUM over the comparison counts the Closed periods, and one is enough to mark the year. With
  // `only` set to a year that is not stored, the map comes back empty.
  storage::CachedQuery q(conn,
                         only ? "SELECT fiscal_year, MIN(start_date), MAX(end_date), SUM(status = 'Closed') FROM "
                                "fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 GROUP BY fiscal_year"
                              : "SELECT fiscal_year, MIN(start_date), MAX(end_date), SUM(status = 'Closed') FROM "
                                "fiscal_periods WHERE company_id = ?1 GROUP BY fiscal_year");
  q->bind(1, company);
  if (only) q->bind(2, *only);
  std::map<std::int32_t, StoredYear> out;
  while (q->executeStep()) {
    out.emplace(q->getColumn(0).getInt(),
                StoredYear{q->getColumn(1).getString(), q->getColumn(2).getString(), q->getColumn(3).getInt64() > 0});
  }
  return out;
}

// The days of every return the company marked filed.
std::vector<std::pair<std::string, std::string>> filed_return_days(storage::Lease& conn, const std::string& company) {
  storage::CachedQuery q(conn, "SELECT fiscal_year, period_type, period_number FROM vat_return_status WHERE company_id = ?1");
  q->bind(1, company);
  std::vector<std::pair<std::string, std::string>> out;
  while (q->executeStep()) {
    const std::string kind = q->getColumn(1).getString();
    // A kind other than month or quarter is read as Year, but only the word "year" itself has its
    // stored number replaced by 1.
    ReturnPeriod r{q->getColumn(0).getInt(),
                   kind == "month" ? ReturnKind::Month : kind == "quarter" ? ReturnKind::Quarter : ReturnKind::Year,
                   kind == "year" ? 1u : static_cast<unsigned>(q->getColumn(2).getInt64())};
    try {
      const auto [first, last] = return_days(r);
      out.emplace_back(first.to_string(), last.to_string());
    } catch (const core::ApiError& e) {
      if (e.kind() == core::ApiErrorKind::Storage) throw;  // a row no return can be is in no year
    }
  }
  return out;
}

std::vector<std::int32_t> holding_nothing(storage::Lease& conn, const std::string& company,
                                          const std::map<std::int32_t, StoredYear>& years) {
  std::vector<std::int32_t> out;
  // The filed returns are read at most once, and only when some year has passed the closed and
  // booking tests.
  std::optional<std::vector<std::pair<std::string, std::string>>> filed;
  for (const auto& [year, y] : years) {
    if (y.closed || names_a_booking(conn, company, year)) continue;
    if (!filed) filed = filed_return_days(conn, company);
    bool in_filed = false;
    // Two ranges share a day when each begins no later than the other ends. A return of 2024-10-01
    // to 2024-12-31 meets a year ending 2024-12-31; one that begins on 2025-01-01 does not.
    for (const auto& [first, last] : *filed) in_filed = in_filed || (first <= y.last && y.first <= last);
    if (!in_filed) out.push_back(year);
  }
  return out;
}

// Deletes all rows of the year whatever their status or number, and does nothing when there are
// none.
void remove_periods(storage::Lease& conn, const std::string& company, std::int32_t year) {
  storage::CachedQuery q(conn, "DELETE FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2");
  q->bind(1, company);
  q->bind(2, year);
  q->exec();
}

// Whether a stored period shares a day with the row's days.
bool day_held(storage::Lease& conn, const std::string& company, const PeriodRow& row) {
  return !stored_years_sharing_days(conn, company, row.first, row.last).empty();
}

// Writes the rows back as period_rows read them, status included. OR IGNORE skips a row whose key
// is already stored, leaving the stored one as it is.
void restore_periods(storage::Lease& conn, const std::string& company, const std::vector<PeriodRow>& rows) {
  for (const auto& r : rows) {
    storage::CachedQuery q(conn,
                           "INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
                           "start_date, end_date, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    q->bind(1, company);
    q->bind(2, r.fiscal_year);
    q->bind(3, r.number);
    q->bind(4, r.description);
    q->bind(5, r.first);
    q->bind(6, r.last);
    q->bind(7, r.status);
    q->exec();
  }
}

// All rows are tested before the first is written, so a year comes back whole or not at all. The
// test counts a stored period of any year, the same one included, so the year's own rows must be
// gone before this is called. An empty list writes nothing and returns true.
bool restore_where_free(storage::Lease& conn, const std::string& company, const std::vector<PeriodRow>& rows) {
  if (std::any_of(rows.begin(), rows.end(), [&](const PeriodRow& r) { return day_held(conn, company, r); })) {
    return false;
  }
  restore_periods(conn, company, rows);
  return true;
}

}  // namespace

// Reads each column that restore_periods writes, so that a year can be deleted and put back
// unchanged. A year that is not stored gives an empty list.
std::vector<PeriodRow> period_rows(storage::Lease& conn, std::string_view company_id, std::int32_t year) {
  const std::string company(company_id);
  return storage::with_storage_errors([&] {
    storage::CachedQuery q(conn,
                           "SELECT period_number, description, start_date, end_date, status FROM fiscal_periods WHERE "
                           "company_id = ?1 AND fiscal_year = ?2 ORDER BY period_number");
    q->bind(1, company);
    q->bind(2, year);
    std::vector<PeriodRow> out;
    while (q->executeStep()) {
      out.push_back({year, q->getColumn(0).getInt64(), q->getColumn(1).getString(), q->getColumn(2).getString(),
                     q->getColumn(3).getString(), q->getColumn(4).getString()});
    }
    return out;
  });
}

bool restore_year_where_free(storage::Lease& conn, std::string_view company_id, const std::vector<PeriodRow>& rows) {
  const std::string company(company_id);
  return storage::with_storage_errors([&] { return restore_where_free(conn, company, rows); });
}

// Both ends count as shared days. With two calendar years stored, the range 2024-12-15 to
// 2025-01-14 gives both 2024 and 2025.
std::set<std::int32_t> stored_years_sharing_days(storage::Lease& conn, std::string_view company_id,
                                                const std::string& first, const std::string& last) {
  const std::string company(company_id);
  return storage::with_storage_errors([&] {
    storage::CachedQuery q(conn,
                           "SELECT DISTINCT fiscal_year FROM fiscal_periods WHERE company_id = ?1 AND start_date <= ?3 "
                           "AND end_date >= ?2");
    q->bind(1, company);
    q->bind(2, first);
    q->bind(3, last);
    std::set<std::int32_t> out;
    while (q->executeStep()) out.insert(q->getColumn(0).getInt());
    return out;
  });
}

// Goes by the fiscal year the booking names, not by its date, and counts any booking, whether
// posted or not and in whatever period.
bool names_a_booking(storage::Lease& conn, const std::string& company, std::int32_t year) {
  return storage::with_storage_errors([&] {
    storage::CachedQuery q(conn, "SELECT 1 FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 LIMIT 1");
    q->bind(1, company);
    q->bind(2, year);
    return q->executeStep();
  });
}

std::vector<std::int32_t> stored_years_holding_nothing(storage::Lease& conn, std::string_view company_id) {
  const std::string company(company_id);
  return storage::with_storage_errors([&] { return holding_nothing(conn, company, stored_years(conn, company)); });
}

// False for a year that is not stored as well: the map is then empty, so no year is found to hold
// nothing. A false answer therefore does not prove that the year holds something.
bool stored_year_holds_nothing(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year) {
  const std::string company(company_id);
  return storage::with_storage_errors(
      [&] { return !holding_nothing(conn, company, stored_years(conn, company, fiscal_year)).empty(); });
}

void lay_years_anew(storage::Lease& conn, std::string_view company_id, const std::vector<std::int32_t>& years,
                    unsigned start_month) {
  const std::string company(company_id);
  storage::with_storage_errors([&] {
    std::map<std::int32_t, std::vector<PeriodRow>> had;
    // All listed years are removed before any is made. A twelve-month year starting in April
    // covers days of two calendar years, so a neighbour's old January to December rows would still
    // hold some of them and stand in its way.
    for (const auto year : years) {
      had.emplace(year, period_rows(conn, company, year));
      remove_periods(conn, company, year);
    }
    // The years are made in the order of the list, so where two want the same days, the earlier
    // one in the list is laid first.
    for (const auto year : years) {
      try {
        storage::generate_fiscal_periods(conn, company, year, start_month);
      } catch (const core::ApiError& e) {
        // Only a refusal of the layout is dealt with here. Any other error leaves the function
        // with the listed years already deleted, and the caller has to roll back.
        if (e.kind() != core::ApiErrorKind::Validation) throw;
        // The years beside leave it no room of its own: it lies as it lay
        // where those days are no other year's, else it stays unmade (it
        // held nothing), so that no day lies in two years.
        remove_periods(conn, company, year);
        restore_where_free(conn, company, had.at(year));
      }
    }
  });
}

// Deletes without asking whether the year is empty; stored_year_holds_nothing answers that and
// belongs before this call, in the same transaction.
void remove_year_holding_nothing(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year) {
  const std::string company(company_id);
  storage::with_storage_errors([&] { remove_periods(conn, company, fiscal_year); });
}

}  // namespace morvinta::books
