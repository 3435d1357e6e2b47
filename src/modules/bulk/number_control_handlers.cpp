// The number-control reports. The authentication layer has checked the
// caller's access to the query's company; the reports only read.
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/bulk/handlers.hpp"
#include "modules/bulk/number_control.hpp"
#include "modules/bulk/records.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::bulk {
using namespace morvinta::http;

Response number_gaps(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  return Response::json(storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    return booking_number_report(lease, company);
  }));
}

Response invoice_ref_control(RequestContext& ctx) {
  const auto query = ctx.query<CompanyFiscalYearQuery>();
  const std::int32_t fiscal_year = rec::required_key(query.fiscal_year, "fiscal_year");
  const std::string company = query_company(ctx);
  return Response::json(storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    return invoice_ref_report(lease, company, fiscal_year);
  }));
}

}  // namespace morvinta::bulk
