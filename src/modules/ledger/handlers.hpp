/*
 * Declares the free functions that routes.cpp registers by name, which works because they share
 * one signature: request context in, complete response out. The four CSV imports, defined in
 * imports.cpp, run through one shared row loop and differ in the table they hand it.
 */
#pragma once
// The handlers of the module's routers (routes.cpp), defined in the files by
// topic.
#include "http/router.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

Response list_accounts(RequestContext& ctx);
Response create_account(RequestContext& ctx);
Response get_account(RequestContext& ctx);
Response update_account(RequestContext& ctx);
Response delete_account(RequestContext& ctx);
Response get_account_balance(RequestContext& ctx);
Response list_account_entries(RequestContext& ctx);
Response list_coa_templates(RequestContext& ctx);
Response get_coa_template(RequestContext& ctx);
Response apply_coa_template(RequestContext& ctx);
Response import_relations_csv(RequestContext& ctx);
Response import_vat_codes_csv(RequestContext& ctx);
Response import_exchange_rates_csv(RequestContext& ctx);
Response import_currencies_csv(RequestContext& ctx);

}  // namespace morvinta::ledger
