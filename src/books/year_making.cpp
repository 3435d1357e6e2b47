#include "books/year_making.hpp"

#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "books/filed_returns.hpp"
#include "books/return_lines.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

// A booking the making may touch: one that no stored period held.
struct Candidate {
  std::string date;
  PeriodSlot at;                        // where it lies
  bool placed = false;                  // a plan chose its period
  std::optional<core::Date> first_day;  // the first day of its period before the making
};

using Candidates = std::map<std::int64_t, Candidate>;

// The period numbers `year` has stored.
std::set<std::int64_t> stored_numbers(storage::Lease& conn, const std::string& company, std::int32_t year) {
  storage::CachedQuery q(conn, "SELECT period_number FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2");
  q->bind(1, company);
  q->bind(2, year);
  std::set<std::int64_t> out;
  while (q->executeStep()) out.insert(q->getColumn(0).getInt64());
  return out;
}

void read_candidates(storage::CachedQuery& q, Candidates& out) {
  while (q->executeStep()) {
    Candidate c{q->getColumn(3).getString(), {q->getColumn(1).getInt(), q->getColumn(2).getInt64()},
                q->getColumn(4).getInt() != 0, std::nullopt};
    out.emplace(q->getColumn(0).getInt64(), std::move(c));
  }
}

// The bookings (not openings) of the year made whose period is none it
// stored, and every booking whose period a plan chose that no stored
// period holds: the only ones a making can move, or change the days of.
Candidates unheld_bookings(storage::Lease& conn, const std::string& company, std::int32_t year) {
  Candidates out;
  // The numbers the year lacks, as ranges: a stored year's bookings are
  // read only where no period of theirs stands, as seeks of the index.
  const auto stood = stored_numbers(conn, company, year);
  std::int64_t from = 1;
  for (auto it = stood.lower_bound(1);; ++it) {
    const std::int64_t to = it == stood.end() ? std::numeric_limits<std::int64_t>::max() : *it - 1;
    if (from <= to) {
      storage::CachedQuery q(conn,
                             "SELECT id, fiscal_year, period_number, date, period_placed FROM transactions WHERE "
                             "company_id = ?1 AND fiscal_year = ?2 AND period_number BETWEEN ?3 AND ?4");
      q->bind(1, company);
      q->bind(2, year);
      q->bind(3, from);
      q->bind(4, to);
      read_candidates(q, out);
    }
    if (it == stood.end()) break;
    from = *it + 1;
  }
  storage::CachedQuery q(conn,
                         "SELECT t.id, t.fiscal_year, t.period_number, t.date, t.period_placed FROM transactions t "
                         "WHERE t.company_id = ?1 AND t.period_placed = 1 AND t.period_number >= 1 AND NOT EXISTS "
                         "(SELECT 1 FROM fiscal_periods p WHERE p.company_id = t.company_id AND p.fiscal_year = "
                         "t.fiscal_year AND p.period_number = t.period_number)");
  q->bind(1, company);
  read_candidates(q, out);
  return out;
}

// The first day of a period as `placement` lays its year out.
std::optional<core::Date> first_day_of(PeriodPlacement& placement, std::map<std::int32_t, std::vector<PlacedPeriod>>& years,
                                       const PeriodSlot& slot) {
  auto it = years.find(slot.fiscal_year);
  if (it == years.end()) it = years.emplace(slot.fiscal_year, placement.of_year(slot.fiscal_year)).first;
  for (const auto& p : it->second) {
    if (p.slot == slot) return p.first;
  }
  return std::nullopt;
}

[[noreturn]] void refuse(std::int32_t year, std::int64_t id, const std::string& date, const PeriodSlot& at,
                         const char* reason) {
  throw core::ApiError::refusal("error.periods.booking_not_placed", {{"year", std::to_string(year)},
                                                                     {"booking", std::to_string(id)},
                                                                     {"date", date},
                                                                     {"fiscal_year", std::to_string(at.fiscal_year)},
                                                                     {"period_number", std::to_string(at.period_number)},
                                                                     {"reason", reason}});
}

std::string slot_text(const PeriodSlot& s) { return fmt::format("{}/{}", s.fiscal_year, s.period_number); }

struct Placing {
  storage::Lease& conn;
  const std::string& company;
  std::int32_t year;
};

// Places the plan's bookings again until the plan moves none; the first
// place of each moved booking goes into `placed_from`.
void place_until_settled(const Placing& p, Candidates& candidates, std::map<std::int64_t, PeriodSlot>& placed_from) {
  constexpr int kRounds = 8;
  for (int round = 0; round <= kRounds; ++round) {
    PeriodPlacement placement(p.conn, p.company);
    bool moved = false;
    for (auto& [id, c] : candidates) {
      if (!c.placed) continue;
      const auto date = core::Date::try_parse(c.date);
      if (!date) continue;  // a date that does not read is placed by no one
      PlacedPeriod target;
      try {
        target = placement.holding(*date);
      } catch (const core::ApiError& e) {
        if (e.kind() == core::ApiErrorKind::Storage) throw;
        refuse(p.year, id, c.date, c.at, "outside");
      }
      if (target.slot == c.at) continue;
      if (round == kRounds) refuse(p.year, id, c.date, c.at, "unsettled");
      storage::with_storage_errors([&] {
        if (target.stored && period_closed(p.conn, p.company, target.slot)) refuse(p.year, id, c.date, c.at, "closed");
        put_booking_in(p.conn, p.company, id, target.slot);
      });
      placed_from.emplace(id, c.at);  // the first place it had is kept
      c.at = target.slot;
      moved = true;
    }
    if (!moved) return;
  }
}

