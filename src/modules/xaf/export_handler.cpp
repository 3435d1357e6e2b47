// GET "/export": one company's fiscal year as an XAF 3.2 file to download.
#include <fmt/format.h>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/temp_file.hpp"
#include "http/app_state.hpp"
#include "http/download_names.hpp"
#include "http/guards.hpp"
#include "http/rate_limiter.hpp"
#include "http/route_helpers.hpp"
#include "modules/xaf/export.hpp"
#include "modules/xaf/handlers.hpp"
#include "modules/xaf/records.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::xaf {

http::Response export_xaf_file(http::RequestContext& ctx) {
  const auto q = ctx.query<CompanyYearQuery>();
  ctx.app().action_limiter->hit_or_refuse(http::rate_limit_client_key(ctx.request.headers), "xaf_export",
      "error.xaf.rate_limited");
  const auto company = http::query_company(ctx);
  const auto now = core::now();
  const std::int32_t year = q.year.value_or(core::local_date(now).year());

  // Written to a private temporary file as the bookings are read and
  // streamed from there: a large year never sits in memory.
  auto file = storage::with_storage_errors([] { return std::make_shared<core::TempFile>("xaf"); });
  {
    auto lease = storage::with_storage_errors([&] { return ctx.app().pool->acquire(); });
    refuse_unknown_company(lease, company);
    // One read transaction: every list sees the same books.
    XafExportRead read(lease);
    const auto head = gather_xaf_export_head(lease, company, year, core::local_date(now));
    write_xaf_file(file->path(), [&](ByteSink& sink) { write_xaf_export(lease, company, head, sink); });
  }
  return http::file_download(std::move(file),
                             http::sanitize_download_filename(fmt::format("{}_{}.xaf", company, year)),
                             "application/xml; charset=utf-8");
}

}  // namespace morvinta::xaf
