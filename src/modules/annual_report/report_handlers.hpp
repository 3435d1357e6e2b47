#pragma once
// The handlers of the annual report's figures, profit shares, correction
// bookings and PDF.
#include "http/router.hpp"

namespace morvinta::annual_report {
using namespace morvinta::http;

// GET /generate: the report's data set ("report.view").
Response generate_annual_report(RequestContext& ctx);
// GET /pdf: the report as PDF ("report.export").
Response get_annual_report_pdf(RequestContext& ctx);
// GET /fixed-assets/kia: the small-investment deduction of a year ("report.view").
Response get_kia_overview(RequestContext& ctx);
// GET /capital-mutations: the year's result divided among the stakeholders ("report.view").
Response get_capital_mutations(RequestContext& ctx);
// POST /capital-mutations/book-voorraadmutation and /book-correction ("booking.create").
Response book_voorraad_mutation(RequestContext& ctx);
Response book_correction(RequestContext& ctx);
// GET, POST /profit-shares and DELETE /profit-shares/delete (writes: "ledger.manage").
Response list_profit_shares(RequestContext& ctx);
Response upsert_profit_share(RequestContext& ctx);
Response delete_profit_share(RequestContext& ctx);

}  // namespace morvinta::annual_report
