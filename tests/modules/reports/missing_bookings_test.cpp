// Missing bookings against a fixed clock: only completed months count.
#include <gtest/gtest.h>

#include "modules/reports/missing_bookings.hpp"
#include "modules/reports/read_scope.hpp"
#include "reports_world.hpp"

namespace morvinta::reports_test {
namespace {

TEST(MissingBookings, CompletedMonthsOnlyAndDormantJournalsLast) {
  ReportsWorld w;
  w.api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'VK2', 'Verkoop 2', 'Sales')");
  w.book("acme", 2026, 1, {{"13000", "1", D}, {"80000", "1", C}}, "VK2");
  w.book("acme", 2026, 3, {{"13000", "1", D}, {"80000", "1", C}}, "VK2");
  const auto march = *core::Date::from_ymd(2026, 3, 17);
  const Json out = reports::in_one_read(w.api.pool(), [&](storage::Lease& lease) {
    return reports::missing_bookings(lease, "acme", 2026, march);
  });
  ASSERT_GE(out["items"].size(), 1u);
  EXPECT_EQ(out["items"][0], (Json{{"type", "empty_month"}, {"journal_id", "VK2"}, {"journal_description", "Verkoop 2"},
                                   {"journal_type", "Sales"}, {"period_number", 2}, {"year", 2026}}));
  for (std::size_t i = 1; i < out["items"].size(); ++i) EXPECT_EQ(out["items"][i]["type"], "dormant_journal");
  EXPECT_EQ(out["count"], out["items"].size());
  const Json january = reports::in_one_read(w.api.pool(), [&](storage::Lease& lease) {
    return reports::missing_bookings(lease, "acme", 2026, *core::Date::from_ymd(2026, 1, 9));
  });
  EXPECT_EQ(january, (Json{{"year", 2026}, {"count", 0}, {"items", Json::array()}}));
}

}  // namespace
}  // namespace morvinta::reports_test
