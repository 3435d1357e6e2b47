// The small-business scheme: its status against the threshold, and the
// switch (which takes the settings right of the company).
#include "modules/vat/handlers.hpp"

#include "core/dates.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/vat/kor.hpp"
#include "modules/vat/records.hpp"
#include "modules/vat/replies.hpp"

namespace morvinta::vat {

Response get_kor_status(RequestContext& ctx) {
  const auto q = ctx.query<CompanyYearQuery>();
  // Without a year in the query the current year in UTC is used, which around New Year can differ
  // from the year on a local clock.
  const std::int32_t year = q.year.value_or(core::utc_date(core::now()).year());
  return Response::json(kor_status(*ctx.app().pool, query_company(ctx), year));
}

Response enable_kor(RequestContext& ctx) {
  const auto body = ctx.body<EnableBody>();
  const std::string& company = ctx.company();
  // Both defaults are settled here, before the call, so the reply below repeats exactly the texts
  // that were stored. A start date or threshold sent by the client is passed on as it is and
  // checked in enable_kor_scheme.
  const std::string start = body.start_date.value_or(core::utc_date(core::now()).to_string());
  const std::string threshold = body.threshold.value_or(std::string(kKorDefaultThreshold));
  enable_kor_scheme(*ctx.app().pool, company, start, threshold);
  auto out = status_object("enabled");
  out["start_date"] = start;
  out["threshold"] = threshold;
  return Response::json(out);
}

Response disable_kor(RequestContext& ctx) {
  const auto body = ctx.body<DisableBody>();
  const std::string& company = ctx.company();
  disable_kor_scheme(*ctx.app().pool, company, body.reason);
  return status_reply("disabled");
}

}  // namespace morvinta::vat
