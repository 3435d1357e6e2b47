/*
 * Mounts the API's route modules on one router from a single table that pairs a URL prefix with a
 * builder function. nest_route_modules walks the table from top to bottom, calls each builder that
 * is present and nests the resulting router under its prefix. The table is constant, so the set of
 * modules and their order are fixed at compile time. Adding a module means including its header
 * and putting its builder in the row for its prefix.
 */
#include "api/route_modules.hpp"

#include "api/routes/auth.hpp"
#include "api/routes/coa_templates.hpp"
#include "api/routes/imports.hpp"
#include "api/routes/ledger.hpp"
#include "api/routes/periods.hpp"
#include "api/routes/relations.hpp"
#include "api/routes/yearend.hpp"
#include "api/routes/journals.hpp"
#include "api/routes/transactions.hpp"

namespace morvinta::api {

namespace {

using Builder = Router (*)();

// A prefix whose module has not been written yet has no builder; its paths
// fall through to the front end (404).
struct Module {
  // Points at a string literal, so it stays valid for the whole run. Overlaps are by leading text:
  // "/api/v1/bank" stands before "/api/v1/bank/match-rules", and "/api/v1" before "/api/v1/auth",
  // so filling in a null row can affect rows below it.
  const char* prefix;
  // A plain function pointer, not a finished Router: no router is built during static
  // initialisation, only when the table is walked. Null marks a prefix without a module.
  Builder build;
};

// The order matters where prefixes overlap: the first router that takes a
// path answers it.
const Module kModules[] = {
    {"/api/v1/relations", routes::build_relations_router},
    {"/api/v1/ledger", routes::build_ledger_router},
    {"/api/v1/journals", routes::build_journals_router},
    {"/api/v1/transactions", routes::build_transactions_router},
    {"/api/v1/vat", nullptr},
    {"/api/v1/reports", nullptr},
    {"/api/v1/xaf", nullptr},
    {"/api/v1/bank", nullptr},
    {"/api/v1/periods", routes::build_periods_router},
    {"/api/v1/audit", nullptr},
    {"/api/v1/documents", nullptr},
    {"/api/v1/templates", nullptr},
    {"/api/v1/coa-templates", routes::build_coa_templates_router},
    {"/api/v1/action-items", nullptr},
    {"/api/v1/anomalies", nullptr},
    {"/api/v1/recap", nullptr},
    {"/api/v1/search", nullptr},
    {"/api/v1/yearend", routes::build_yearend_router},
    {"/api/v1/currency", nullptr},
    {"/api/v1/settings", nullptr},
    {"/api/v1/oauth", nullptr},
    {"/api/v1/margin", nullptr},
    {"/api/v1/annual-report", nullptr},
    {"/api/v1/account-rules", nullptr},
    {"/api/v1/companies", nullptr},
    {"/api/v1/email", nullptr},
    {"/api/v1/ocr", nullptr},
    {"/api/v1/exports", nullptr},
    {"/api/v1/imports", routes::build_imports_router},
    {"/api/v1/ubl", nullptr},
    {"/api/v1/mailbox", nullptr},
    {"/api/v1/integrations", nullptr},
    {"/api/v1/integrations/drafts", nullptr},
    {"/api/v1/mobile-capture", nullptr},
    {"/api/v1/bulk-edit", nullptr},
    {"/api/v1/scenarios", nullptr},
    {"/api/v1/time-entries", nullptr},
    {"/api/v1/workbench", nullptr},
    {"/api/v1/integrity", nullptr},
    {"/api/v1/number-control", nullptr},
    {"/api/v1/analysis", nullptr},
    {"/api/v1/custom-reports", nullptr},
    {"/api/v1/approvals", nullptr},
    {"/api/v1/groups", nullptr},
    {"/api/v1/client", nullptr},
    {"/api/v1", nullptr},  // the question threads stand at the API root
    {"/api/v1/monitor", nullptr},
    {"/api/v1/kor", nullptr},
    {"/api/v1/bank/match-rules", nullptr},
    {"/api/v1/peppol", nullptr},
    {"/api/v1/budgets", nullptr},
    {"/api/v1/demo", nullptr},
    {"/api/v1/auth", routes::build_auth_router},
};

}  // namespace

// Each call runs the builders anew and nests their routers again, so one call per router is
// enough.
void nest_route_modules(Router& api) {
  // Table order is nesting order: relations goes in first and auth last, with the null rows
  // between them leaving no trace.
  for (const auto& m : kModules) {
    // The null test has to come before the call, since calling through a null function pointer is
    // undefined behaviour. The builder returns its Router by value, and that temporary is passed
    // straight to nest.
    if (m.build != nullptr) api.nest(m.prefix, m.build());
  }
}

}  // namespace morvinta::api
