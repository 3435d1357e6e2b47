// The "/api/v1/yearend" router and the status of every year a company has
// bookings in.
#include "api/routes/yearend.hpp"

#include "api/app_state.hpp"
#include "api/guards.hpp"
#include "api/routes/ledger_common.hpp"
#include "api/routes/yearend_handlers.hpp"
#include "api/routes/yearend_marks.hpp"
#include "api/routes/yearend_records.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::api::routes {

namespace yearend {

Response year_status(RequestContext& ctx) {
  // Called for the parsing alone; the company used comes from query_company, which falls back to
  // "default".
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  auto& pool = *ctx.app().pool;
  // The years are collected first so that this lease ends before the loop, whose queries take
  // connections from the same pool. A year appears once it has a booking, posted or not.
  const auto years = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "SELECT DISTINCT fiscal_year FROM transactions WHERE company_id = ?1 ORDER BY fiscal_year");
    q->bind(1, company);
    std::vector<std::int32_t> out;
    while (q->executeStep()) out.push_back(q->getColumn(0).getInt());
    return out;
  });
  // Starts as an array so that a company without bookings gets an empty list, not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::int32_t year : years) {
    const auto [open, closed] = storage::period_status_counts(pool, company, year);
    // The year's result: the closing booking that moved it to equity is left out.
    const auto closing = generated_closing_booking(pool, company, year);
    const core::Decimal net = storage::with_storage_errors([&] {
      auto lease = pool.acquire();
      storage::CachedQuery q(
          lease,
          "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount FROM transaction_lines tl "
          "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
          "JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id "
          "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND la.account_type = 'ProfitLoss' "
          "AND (?3 = 0 OR t.id <> ?4)");
      q->bind(1, company);
      q->bind(2, year);
      // Switches the exclusion on or off. Without a closing booking ?3 is 0, the condition holds
      // for every row and the 0 in ?4 has no effect; with closing booking 812, ?3 is 1 and just
      // that booking drops out.
      q->bind(3, closing ? 1 : 0);
      q->bind(4, closing.value_or(0));
      // Summed here as decimals, because SUM in SQLite would turn amounts held as text into
      // floating point.
      core::Decimal credit;
      core::Decimal debit;
      while (q->executeStep()) {
        const auto amount = core::Decimal::try_parse(q->getColumn(1).getString()).value_or(core::Decimal());
        const std::string side = q->getColumn(0).getString();
        if (side == "Credit") credit += amount;
        if (side == "Debit") debit += amount;
      }
      // Income is booked on the credit side, so a profit is positive: 1000.00 credit and 750.00
      // debit give 250.00, the reverse gives -250.00.
      return credit - debit;
    });
    nlohmann::ordered_json item;
    item["year"] = year;
    item["open_periods"] = open;
    item["closed_periods"] = closed;
    // No open period is not enough: 0 open and 12 closed is a closed year, but 0 and 0, a year
    // without periods, is not.
    item["is_closed"] = open == 0 && closed >= 1;
    item["net_result"] = net.to_string();
    list.push_back(std::move(item));
  }
  return Response::json(nlohmann::ordered_json{{"years", std::move(list)}});
}

}  // namespace yearend

Router build_yearend_router() {
  Router r;
  r.post("/:year/close", yearend::close_year);
  r.post("/:year/reopen", yearend::reopen_year);
  // A single segment, so it cannot collide with the year routes, which have at least two.
  r.get("/status", yearend::year_status);
  r.get("/:year/checklist", yearend::get_year_end_checklist);
  r.put("/:year/checklist/:step_key", yearend::update_checklist_step);
  return r;
}

}  // namespace morvinta::api::routes