// What the making left for a booking: the VAT returns it counted in
// unchanged where filed, where it holds a line a return reads. A named
// booking whose number the year made lacks stays where it was named (the
// year is made by its plan, whatever numbers its bookings name) and is told
// among those outside the year's periods.
void refuse_what_the_making_would_break(const Placing& p, const Candidates& candidates,
                                        const std::map<std::int64_t, PeriodSlot>& placed_from) {
  PeriodPlacement placement(p.conn, p.company);
  std::map<std::int32_t, std::vector<PlacedPeriod>> years;
  ReturnLineJudge return_lines(p.conn, p.company);
  for (const auto& [id, c] : candidates) {
    const auto from = placed_from.find(id);
    const PeriodSlot& was = from == placed_from.end() ? c.at : from->second;
    // Leaving or entering a return marked filed, with a line a return reads.
    if (filed_return_crossed(p.conn, p.company, c.first_day, first_day_of(placement, years, c.at)) &&
        return_lines.holds_return_line(id)) {
      refuse(p.year, id, c.date, was, "vat_filed");
    }
  }
}

std::vector<BookingOutsideYear> bookings_outside(storage::Lease& conn, const std::string& company, std::int32_t year) {
  storage::CachedQuery q(conn,
                         "SELECT t.id, t.date, t.period_number FROM transactions t, (SELECT MIN(start_date) AS "
                         "first, MAX(end_date) AS last FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 "
                         "AND period_number >= 1) y WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND "
                         "t.period_number >= 1 AND y.first IS NOT NULL AND (t.date < y.first OR t.date > y.last OR "
                         "NOT EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = ?1 AND p.fiscal_year = ?2 "
                         "AND p.period_number = t.period_number)) ORDER BY t.id");
  q->bind(1, company);
  q->bind(2, year);
  std::vector<BookingOutsideYear> out;
  while (q->executeStep()) {
    out.push_back({q->getColumn(0).getInt64(), q->getColumn(1).getString(), {year, q->getColumn(2).getInt64()}});
  }
  return out;
}

}  // namespace

bool period_closed(storage::Lease& conn, const std::string& company, const PeriodSlot& slot) {
  storage::CachedQuery q(conn,
                         "SELECT status FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                         "period_number = ?3");
  q->bind(1, company);
  q->bind(2, slot.fiscal_year);
  q->bind(3, slot.period_number);
  return q->executeStep() && q->getColumn(0).getString() == "Closed";
}

void put_booking_in(storage::Lease& conn, const std::string& company, std::int64_t id, const PeriodSlot& slot) {
  storage::CachedQuery q(conn,
                         "UPDATE transactions SET fiscal_year = ?3, period_number = ?4 WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, id);
  q->bind(3, slot.fiscal_year);
  q->bind(4, slot.period_number);
  q->exec();
}

YearMade make_fiscal_year(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year,
                          unsigned start_month, const std::optional<std::string>& user_id) {
  const std::string company(company_id);
  const Placing placing{conn, company, fiscal_year};
  YearMade out;
  Candidates candidates;
  std::map<std::int64_t, PeriodSlot> placed_from;
  storage::with_storage_errors([&] {
    candidates = unheld_bookings(conn, company, fiscal_year);
    // The days each counted in before: the VAT returns it stood in.
    PeriodPlacement before(conn, company);
    std::map<std::int32_t, std::vector<PlacedPeriod>> years;
    for (auto& [id, c] : candidates) c.first_day = first_day_of(before, years, c.at);
    out.generation = storage::generate_fiscal_periods(conn, company, fiscal_year, start_month);
  });
  // Nothing made, no day changed its year: nothing to place again, and a
  // year that stands costs its making no more than before.
  const bool made = out.generation.created > 0;
  if (made && !candidates.empty()) {
    place_until_settled(placing, candidates, placed_from);
    storage::with_storage_errors([&] { refuse_what_the_making_would_break(placing, candidates, placed_from); });
  }
  storage::with_storage_errors([&] {
    for (const auto& [id, from] : placed_from) {
      const Candidate& c = candidates.at(id);
      if (c.at == from) continue;  // moved and moved back
      out.placed_again.push_back({id, c.date, from, c.at});
      storage::append_audit_log_in(conn, company, user_id, "booking_placed_again", "transaction", std::to_string(id),
                                   fmt::format("{} -> {} (date {}): fiscal year {} made", slot_text(from),
                                               slot_text(c.at), c.date, fiscal_year));
    }
    // Only a year made now can leave a booking of it outside its days.
    if (made) out.outside_year = bookings_outside(conn, company, fiscal_year);
  });
  return out;
}

}  // namespace morvinta::books
