// The "/api/v1/yearend" router and the status of every year a company has
// bookings in.
#include "modules/periods/handlers.hpp"

#include <map>
#include <vector>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/periods/handlers.hpp"
#include "modules/periods/yearend_records.hpp"
#include "books/account_totals.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::periods {
using namespace morvinta::http;

Response year_status(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  struct YearResult {
    std::int32_t year;
    core::Decimal net;
  };
  // Years and results are read on one lease, which ends with the lambda; the period counts below
  // go through the pool again.
  const auto results = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    std::vector<std::int32_t> years;
    {
      // The years come from the bookings, so a year that has periods but no bookings is not
      // listed.
      storage::CachedQuery q(lease,
                             "SELECT DISTINCT fiscal_year FROM transactions WHERE company_id = ?1 ORDER BY fiscal_year");
      q->bind(1, company);
      while (q->executeStep()) years.push_back(q->getColumn(0).getInt());
    }
    // Every year's result in one grouped pass over the lines; each year's
    // closing booking, which moved its result to equity, is left out there.
    auto filter = books::TotalsFilter{};
    filter.account_type = core::AccountType::ProfitLoss;
    filter.per_year = true;
    std::map<std::int32_t, core::Decimal> net;
    // A balance is debit minus credit, so subtracting it makes a profit positive: revenue of -1000
    // and costs of 600 give 0 + 1000 - 600 = 400.
    for (const auto& row : books::account_totals(lease, company, filter)) net[row.fiscal_year] -= row.balance();
    std::vector<YearResult> out;
    // A year without profit-and-loss lines has no entry in the map; the lookup then creates one at
    // zero, so the year still appears.
    for (const std::int32_t year : years) out.push_back({year, net[year]});
    return out;
  });
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [year, net] : results) {
    const auto [open, closed] = storage::period_status_counts(pool, company, year);
    nlohmann::ordered_json item;
    item["year"] = year;
    item["open_periods"] = open;
    item["closed_periods"] = closed;
    // A year without any periods has 0 open and 0 closed and is not reported as closed; the second
    // condition is there for that case.
    item["is_closed"] = open == 0 && closed >= 1;
    // Written as text, so the exact decimal does not pass through a floating-point number.
    item["net_result"] = net.to_string();
    list.push_back(std::move(item));
  }
  return Response::json(nlohmann::ordered_json{{"years", std::move(list)}});
}

}  // namespace morvinta::periods
