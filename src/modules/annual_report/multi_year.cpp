// Key figures over several fiscal years: for each report area its sections
// with one figure per year, and the area's total per year. Four queries,
// however many sections, accounts and years.
#include <algorithm>
#include <array>
#include <map>

#include "books/year_balances.hpp"
#include "http/app_state.hpp"
#include "http/route_helpers.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::annual_report {

namespace {

// Ties a section's stored parent to the heading and sign under which its figures are shown.
struct AreaRow {
  std::string_view parent;
  std::string_view label;
  bool reversed;  // credit balances shown positive
};

// The order here is the order of the answer. A section whose parent matches none of these rows is
// left out of the figures and the totals.
constexpr std::array<AreaRow, 6> kAreas = {{
    {"balance_assets", "Activa", false},
    {"balance_liabilities", "Passiva", true},
    {"pl_revenue", "Netto-omzet", true},
    {"pl_cost_of_sales", "Kostprijs van de omzet", true},
    {"pl_expenses", "Bedrijfskosten", false},
    {"pl_financial", "Financiele baten en lasten", true},
}};

struct SectionRow {
  std::int64_t id = 0;
  std::string parent;
  std::string label;
};

// Rounded half to even to at most two places, never padded.
Json figures(const std::vector<core::Decimal>& values) {
  Json out = Json::array();
  for (const auto& v : values) out.push_back(v.round_dp(2).to_string());
  return out;
}

}  // namespace

Response get_multi_year_figures(RequestContext& ctx) {
  const auto q = ctx.query<MultiYearQuery>();
  // Without parameters the range is five years ending in the current one.
  const std::int32_t last = q.fiscal_year.value_or(http::current_year());
  check_year(last);
  // Out-of-range requests are adjusted, not refused: 1 becomes 2 and 25 becomes 10.
  const std::int32_t count = std::clamp(q.years.value_or(5), 2, 10);
  const std::string company = reading_company(ctx);
  std::vector<std::int32_t> years;
  // Oldest year first: 2024 with a count of 5 gives 2020 to 2024. The value lists below use the
  // same index as this one.
  for (std::int32_t y = last - count + 1; y <= last; ++y) years.push_back(y);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    std::vector<SectionRow> sections;
    {
      // Calculated sections are left out, so accounts mapped to one are still read below but
      // appear in no figure.
      storage::CachedQuery stmt(lease,
                                "SELECT id, parent, label FROM annual_report_sections WHERE company_id = ?1 AND "
                                "calculated = 0 ORDER BY sort_order, id");
      stmt->bind(1, company);
      while (stmt->executeStep()) {
        sections.push_back({stmt->getColumn(0).getInt64(), stmt->getColumn(1).getString(),
                            stmt->getColumn(2).getString()});
      }
    }
    std::map<std::int64_t, std::vector<std::string>> accounts_of;
    std::vector<std::string> mapped;
    {
      // The join drops mappings whose section is gone or belongs to another company. The ORDER BY
      // matters for the loop, which drops duplicates by looking only at the last account added.
      storage::CachedQuery stmt(lease,
                                "SELECT sa.section_id, sa.account_id FROM annual_report_section_accounts sa JOIN "
                                "annual_report_sections s ON s.id = sa.section_id AND s.company_id = sa.company_id "
                                "WHERE sa.company_id = ?1 ORDER BY sa.account_id");
      stmt->bind(1, company);
      while (stmt->executeStep()) {
        std::string account = stmt->getColumn(1).getString();
        if (mapped.empty() || mapped.back() != account) mapped.push_back(account);
        // The move comes last, since the account is copied into the mapped list first.
        accounts_of[stmt->getColumn(0).getInt64()].push_back(std::move(account));
      }
    }
    const auto balances = books::account_balances_by_year(lease, company, years, mapped);
    Json parents = Json::array();
    for (const auto& area : kAreas) {
      std::vector<core::Decimal> totals(years.size());
      Json area_sections = Json::array();
      for (const auto& s : sections) {
        if (s.parent != area.parent) continue;
        std::vector<core::Decimal> values(years.size());
        // A section without accounts gets an empty list here and so shows zero for each year.
        for (const auto& account : accounts_of[s.id]) {
          // Both at() calls throw on a missing key, so this relies on balances holding an entry
          // for each mapped account and each year, zero ones included.
          const auto& per_year = balances.at(account);
          for (std::size_t i = 0; i < years.size(); ++i) {
            const core::Decimal& b = per_year.at(years[i]);
            // Subtracting turns a credit balance positive: -500 in a reversed area becomes 0 -
            // (-500) = 500.
            values[i] = area.reversed ? values[i] - b : values[i] + b;
          }
        }
        // Totals add the unrounded values, so they can differ from the sum of the figures shown:
        // two sections of 1.005 each show 1.00, while their total of 2.010 shows 2.01.
        for (std::size_t i = 0; i < years.size(); ++i) totals[i] += values[i];
        area_sections.push_back(Json{{"label", s.label}, {"values", figures(values)}});
      }
      parents.push_back(Json{{"parent", area.parent},
                             {"label", area.label},
                             {"sections", std::move(area_sections)},
                             {"totals_per_year", figures(totals)}});
    }
    return reply(Json{{"fiscal_years", years}, {"parents", std::move(parents)}});
  });
}

}  // namespace morvinta::annual_report
