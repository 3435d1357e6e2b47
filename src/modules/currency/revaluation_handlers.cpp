// The revaluation routes: a preview that writes nothing, and the booking of
// the differences, which needs the right to book in the company.
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/currency/handlers.hpp"
#include "modules/currency/records.hpp"
#include "modules/currency/revaluation.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::currency {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

Response preview_revaluation(RequestContext& ctx) {
  const auto query = ctx.query<RevaluationQuery>();
  const std::string company = query_company(ctx);
  // Declared outside the lambda because the answer repeats the day used, also when it was derived.
  std::string as_of;
  const auto items = storage::with_storage_errors([&] {
    // One lease serves both the default day and the computation.
    auto lease = ctx.app().pool->acquire();
    as_of = query.as_of ? *query.as_of : default_as_of(lease, company, query.year, query.period);
    return compute_revaluation(lease, company, as_of, query.year, query.period);
  });
  // In cents like its items, also when there are none ("0.00").
  auto total = core::Decimal::from_scaled(0, 2);
  // Adds up changes in base value, not profit: a receivable with delta 5.00 and a payable with
  // delta 3.00 give 8.00 here, while booking them gives a gain of 5.00 and a loss of 3.00.
  for (const auto& item : items) total += item.delta;
  return Response::json(Json{{"as_of", as_of},
                             {"year", query.year},
                             {"period", query.period},
                             {"count", items.size()},
                             {"total_delta", total.to_string()},
                             {"items", records::to_json(items)}});
}

Response apply_revaluation(RequestContext& ctx) {
  const auto query = ctx.query<RevaluationQuery>();
  const std::string company = query_company(ctx);
  if (query.as_of) {
    try {
      // Parsed only to turn a malformed day into a validation error; the result is dropped and the
      // text passed on, to be parsed again by apply_revaluation_booking.
      core::Date::parse_strict(*query.as_of);
    } catch (const core::DateError& e) {
      throw core::ApiError::validation(std::string("Invalid as_of: ") + e.what());
    }
  }
  // The lease lives inside the lambda, so it is released before apply_revaluation_booking takes
  // its own from the same pool.
  const std::string as_of = query.as_of ? *query.as_of : storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    return default_as_of(lease, company, query.year, query.period);
  });
  const auto posted = apply_revaluation_booking(*ctx.app().pool, company, as_of, query.year, query.period,
                                                acting_user(ctx));
  // Empty when no item moved, either at the first reading or when the booking is rebuilt inside
  // the write. A period already revalued does not end here but raises AlreadyExists.
  if (!posted) return Response::json(Json{{"status", "no_adjustments"}, {"count", 0}});
  return Response::json(Json{{"status", "posted"},
                             {"transaction_id", posted->transaction_id},
                             {"count", posted->count},
                             {"total_gain", posted->total_gain.to_string()},
                             {"total_loss", posted->total_loss.to_string()}});
}

}  // namespace morvinta::currency
