#include "books/start_month_change.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "books/booking_dates.hpp"
#include "books/filed_returns.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

// A booking (not an opening) in a period that no stored period is.
struct Unheld {
  std::int64_t id = 0;
  PeriodSlot at;
  std::string date;
  bool placed = false;
};

std::vector<Unheld> unheld_bookings(storage::Lease& conn, const std::string& company) {
  storage::CachedQuery q(conn,
                         "SELECT t.id, t.fiscal_year, t.period_number, t.date, t.period_placed FROM transactions t "
                         "WHERE t.company_id = ?1 AND t.period_number >= 1 AND NOT EXISTS (SELECT 1 FROM "
                         "fiscal_periods p WHERE p.company_id = t.company_id AND p.fiscal_year = t.fiscal_year AND "
                         "p.period_number = t.period_number) ORDER BY t.id");
  q->bind(1, company);
  std::vector<Unheld> out;
  while (q->executeStep()) {
    out.push_back({q->getColumn(0).getInt64(), {q->getColumn(1).getInt(), q->getColumn(2).getInt64()},
                   q->getColumn(3).getString(), q->getColumn(4).getInt() != 0});
  }
  return out;
}

// The companies whose start month `value` sets: the company, or for
// "default" those without a value of their own.
std::vector<std::string> companies_following(storage::Lease& conn, const std::string& company) {
  if (company != "default") return {company};
  storage::CachedQuery q(conn,
                         "SELECT c.id FROM companies c WHERE NOT EXISTS (SELECT 1 FROM settings s WHERE "
                         "s.company_id = c.id AND s.key = 'fiscal_year_start_month') OR c.id = 'default' "
                         "ORDER BY c.id");
  std::vector<std::string> out;
  while (q->executeStep()) out.push_back(q->getColumn(0).getString());
  return out;
}

// The first day of a period as `placement` lays its year out; none where
// the year has no period of that number.
class FirstDays {
 public:
  explicit FirstDays(PeriodPlacement& placement) : placement_(placement) {}
  std::optional<core::Date> of(const PeriodSlot& slot) {
    auto it = years_.find(slot.fiscal_year);
    if (it == years_.end()) it = years_.emplace(slot.fiscal_year, placement_.of_year(slot.fiscal_year)).first;
    for (const auto& p : it->second) {
      if (p.slot == slot) return p.first;
    }
    return std::nullopt;
  }

 private:
  PeriodPlacement& placement_;
  std::map<std::int32_t, std::vector<PlacedPeriod>> years_;
};

[[noreturn]] void refuse(unsigned start, const Unheld& b, const char* reason, const std::string& vat_return = {}) {
  throw core::ApiError::refusal("error.settings.start_month_refused",
                                {{"start_month", std::to_string(start)},
                                 {"booking", std::to_string(b.id)},
                                 {"date", b.date},
                                 {"fiscal_year", std::to_string(b.at.fiscal_year)},
                                 {"period_number", std::to_string(b.at.period_number)},
                                 {"reason", reason},
                                 {"vat_return", vat_return}});
}

void judge_company(storage::Lease& conn, const std::string& company, unsigned next) {
  const unsigned now =
      storage::fiscal_year_start_month(storage::get_setting(conn, company, "fiscal_year_start_month", "1"));
  if (now == next) return;
  const auto bookings = unheld_bookings(conn, company);
  if (bookings.empty()) return;
  PeriodPlacement before(conn, company), after(conn, company, next);
  FirstDays was(before), will(after);
  for (const auto& b : bookings) {
    const auto date = core::Date::try_parse(b.date);
    if (!date) continue;  // a date that does not read is placed by no one
    std::optional<core::Date> first_after;
    if (b.placed) {
      // The returns read it in its period as the new plan lays it out until
      // its year is made, and where the plan puts its date after.
      if (const auto filed = filed_return_crossed(conn, company, was.of(b.at), will.of(b.at))) {
        refuse(next, b, "vat_filed", return_text(*filed));
      }
      try {
        first_after = after.holding(*date).first;
      } catch (const core::ApiError& e) {
        if (e.kind() == core::ApiErrorKind::Storage) throw;
        continue;  // a day of a stored year none of its periods holds, whatever the start month
      }
    } else {
      // A stored year stands: its numbers are what they were.
      if (before.stored_year(b.at.fiscal_year)) continue;
      first_after = will.of(b.at);
      if (!first_after && was.of(b.at)) refuse(next, b, "no_period");
    }
    if (const auto filed = filed_return_crossed(conn, company, was.of(b.at), first_after)) {
      refuse(next, b, "vat_filed", return_text(*filed));
    }
  }
}

}  // namespace

void refuse_start_month_change(storage::Lease& conn, std::string_view company_id, std::string_view value) {
  const unsigned next = storage::fiscal_year_start_month(value);
  storage::with_storage_errors([&] {
    for (const auto& company : companies_following(conn, std::string(company_id))) judge_company(conn, company, next);
  });
}

}  // namespace morvinta::books
