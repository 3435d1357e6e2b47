// The anomaly list looks at the bookings of quarters not yet filed, a
// booking's quarter being the calendar quarter of its period's days: in a
// year from April and in the fifteen months to a new start month alike.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "modules/checks/insights.hpp"
#include "support/api_harness.hpp"

namespace morvinta::checks_test {
namespace {

using PlainJson = nlohmann::json;

struct Quarter {
  int year;
  int number;
};

struct Case {
  const char* name;
  bool fifteen;  // FY2027 of fifteen periods, else FY2026 from April
  int fiscal_year;
  int period;
  const char* first_date;
  const char* second_date;
  std::vector<Quarter> filed;
  std::size_t listed;  // bookings the list shows
};

TEST(AnomalyQuarters, ABookingCountsInTheQuarterOfItsPeriodsDays) {
  const Case cases[] = {
      {"period 14, nothing filed", true, 2027, 14, "2028-02-10", "2028-02-15", {}, 2},
      {"period 14 after the four quarters of 2027", true, 2027, 14, "2028-02-10", "2028-02-15",
       {{2027, 1}, {2027, 2}, {2027, 3}, {2027, 4}}, 2},
      {"period 14 after the first quarter of 2028", true, 2027, 14, "2028-02-10", "2028-02-15", {{2028, 1}}, 0},
      {"April's period 1 after the first quarter", false, 2026, 1, "2026-04-10", "2026-04-15", {{2026, 1}}, 2},
      {"April's period 1 after the second quarter", false, 2026, 1, "2026-04-10", "2026-04-15", {{2026, 2}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::ApiHarness api;
    api.add_companies_with_groups({"acme"});
    const std::string admin = api.add_user("admin", {{"default", "Admin"}});
    const auto send = [&](const std::string& method, const std::string& path, const PlainJson& body) {
      const auto r = api.client().request(method, path, body.is_null() ? "" : body.dump(), api.session_headers(admin, true));
      EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    };
    if (c.fifteen) {
      send("POST", "/api/v1/periods?company_id=acme&year=2026", nullptr);
      api.hold_years("acme", {2026});  // so it stands when the start month moves
    }
    send("POST", "/api/v1/settings?company_id=acme",
         {{"company_id", "acme"}, {"key", "fiscal_year_start_month"}, {"value", "4"}});
    send("POST", fmt::format("/api/v1/periods?company_id=acme&year={}", c.fiscal_year), nullptr);
    api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '4000', "
             "'Kosten', 'ProfitLoss')");
    api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Bakker')");
    api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
             "'Memoriaal', 'Memorial')");
    // One invoice booked twice: each booking is a duplicate of the other.
    int id = 0;
    for (const char* date : {c.first_date, c.second_date}) {
      ++id;
      api.exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                           "fiscal_year, date) VALUES ('acme', {}, 'MEM', 'Boeking', {}, {}, '{}')",
                           id, c.period, c.fiscal_year, date));
      api.exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                           "effective_date, description, amount, debit_credit, relation_id, invoice_ref) VALUES "
                           "('acme', {}, 1, '4000', '{}', 'regel', '{}', 'Debit', 'R1', 'F-1')",
                           id, date, 100 + id));
    }
    for (const auto& q : c.filed) {
      send("POST", "/api/v1/vat/return-status?company_id=acme",
           {{"company_id", "acme"}, {"fiscal_year", q.year}, {"period_type", "quarter"}, {"period_number", q.number}});
    }
    const auto items = checks::collect_anomaly_items(api.pool(), "acme", core::Date::parse("2028-06-30"));
    EXPECT_EQ(items.size(), c.listed);
  }
}

}  // namespace
}  // namespace morvinta::checks_test
