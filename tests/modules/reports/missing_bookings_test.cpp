// Missing bookings against a fixed clock: only completed months count.
#include <gtest/gtest.h>

#include "modules/reports/missing_bookings.hpp"
#include "modules/reports/read_scope.hpp"
#include "reports_world.hpp"

namespace morvinta::reports_test {
namespace {

// VK2 has bookings in periods 1 and 3 of 2026, so period 2 is its one gap. The date is passed in
// as an argument, so the outcome doesn't depend on the day the test runs.
TEST(MissingBookings, CompletedMonthsOnlyAndDormantJournalsLast) {
  ReportsWorld w;
  w.api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'VK2', 'Verkoop 2', 'Sales')");
  w.book("acme", 2026, 1, {{"13000", "1", D}, {"80000", "1", C}}, "VK2");
  w.book("acme", 2026, 3, {{"13000", "1", D}, {"80000", "1", C}}, "VK2");
  const auto march = *core::Date::from_ymd(2026, 3, 17);
  const Json out = reports::in_one_read(w.api.pool(), [&](storage::Lease& lease) {
    return reports::missing_bookings(lease, "acme", 2026, march);
  });
  // Fatal on purpose: the next check reads item 0, which must exist.
  ASSERT_GE(out["items"].size(), 1u);
  EXPECT_EQ(out["items"][0], (Json{{"type", "empty_month"}, {"journal_id", "VK2"}, {"journal_description", "Verkoop 2"},
                                   {"journal_type", "Sales"}, {"period_number", 2}, {"year", 2026}}));
  // Starting at 1 proves two things: VK2 has no second empty month, and no empty month of another
  // journal follows a dormant one.
  for (std::size_t i = 1; i < out["items"].size(); ++i) EXPECT_EQ(out["items"][i]["type"], "dormant_journal");
  EXPECT_EQ(out["count"], out["items"].size());
  // On 9 January no month of 2026 is over, so the whole answer is compared: even the dormant
  // journals stay out of it.
  const Json january = reports::in_one_read(w.api.pool(), [&](storage::Lease& lease) {
    return reports::missing_bookings(lease, "acme", 2026, *core::Date::from_ymd(2026, 1, 9));
  });
  EXPECT_EQ(january, (Json{{"year", 2026}, {"count", 0}, {"items", Json::array()}}));
}

// A year from April counts its months from April, whether its periods are
// stored or not: in December 2026 the months up to November are over, and
// December to March are still to come.
TEST(MissingBookings, AYearFromAprilCountsOnlyItsMonthsThatAreOver) {
  struct Case {
    const char* name;
    bool stored;
    const char* today;
    std::vector<int> empty;  // periods listed, newest first
  };
  // With April as period 1, December is period 9, so periods 1 to 8 are over. Period 1 holds the
  // booking, which leaves 8 down to 2.
  for (const auto& c : {Case{"periods stored", true, "2026-12-17", {8, 7, 6, 5, 4, 3, 2}},
                        Case{"no periods stored", false, "2026-12-17", {8, 7, 6, 5, 4, 3, 2}},
                        Case{"in its first month", false, "2026-04-30", {}},
                        Case{"after its end", true, "2027-05-02", {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}}}) {
    SCOPED_TRACE(c.name);
    // A new world for each case keeps the setting, stored periods and VK2 row of one case out of
    // the next.
    ReportsWorld w;
    const auto setting = w.api.client().post_json(
        "/api/v1/settings?company_id=acme",
        {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", "4"}}, w.as(w.admin));
    ASSERT_EQ(setting.status, 200) << setting.body;
    if (c.stored) {
      const auto r = w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2026", "", w.as(w.admin));
      ASSERT_EQ(r.status, 200) << r.body;
    }
    w.api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'VK2', 'Verkoop 2', "
               "'Sales')");
    // 15 April lies in period 1 of a year that starts in April, so the period and the date agree.
    w.book("acme", 2026, 1, *core::Date::from_ymd(2026, 4, 15), {{"13000", "1", D}, {"80000", "1", C}}, "VK2");
    const Json out = reports::in_one_read(w.api.pool(), [&](storage::Lease& lease) {
      return reports::missing_bookings(lease, "acme", 2026, core::Date::parse(c.today));
    });
    std::vector<int> empty;
    for (const auto& item : out["items"]) {
      // Other journals may add items of their own; those of VK2 keep their order, so the
      // comparison also checks newest first.
      if (item["type"] == "empty_month" && item["journal_id"] == "VK2") empty.push_back(item["period_number"]);
    }
    EXPECT_EQ(empty, c.empty) << out.dump();
  }
}

}  // namespace
}  // namespace morvinta::reports_test
