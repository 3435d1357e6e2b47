/*
 * Answers what a booking's checks ask about one company: whether a named period is closed, which
 * closed year comes next, and which named account, journal or relation is missing. Each question
 * looks in a map of earlier answers first and runs a query only when the map lacks it. Nothing
 * here ever drops an answer, so an object used after a period, account, journal or relation
 * changes would go on giving the old one.
 */
#include "books/booking_lookups.hpp"

#include <nlohmann/json.hpp>

#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

// The first of ?2 (a JSON array, in its order) that the company (?1) lacks:
// the table is this file's own, never a caller's word.
const char* first_missing_sql(BookingReference kind) {
  // Only Account and Relation belong here: a Journal would fall into the relations statement, so
  // first_unknown handles journals before it calls this. ORDER BY j.key follows the array's
  // positions, so the id returned is the earliest missing one.
  return kind == BookingReference::Account
             ? "SELECT j.value FROM json_each(?2) j WHERE NOT EXISTS (SELECT 1 FROM ledger_accounts la WHERE "
               "la.company_id = ?1 AND la.id = j.value) ORDER BY j.key LIMIT 1"
             : "SELECT j.value FROM json_each(?2) j WHERE NOT EXISTS (SELECT 1 FROM relations r WHERE "
               "r.company_id = ?1 AND r.id = j.value) ORDER BY j.key LIMIT 1";
}

// A booking names one journal, asked as it is.
bool journal_exists(storage::Lease& conn, const std::string& company, const std::string& journal) {
  return storage::with_storage_errors([&] {
    storage::CachedQuery q(conn, "SELECT 1 FROM journals WHERE company_id = ?1 AND id = ?2");
    q->bind(1, company);
    q->bind(2, journal);
    return q->executeStep();
  });
}

}  // namespace

BookingLookups::BookingLookups(storage::Lease& conn, std::string_view company_id)
    : conn_(conn), company_(company_id), placement_(conn, company_id) {}

std::optional<PeriodSlot> BookingLookups::closed_named(std::int32_t fiscal_year, std::uint8_t period_number) {
  const auto key = std::make_pair(fiscal_year, period_number);
  auto it = named_closed_.find(key);
  if (it == named_closed_.end()) {
    const auto stored = storage::get_fiscal_period(conn_, company_, fiscal_year, period_number);
    // False stands both for a period that is not stored and for one stored but not Closed; either
    // way later calls need no query.
    it = named_closed_.emplace(key, stored && stored->status == core::PeriodStatus::Closed).first;
  }
  if (!it->second) return std::nullopt;
  return PeriodSlot{fiscal_year, period_number};
}

// Sought through the primary key from the year on: books seldom hold a
// closed period after the year booked in, and then only a year's periods.
std::optional<std::int32_t> BookingLookups::closed_year_from(std::int32_t fiscal_year) {
  if (const auto it = closed_year_from_.find(fiscal_year); it != closed_year_from_.end()) return it->second;
  // A year with twelve Closed periods qualifies; with eleven Closed and one Open, the inner SELECT
  // finds the Open one and the year is passed over.
  auto closed = storage::with_storage_errors([&]() -> std::optional<std::int32_t> {
    storage::CachedQuery q(conn_,
                           "SELECT p.fiscal_year FROM fiscal_periods p WHERE p.company_id = ?1 AND p.fiscal_year >= ?2 "
                           "AND p.status = 'Closed' AND NOT EXISTS (SELECT 1 FROM fiscal_periods o WHERE "
                           "o.company_id = p.company_id AND o.fiscal_year = p.fiscal_year AND o.status <> 'Closed') "
                           "ORDER BY p.fiscal_year LIMIT 1");
    q->bind(1, company_);
    q->bind(2, fiscal_year);
    if (!q->executeStep()) return std::nullopt;
    return q->getColumn(0).getInt();
  });
  // An empty answer is kept too. The key is the year asked from, not the year found.
  return closed_year_from_.emplace(fiscal_year, closed).first->second;
}

std::optional<std::string> BookingLookups::first_unknown(BookingReference kind, const std::vector<std::string>& ids) {
  auto& known = known_[kind];
  std::vector<std::string> asked;
  for (const auto& id : ids) {
    if (!known.contains(id)) asked.push_back(id);
  }
  if (asked.empty()) return std::nullopt;
  if (kind == BookingReference::Journal) {
    for (const auto& journal : asked) {
      if (!journal_exists(conn_, company_, journal)) return journal;
      known.insert(journal);
    }
    return std::nullopt;
  }
  const auto missing = storage::with_storage_errors([&]() -> std::optional<std::string> {
    storage::CachedQuery q(conn_, first_missing_sql(kind));
    q->bind(1, company_);
    // With the replace handler, an id that is not valid UTF-8 gets substitute characters instead
    // of making dump throw.
    q->bind(2, nlohmann::json(asked).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (q->executeStep()) return q->getColumn(0).getString();
    return std::nullopt;
  });
  // Ids are remembered only when none is missing: for A, X, B with X missing, the query stops at X
  // and says nothing of B.
  if (!missing) known.insert(asked.begin(), asked.end());
  return missing;
}

}  // namespace morvinta::books
