/*
 * Finds journals and periods of a fiscal year that have no posted transaction. It first settles
 * how many periods are over, then reads one grouped count per journal and period, and judges the
 * gaps in memory from those counts. A journal empty in every counted period gives one dormant
 * finding, any other gives one finding for each ended period at zero. The findings are sorted
 * before they become the answer's items.
 */
#include "modules/reports/missing_bookings.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "books/booking_dates.hpp"
#include "modules/reports/report_range.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

struct JournalActivity {
  std::string journal_type;
  std::string description;
  std::vector<std::int64_t> counts;  // slot p: period p; slot 0 stays zero
};

// The last period of the year that is over by `today`: by the year's
// stored periods when it has them (a year of more than twelve months, or
// one starting in July, ends where its periods do), else by the twelve
// months from the company's start month, period 1 the first.
int last_period_over(storage::Lease& lease, const std::string& company, std::int32_t year, core::Date today) {
  // The aggregates give one row even when nothing matches, so the count in column 0 tells a year
  // without stored periods from one whose periods are all still running. The strict comparison
  // leaves out a period that ends on `today`.
  storage::CachedQuery q(lease,
                         "SELECT COUNT(*), MAX(CASE WHEN end_date < ?3 THEN period_number END) FROM fiscal_periods "
                         "WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number BETWEEN 1 AND 255");
  q->bind(1, company);
  q->bind(2, year);
  q->bind(3, today.to_string());
  if (q->executeStep() && q->getColumn(0).getInt64() > 0) {
    // NULL here means that periods are stored but none has ended; the answer is then 0, without
    // falling back to the twelve months.
    return q->getColumn(1).isNull() ? 0 : q->getColumn(1).getInt();
  }
  const auto span = fiscal_year_span(lease, company, year);
  if (!span) return 0;
  int over = 0;
  for (int p = 1; p <= 12; ++p) {
    // Period p ends the day before p months after the start. With a start of 1 January, p = 2
    // gives 1 March less one day, so on 10 March the loop ends with 2.
    if (span->first.first_of_month().add_months(p).add_days(-1) < today) over = p;
  }
  return over;
}

}  // namespace

Json missing_bookings(storage::Lease& lease, const std::string& company, std::int32_t year, core::Date utc_today) {
  const int last_period = last_period_over(lease, company, year, utc_today);
  const auto months = books::fiscal_year_months_of(lease, company, year);
  // With no period over there is nothing to judge, so a year still to come reports no dormant
  // journals either.
  if (last_period == 0) return Json{{"year", year}, {"count", 0}, {"items", Json::array()}};
  std::map<std::string, JournalActivity> journals;
  {
    // The conditions on t stand in the ON clause: in WHERE they would drop the journals without a
    // matching transaction, which are the dormant ones. Such a journal comes back as one row with
    // a NULL period.
    storage::CachedQuery q(
        lease,
        "SELECT j.id as journal_id, j.description, j.journal_type, t.period_number, COUNT(t.id) as tx_count "
        "FROM journals j LEFT JOIN transactions t ON t.company_id = j.company_id AND t.journal_id = j.id "
        "AND t.fiscal_year = ?2 AND t.is_posted = 1 AND t.period_number BETWEEN 1 AND ?3 "
        "WHERE j.company_id = ?1 AND j.journal_type IN ('Bank','Purchase','Sales','Cash') "
        "GROUP BY j.id, t.period_number");
    q->bind(1, company);
    q->bind(2, year);
    q->bind(3, static_cast<std::int64_t>(months.count()));
    while (q->executeStep()) {
      auto& j = journals[q->getColumn(0).getString()];
      // A journal has one row per period, so this runs again for the same entry; the size is then
      // unchanged and the counts already stored stay.
      j.counts.resize(months.count() + 1);
      j.description = q->getColumn(1).isNull() ? "" : q->getColumn(1).getString();
      j.journal_type = q->getColumn(2).getString();
      if (!q->getColumn(3).isNull()) {
        const auto p = q->getColumn(3).getInt64();
        if (p >= 1 && p <= static_cast<std::int64_t>(months.count())) {
          j.counts[static_cast<std::size_t>(p)] = q->getColumn(4).getInt64();
        }
      }
    }
  }
  struct Finding {
    int period;  // 0 for a dormant journal
    Json item;
  };
  std::vector<Finding> findings;
  for (const auto& [id, j] : journals) {
    std::int64_t sum = 0;
    for (const auto c : j.counts) sum += c;
    // The sum covers the whole year, later periods included. With three periods over and a booking
    // in period 5 alone, the journal is not dormant and gets three empty months.
    if (sum == 0) {
      findings.push_back({0, Json{{"type", "dormant_journal"},
                                  {"journal_id", id},
                                  {"journal_description", j.description},
                                  {"journal_type", j.journal_type},
                                  {"year", year}}});
      continue;
    }
    for (int p = 1; p <= last_period && p < static_cast<int>(j.counts.size()); ++p) {
      if (j.counts[static_cast<std::size_t>(p)] != 0) continue;
      findings.push_back({p, Json{{"type", "empty_month"},
                                  {"journal_id", id},
                                  {"journal_description", j.description},
                                  {"journal_type", j.journal_type},
                                  {"period_number", p},
                                  {"year", year}}});
    }
  }
  // Latest period first, which puts the dormant journals, at period 0, last. Within a period and
  // journal type the stable sort keeps the map's order by journal id.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    if (a.period != b.period) return a.period > b.period;
    return a.item["journal_type"].get_ref<const std::string&>() < b.item["journal_type"].get_ref<const std::string&>();
  });
  Json items = Json::array();
  for (auto& f : findings) items.push_back(std::move(f.item));
  // Braced initialisers are evaluated left to right, so the size is taken before `items` is moved
  // from; "count" must stay ahead of "items".
  return Json{{"year", year}, {"count", items.size()}, {"items", std::move(items)}};
}

}  // namespace morvinta::reports
