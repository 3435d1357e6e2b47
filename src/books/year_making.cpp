#include "books/year_making.hpp"

#include <map>
#include <set>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

struct Candidate {
  std::string date;
  PeriodSlot at;
};

// The period numbers `year` has stored.
std::set<std::int64_t> stored_numbers(storage::Lease& conn, const std::string& company, std::int32_t year) {
  storage::CachedQuery q(conn, "SELECT period_number FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2");
  q->bind(1, company);
  q->bind(2, year);
  std::set<std::int64_t> out;
  while (q->executeStep()) out.insert(q->getColumn(0).getInt64());
  return out;
}

void read_candidates(storage::CachedQuery& q, std::map<std::int64_t, Candidate>& out) {
  while (q->executeStep()) {
    out.emplace(q->getColumn(0).getInt64(),
                Candidate{q->getColumn(3).getString(), {q->getColumn(1).getInt(), q->getColumn(2).getInt64()}});
  }
}

// The bookings (not openings) dated in the days `year` holds now whose
// period is no stored one: placed by a plan while no period held their date.
void unheld_bookings_in_days_of(storage::Lease& conn, const std::string& company, std::int32_t year,
                                std::map<std::int64_t, Candidate>& out) {
  storage::CachedQuery days(conn,
                            "SELECT MIN(start_date), MAX(end_date) FROM fiscal_periods WHERE company_id = ?1 AND "
                            "fiscal_year = ?2 AND period_number >= 1");
  days->bind(1, company);
  days->bind(2, year);
  if (!days->executeStep() || days->getColumn(0).isNull()) return;
  const std::string first = days->getColumn(0).getString(), last = days->getColumn(1).getString();
  days->reset();
  storage::CachedQuery q(conn,
                         "SELECT t.id, t.fiscal_year, t.period_number, t.date FROM transactions t WHERE "
                         "t.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 AND t.period_number >= 1 AND NOT "
                         "EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = t.company_id AND "
                         "p.fiscal_year = t.fiscal_year AND p.period_number = t.period_number)");
  q->bind(1, company);
  q->bind(2, first);
  q->bind(3, last);
  read_candidates(q, out);
}

bool period_closed(storage::Lease& conn, const std::string& company, const PeriodSlot& slot) {
  storage::CachedQuery q(conn,
                         "SELECT status FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                         "period_number = ?3");
  q->bind(1, company);
  q->bind(2, slot.fiscal_year);
  q->bind(3, slot.period_number);
  return q->executeStep() && q->getColumn(0).getString() == "Closed";
}

[[noreturn]] void refuse(std::int32_t year, std::int64_t id, const Candidate& c, const char* reason) {
  const std::string booking = std::to_string(id), fy = std::to_string(c.at.fiscal_year),
                    period = std::to_string(c.at.period_number), made = std::to_string(year);
  throw core::ApiError::refusal("error.periods.booking_not_placed", {{"year", made},
                                                                     {"booking", booking},
                                                                     {"date", c.date},
                                                                     {"fiscal_year", fy},
                                                                     {"period_number", period},
                                                                     {"reason", reason}});
}

std::string slot_text(const PeriodSlot& s) { return fmt::format("{}/{}", s.fiscal_year, s.period_number); }

}  // namespace

YearMade make_fiscal_year(storage::Lease& conn, std::string_view company_id, std::int32_t fiscal_year,
                          unsigned start_month, const std::optional<std::string>& user_id) {
  const std::string company(company_id);
  YearMade out;
  std::map<std::int64_t, Candidate> moving;
  std::map<std::int64_t, PeriodSlot> placed_from;
  storage::with_storage_errors([&] {
    // A booking in a period that stood before keeps it, as a booking dated
    // in another period of its own stored year does: only what the plan of
    // a moment placed is placed again.
    const auto stood = stored_numbers(conn, company, fiscal_year);
    out.generation = storage::generate_fiscal_periods(conn, company, fiscal_year, start_month);
    // Nothing made, no day changed its year: nothing to place again, and a
    // year that stands costs its making no more than before.
    if (out.generation.created == 0 && out.generation.made_anew.empty()) return;
    {
      storage::CachedQuery q(conn,
                             "SELECT id, fiscal_year, period_number, date FROM transactions WHERE company_id = ?1 "
                             "AND fiscal_year = ?2 AND period_number >= 1");
      q->bind(1, company);
      q->bind(2, fiscal_year);
      std::map<std::int64_t, Candidate> named;
      read_candidates(q, named);
      for (auto& [id, c] : named) {
        if (!stood.contains(c.at.period_number)) moving.emplace(id, std::move(c));
      }
    }
    // The years made anew held no booking; their days, and the year's, may
    // hold bookings other years' plans placed.
    unheld_bookings_in_days_of(conn, company, fiscal_year, moving);
    for (const auto year : out.generation.made_anew) unheld_bookings_in_days_of(conn, company, year, moving);
  });
  if (moving.empty()) return out;

  // A booking moved into a year can change the plan of the years beside it
  // (a year that holds bookings stays, its neighbours are laid out around
  // it), so the bookings are placed again until the plan no longer moves
  // them: each then lies where the placement of now puts its date.
  for (int round = 0; round < 4; ++round) {
    PeriodPlacement placement(conn, company);
    bool moved = false;
    for (auto& [id, c] : moving) {
      const auto date = core::Date::try_parse(c.date);
      if (!date) continue;  // a date that does not read is placed by no one
      PlacedPeriod target;
      try {
        target = placement.holding(*date);
      } catch (const core::ApiError& e) {
        if (e.kind() == core::ApiErrorKind::Storage) throw;
        refuse(fiscal_year, id, c, "outside");
      }
      if (target.slot == c.at) continue;
      storage::with_storage_errors([&] {
        if (target.stored && period_closed(conn, company, target.slot)) refuse(fiscal_year, id, c, "closed");
        storage::CachedQuery q(conn,
                               "UPDATE transactions SET fiscal_year = ?3, period_number = ?4 WHERE company_id = ?1 "
                               "AND id = ?2");
        q->bind(1, company);
        q->bind(2, id);
        q->bind(3, target.slot.fiscal_year);
        q->bind(4, target.slot.period_number);
        q->exec();
      });
      placed_from.emplace(id, c.at);  // the first place it had is kept
      c.at = target.slot;
      moved = true;
    }
    if (!moved) break;
  }

  storage::with_storage_errors([&] {
    for (const auto& [id, from] : placed_from) {
      const Candidate& c = moving.at(id);
      if (c.at == from) continue;  // moved and moved back
      out.placed_again.push_back({id, c.date, from, c.at});
      storage::append_audit_log_in(conn, company, user_id, "booking_placed_again", "transaction", std::to_string(id),
                                   fmt::format("{} -> {} (date {}): fiscal year {} made", slot_text(from),
                                               slot_text(c.at), c.date, fiscal_year));
    }
  });
  return out;
}

}  // namespace morvinta::books
