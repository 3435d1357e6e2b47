// POST "/api/v1/workbench/bulk-jaarrekening": the annual reports of up to
// 50 client companies as one ZIP archive, built in a private temporary file
// and streamed from there.
#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "modules/companies/archive.hpp"
#include "modules/workbench/handlers.hpp"
#include "modules/workbench/records.hpp"
#include "modules/workbench/selection.hpp"
#include "storage-sqlite/audit_log.hpp"

namespace morvinta::workbench {
using namespace morvinta::http;

// The handler owns the producer for as long as it lives and calls it for each company of each
// request.
http::Handler bulk_annual_reports_zip(AnnualReportPdfProducer produce) {
  return [produce = std::move(produce)](RequestContext& ctx) -> Response {
    const auto body = ctx.body<BulkJaarrekeningBody>();
    if (body.company_ids.empty()) throw core::ApiError::validation("error.workbench.no_clients_selected");
    // Ids are counted as sent, repeats included: 50 pass, 51 are refused.
    if (body.company_ids.size() > kMaxArchiveCompanies) {
      throw core::ApiError::validation("error.workbench.bulk_limit_exceeded");
    }
    // The size limit is not taken from the body, so it keeps its default.
    AnnualReportRequest request;
    request.company_ids = body.company_ids;
    request.fiscal_year = body.fiscal_year;
    request.post_result_destination = body.post_result_destination;
    request.exclude_result_accounts = body.exclude_result_accounts;
    auto archive = build_annual_report_archive(ctx.app(), request, produce);
    const std::string year = std::to_string(body.fiscal_year);
    // Written only once the archive is built, so a build that throws leaves no event. The count is
    // of ids asked for: three ids with one skipped still give "count=3".
    storage::record_audit_event(*ctx.app().pool, "system", "bulk_jaarrekening", "company", year,
                                "year=" + year + " count=" + std::to_string(body.company_ids.size()));
    return companies::file_download(std::move(archive.file), "jaarrekeningen-" + year + ".zip", "application/zip");
  };
}

}  // namespace morvinta::workbench
