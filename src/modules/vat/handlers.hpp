/*
 * Declares the VAT handlers under one shape, a RequestContext taken by reference and a Response
 * returned, so that routers can name them without knowing their topic files. The using directive
 * brings the http names into morvinta::vat for whoever includes this header, and codes.cpp relies
 * on it to write Response and RequestContext unqualified.
 */
#pragma once
// The handlers of the module's routers (routes.cpp), defined in the files by
// topic.
#include "http/router.hpp"

namespace morvinta::vat {
using namespace morvinta::http;

// codes.cpp
Response get_vat_codes(RequestContext& ctx);
Response create_vat_code(RequestContext& ctx);
// Takes the whole code in the body, its id included, and updates an existing one; it does not
// create a code that is absent.
Response modify_vat_code(RequestContext& ctx);
// Unlike the two above, reads its id from the query and not from a body.
Response remove_vat_code(RequestContext& ctx);
// rates.cpp
Response get_vat_rates(RequestContext& ctx);
Response create_vat_rate(RequestContext& ctx);
Response remove_vat_rate(RequestContext& ctx);
Response get_effective_vat_rate(RequestContext& ctx);
// ob_routes.cpp
Response get_ob_mapping(RequestContext& ctx);
Response save_ob_mapping(RequestContext& ctx);
Response get_ob_worksheet(RequestContext& ctx);
// icp_routes.cpp
Response get_icp_listing(RequestContext& ctx);
Response get_icp_listing_csv(RequestContext& ctx);
// suppletie_route.cpp
Response suppletie_pdf(RequestContext& ctx);
// return_status.cpp
Response get_vat_return_status(RequestContext& ctx);
Response mark_vat_return_filed(RequestContext& ctx);
Response unmark_vat_return_filed(RequestContext& ctx);
// kor_routes.cpp
Response get_kor_status(RequestContext& ctx);
Response enable_kor(RequestContext& ctx);
Response disable_kor(RequestContext& ctx);
// margin_goods.cpp
Response list_margin_goods(RequestContext& ctx);
Response get_margin_good(RequestContext& ctx);
Response create_margin_good(RequestContext& ctx);
// margin_sale.cpp
Response sell_margin_good(RequestContext& ctx);
Response write_off_margin_good(RequestContext& ctx);
// margin_report.cpp
Response get_margin_report(RequestContext& ctx);
Response get_margin_period_totals(RequestContext& ctx);

}  // namespace morvinta::vat
