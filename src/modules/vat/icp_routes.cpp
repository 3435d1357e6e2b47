// The ICP listing as JSON and as a download.
#include "modules/vat/handlers.hpp"

#include <fmt/format.h>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/vat/icp.hpp"
#include "modules/vat/records.hpp"

namespace morvinta::vat {

Response get_icp_listing(RequestContext& ctx) {
  const auto q = ctx.query<CompanyYearQuarterQuery>();
  return Response::json(build_icp_listing(*ctx.app().pool, query_company(ctx), q.year, q.quarter));
}

Response get_icp_listing_csv(RequestContext& ctx) {
  const auto q = ctx.query<CompanyYearQuarterQuery>();
  const auto listing = build_icp_listing(*ctx.app().pool, query_company(ctx), q.year, q.quarter);
  Response r = Response::text(200, icp_listing_csv(listing), "text/csv; charset=utf-8");
  // The file name is read back from the keys of the listing, so the year 2024 and quarter 2
  // download as icp-2024-Q2.csv. A quarter outside 1..4 has already thrown in build_icp_listing,
  // before a response with a file name exists.
  r.headers.set("Content-Disposition",
                fmt::format("attachment; filename=\"icp-{}-Q{}.csv\"", listing["year"].get<std::int32_t>(),
                            listing["quarter"].get<int>()));
  return r;
}

}  // namespace morvinta::vat
