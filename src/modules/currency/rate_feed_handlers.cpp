// Reference rates and the currency list from the rate service. Fetching
// and syncing write installation-wide tables, so they need the
// installation's settings right, checked before any outside call.
#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/currency/handlers.hpp"
#include "modules/currency/rate_feed.hpp"
#include "modules/currency/records.hpp"

namespace morvinta::currency {
using namespace morvinta::http;

namespace {
using Json = nlohmann::ordered_json;
// Both the default and the single value fetch_exchange_rates accepts, and the id
// list_rate_providers hands out, so a listed id can be sent back as it is. The error text for an
// unknown provider spells the name out separately.
constexpr const char* kProvider = "frankfurter";
}  // namespace

Response fetch_exchange_rates(RequestContext& ctx) {
  const auto query = ctx.query<RateFetchQuery>();
  const std::string provider = query.provider.value_or(kProvider);
  // Compared before the pool is touched, so a refused provider costs neither an outside call nor a
  // write.
  if (provider != kProvider) {
    throw core::ApiError::validation("Unknown provider: " + provider + ". Available: frankfurter");
  }
  RateRequest request;
  // Parameters that were not sent leave the defaults of RateRequest standing.
  if (query.base) request.base = *query.base;
  if (query.date) request.date = *query.date;
  if (query.currencies) request.currencies = *query.currencies;
  auto& pool = *ctx.app().pool;
  const auto fetched = fetch_reference_rates(pool, request);
  // Runs after the fetch has returned: an exception from it leaves this step undone. The base
  // comes from the request, so a default base is stored under its own code too.
  const auto saved = store_reference_rates(pool, request.base, fetched);
  return Response::json(Json{{"status", "fetched"},
                             {"provider", provider},
                             {"source", "European Central Bank (ECB)"},
                             {"date", fetched.date},
                             {"rates_saved", saved}});
}

Response list_rate_providers(RequestContext&) {
  // Built from constants alone, without database or outside call. Json::array keeps the answer a
  // list although it holds one provider.
  return Response::json(Json{{"providers", Json::array({Json{
                                               {"id", kProvider},
                                               {"name", "ECB via Frankfurter"},
                                               {"description",
                                                "Daily exchange rates from the European Central Bank. Free, no API "
                                                "key needed."},
                                               {"url", kRateProviderUrl},
                                               {"requires_key", false},
                                           }})}});
}

Response sync_currencies(RequestContext& ctx) {
  const auto sync = sync_currency_list(*ctx.app().pool);
  // A sync that adds nothing still answers "synced", with added at 0.
  return Response::json(Json{{"status", "synced"}, {"total_available", sync.total_available}, {"added", sync.added}});
}

}  // namespace morvinta::currency
