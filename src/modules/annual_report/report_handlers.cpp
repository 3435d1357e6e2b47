// The routes of the annual report's figures, corrections and PDF: each
// reads its record, checks the caller's key in the company, and hands over
// to the rules, which read in one read transaction or write in one write
// transaction.
#include "modules/annual_report/report_handlers.hpp"

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/annual_report/data_assets.hpp"
#include "modules/annual_report/report_capital.hpp"
#include "modules/annual_report/report_corrections.hpp"
#include "modules/annual_report/report_data.hpp"
#include "modules/annual_report/report_pdf.hpp"
#include "modules/annual_report/report_records.hpp"
#include "modules/reports/read_scope.hpp"

namespace morvinta::annual_report {

namespace {

// The figures and the printed report have separate keys: a caller who holds "report.view" but not
// "report.export" gets the data set and is refused the PDF.
constexpr std::string_view kView = "report.view";
constexpr std::string_view kExport = "report.export";
constexpr std::string_view kBook = "booking.create";

// Returns the company id only after the permission check has passed, so a handler that gets its id
// here cannot read figures for a caller without the key in that company.
std::string company_with(RequestContext& ctx, std::string_view permission) {
  std::string company = query_company(ctx);
  require_permission(ctx, company, permission);
  return company;
}

}  // namespace

// The year is not checked here because build_annual_report_data does it and throws the Validation
// error itself. Both switches are optional in the query, and leaving one out means false.
Response generate_annual_report(RequestContext& ctx) {
  const auto q = ctx.query<GenerateReportQuery>();
  const std::string company = company_with(ctx, kView);
  return Response::json(build_annual_report_data(*ctx.app().pool, company, q.fiscal_year,
                                                 q.post_result_destination.value_or(false),
                                                 q.exclude_result_accounts.value_or(false)));
}

// Rendering comes first, so an error from the data set leaves before any PDF header is set. The
// file name holds the company id as given, and report_pdf_disposition makes it fit for a header.
Response get_annual_report_pdf(RequestContext& ctx) {
  const auto q = ctx.query<GenerateReportQuery>();
  const std::string company = company_with(ctx, kExport);
  auto pdf = render_annual_report_pdf(*ctx.app().pool, company, q.fiscal_year,
                                      q.post_result_destination.value_or(false),
                                      q.exclude_result_accounts.value_or(false));
  Response response;
  response.status = 200;
  response.headers.set("content-type", "application/pdf");
  response.headers.set("content-disposition", report_pdf_disposition(pdf.file_name));
  response.body = std::move(pdf.bytes);
  return response;
}

Response get_kia_overview(RequestContext& ctx) {
  const auto q = ctx.query<CompanyYearQuery>();
  const std::int32_t year = records::required_key(q.year, "year");
  const std::string company = company_with(ctx, kView);
  // Checked after the permission, so a caller without the key gets the permission error even when
  // the year is out of range as well.
  require_report_year(year);
  return Response::json(
      reports::in_one_read(*ctx.app().pool, [&](storage::Lease& lease) { return build_kia_overview(lease, company, year); }));
}

Response get_capital_mutations(RequestContext& ctx) {
  const auto q = ctx.query<CompanyFiscalYearQuery>();
  const std::int32_t fiscal_year = rec::required_key(q.fiscal_year, "fiscal_year");
  const std::string company = company_with(ctx, kView);
  require_report_year(fiscal_year);
  // The lambda does all its reading on the one lease, so the figures come from a single state of
  // the books.
  return Response::json(reports::in_one_read(*ctx.app().pool, [&](storage::Lease& lease) {
    return compute_capital_mutations(lease, company, fiscal_year);
  }));
}

Response book_voorraad_mutation(RequestContext& ctx) {
  const auto body = ctx.body<BookVoorraadMutationBody>();
  // The company in the body is optional. From here on, use the id that change_company returns,
  // since that is the one checked for "booking.create", and not body.company_id.
  const std::string company = change_company(ctx, body.company_id, kBook);
  return Response::json(book_inventory_correction(*ctx.app().pool, company, body));
}

Response book_correction(RequestContext& ctx) {
  const auto body = ctx.body<BookCorrectionBody>();
  const std::string company = change_company(ctx, body.company_id, kBook);
  return Response::json(book_opening_capital_correction(*ctx.app().pool, company, body));
}

}  // namespace morvinta::annual_report
