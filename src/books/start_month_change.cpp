#include "books/start_month_change.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "books/booking_dates.hpp"
#include "books/empty_years.hpp"
#include "books/filed_returns.hpp"
#include "books/return_lines.hpp"
#include "books/year_making.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/audit_log.hpp"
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

struct Refusing {
  unsigned start = 1;
  const std::string& company;
  bool name_company = false;  // the installation's start month: the booking is one of many companies'
};

[[noreturn]] void refuse(const Refusing& r, const Unheld& b, const char* reason, const std::string& vat_return = {}) {
  const std::string start = std::to_string(r.start), id = std::to_string(b.id),
                    year = std::to_string(b.at.fiscal_year), period = std::to_string(b.at.period_number);
  if (r.name_company) {
    throw core::ApiError::refusal("error.settings.start_month_refused",
                                  {{"start_month", start}, {"company", r.company}, {"booking", id}, {"date", b.date},
                                   {"fiscal_year", year}, {"period_number", period}, {"reason", reason},
                                   {"vat_return", vat_return}});
  }
  throw core::ApiError::refusal("error.settings.start_month_refused",
                                {{"start_month", start}, {"booking", id}, {"date", b.date}, {"fiscal_year", year},
                                 {"period_number", period}, {"reason", reason}, {"vat_return", vat_return}});
}

// A booking whose period a plan chose goes where the new plan puts its
// date, now: its date lies in the same month whatever the start month, so
// it stays in the VAT returns it counted in.
void place_again(storage::Lease& conn, const std::string& company, const Unheld& b, const PeriodSlot& to) {
  put_booking_in(conn, company, b.id, to);
  storage::append_audit_log_in(conn, company, std::nullopt, "booking_placed_again", "transaction", std::to_string(b.id),
                               fmt::format("{}/{} -> {}/{} (date {}): start month changed", b.at.fiscal_year,
                                           b.at.period_number, to.fiscal_year, to.period_number, b.date));
}

// A booking as it lay before the change.
struct Before {
  Unheld booking;
  std::optional<core::Date> first_day;  // of its period
  bool year_stood = false;              // its year was stored
};

void change_company(storage::Lease& conn, const std::string& company, unsigned next, bool name_company) {
  const unsigned now =
      storage::fiscal_year_start_month(storage::get_setting(conn, company, "fiscal_year_start_month", "1"));
  if (now == next) return;
  const Refusing refusing{next, company, name_company};
  std::vector<Before> bookings;
  {
    PeriodPlacement before(conn, company);
    FirstDays was(before);
    for (auto& b : unheld_bookings(conn, company)) {
      const auto first = was.of(b.at);
      const bool stood = before.stored_year(b.at.fiscal_year).has_value();
      bookings.push_back({std::move(b), first, stood});
    }
  }
  lay_years_anew(conn, company, stored_years_holding_nothing(conn, company), next);
  if (bookings.empty()) return;
  PeriodPlacement after(conn, company, next);
  FirstDays will(after);
  ReturnLineJudge return_lines(conn, company);
  // A filed return holds what it held where the booking holds no line any
  // return reads, whichever return it now counts in.
  const auto refuse_if_filed_changes = [&](const Unheld& b, const std::optional<core::Date>& first_before,
                                           const std::optional<core::Date>& first_after) {
    const auto filed = filed_return_crossed(conn, company, first_before, first_after);
    if (filed && return_lines.holds_return_line(b.id)) refuse(refusing, b, "vat_filed", return_text(*filed));
  };
  for (const auto& [b, first_before, stood] : bookings) {
    const auto date = core::Date::try_parse(b.date);
    if (!date) continue;  // a date that does not read is placed by no one
    std::optional<core::Date> first_after;
    if (b.placed) {
      PlacedPeriod target;
      try {
        target = after.holding(*date);
      } catch (const core::ApiError& e) {
        if (e.kind() == core::ApiErrorKind::Storage) throw;
        continue;  // a day of a stored year none of its periods holds, whatever the start month
      }
      first_after = target.first;
      refuse_if_filed_changes(b, first_before, first_after);
      if (target.slot != b.at && !(target.stored && period_closed(conn, company, target.slot))) {
        place_again(conn, company, b, target.slot);
      }
      continue;
    }
    // A stored year stands: its numbers are what they were.
    if (stood) continue;
    first_after = will.of(b.at);
    if (!first_after && first_before) refuse(refusing, b, "no_period");
    refuse_if_filed_changes(b, first_before, first_after);
  }
}

}  // namespace

void change_start_month(storage::Lease& conn, std::string_view company_id, std::string_view value) {
  const unsigned next = storage::fiscal_year_start_month(value);
  const bool installation = company_id == "default";
  storage::with_storage_errors([&] {
    for (const auto& company : companies_following(conn, std::string(company_id))) {
      change_company(conn, company, next, installation);
    }
  });
}

}  // namespace morvinta::books
