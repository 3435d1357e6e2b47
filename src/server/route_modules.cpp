/*
 * Lists the API's routers: a fixed table pairs each path prefix with a function that makes its
 * router, and route_modules walks it from top to bottom, building new routers on each call. Two
 * rows need more than a plain builder. The workbench gets the annual report's PDF function passed
 * in, and the settings router gets the restart signal that start-up waits on. Start-up passes the
 * resulting list to build_api_router.
 */
#include "server/route_modules.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "http/app_state.hpp"
#include "modules/analysis/routes.hpp"
#include "modules/annual_report/routes.hpp"
#include "modules/annual_report/report_pdf.hpp"
#include "modules/approvals/routes.hpp"
#include "modules/auth/routes.hpp"
#include "modules/documents/routes.hpp"
#include "modules/integrations/routes.hpp"
#include "modules/bank/routes.hpp"
#include "modules/checks/routes.hpp"
#include "modules/access/routes.hpp"
#include "modules/bulk/routes.hpp"
#include "modules/companies/routes.hpp"
#include "modules/currency/routes.hpp"
#include "modules/journal/routes.hpp"
#include "modules/ledger/routes.hpp"
#include "modules/mail/routes.hpp"
#include "modules/mailbox/routes.hpp"
#include "modules/oidc/routes.hpp"
#include "modules/periods/routes.hpp"
#include "modules/relations/routes.hpp"
#include "modules/settings/routes.hpp"
#include "modules/reports/routes.hpp"
#include "modules/vat/routes.hpp"
#include "modules/templates/routes.hpp"
#include "modules/workbench/routes.hpp"
#include "modules/xaf/routes.hpp"

namespace morvinta::server {

namespace {

using Builder = http::Router (*)();

// The workbench's bulk annual reports print each company's report as the
// annual-report module does.
std::pair<std::string, std::string> annual_report_pdf(const http::AppState& state, const std::string& company,
                                                      std::int32_t year, bool post_result_destination,
                                                      bool exclude_result_accounts) {
  // Needs a state with an open pool. Nothing is caught here, so a report that fails to render
  // throws into the workbench's code.
  auto pdf = annual_report::render_annual_report_pdf(*state.pool, company, year, post_result_destination,
                                                     exclude_result_accounts);
  // The file name comes first, the bytes second. Both are strings, so swapping them would still
  // compile. Moving avoids copying a whole PDF.
  return {std::move(pdf.file_name), std::move(pdf.bytes)};
}

// A prefix whose module has not been written yet has no builder; its paths
// fall through to the front end (404).
struct Module {
  const char* prefix;
  // A plain function pointer: a lambda fits only when it captures nothing, as the workbench's row
  // does. A builder that needs a value known at run time, such as the restart signal, must be
  // handled in route_modules.
  Builder build;
};

// The order matters where prefixes overlap: the first router that takes a
// path answers it.
const Module kModules[] = {
    {"/api/v1/relations", relations::build_relations_router},
    {"/api/v1/ledger", ledger::build_ledger_router},
    {"/api/v1/journals", journal::build_journals_router},
    {"/api/v1/transactions", journal::build_transactions_router},
    {"/api/v1/vat", vat::build_vat_router},
    {"/api/v1/reports", reports::build_reports_router},
    {"/api/v1/xaf", xaf::build_xaf_router},
    {"/api/v1/bank", bank::build_bank_router},
    {"/api/v1/periods", periods::build_periods_router},
    {"/api/v1/audit", access::build_audit_router},
    {"/api/v1/documents", documents::build_documents_router},
    {"/api/v1/templates", templates::build_templates_router},
    {"/api/v1/coa-templates", ledger::build_coa_templates_router},
    {"/api/v1/action-items", checks::build_action_items_router},
    {"/api/v1/anomalies", checks::build_anomalies_router},
    {"/api/v1/recap", checks::build_recap_router},
    {"/api/v1/search", checks::build_search_router},
    {"/api/v1/yearend", periods::build_yearend_router},
    {"/api/v1/currency", currency::build_currency_router},
    {"/api/v1/settings", settings::build_settings_router},
    {"/api/v1/oauth", oidc::build_oauth_router},
    {"/api/v1/margin", vat::build_margin_router},
    {"/api/v1/annual-report", annual_report::build_annual_report_router},
    {"/api/v1/account-rules", templates::build_account_rules_router},
    {"/api/v1/companies", companies::build_company_router},
    {"/api/v1/email", mail::build_email_router},
    {"/api/v1/ocr", documents::build_ocr_router},
    {"/api/v1/exports", companies::build_exports_router},
    {"/api/v1/imports", ledger::build_imports_router},
    {"/api/v1/ubl", documents::build_ubl_router},
    {"/api/v1/mailbox", mailbox::build_mailbox_router},
    {"/api/v1/integrations", integrations::build_integrations_router},
    {"/api/v1/integrations/drafts", integrations::build_integration_drafts_router},
    {"/api/v1/mobile-capture", documents::build_mobile_capture_router},
    {"/api/v1/bulk-edit", bulk::build_bulk_edit_router},
    {"/api/v1/scenarios", analysis::build_scenarios_router},
    {"/api/v1/time-entries", workbench::build_time_entries_router},
    {"/api/v1/workbench", [] { return workbench::build_workbench_router(annual_report_pdf); }},
    {"/api/v1/integrity", access::build_integrity_router},
    {"/api/v1/number-control", bulk::build_number_control_router},
    {"/api/v1/analysis", analysis::build_analysis_router},
    {"/api/v1/custom-reports", reports::build_custom_reports_router},
    {"/api/v1/approvals", approvals::build_approvals_router},
    {"/api/v1/groups", access::build_groups_router},
    {"/api/v1/client", workbench::build_client_portal_router},
    {"/api/v1", workbench::build_questions_router},  // the question threads stand at the API root
    {"/api/v1/monitor", settings::build_monitor_router},
    {"/api/v1/kor", vat::build_kor_router},
    {"/api/v1/bank/match-rules", bank::build_bank_rules_router},
    {"/api/v1/peppol", documents::build_peppol_router},
    {"/api/v1/budgets", analysis::build_budgets_router},
    {"/api/v1/demo", companies::build_demo_router},
    {"/api/v1/auth", auth::build_auth_router},
};

}  // namespace

// The signal made here is handed to the settings router alone, so no caller can wait on it. A
// process that must really restart uses the other overload.
std::vector<std::pair<std::string, http::Router>> route_modules() {
  return route_modules(std::make_shared<http::RestartSignal>());
}

// `restart` must be the same object the caller's watch waits on: with another one, a restart
// request would set a signal that wakes nobody.
std::vector<std::pair<std::string, http::Router>> route_modules(const std::shared_ptr<http::RestartSignal>& restart) {
  std::vector<std::pair<std::string, http::Router>> out;
  // The list keeps the table's order. "/api/v1/bank" therefore comes before
  // "/api/v1/bank/match-rules", and "/api/v1" before "/api/v1/monitor"; moving a row can change
  // which router answers a path.
  for (const auto& m : kModules) {
    if (m.build == nullptr) continue;
    // The restart route is wired to the serving process's signal.
    const bool settings = m.build == static_cast<Builder>(settings::build_settings_router);
    // The settings row is recognised by its builder's address, not its prefix; the cast picks the
    // overload without parameters, the one in the table. Wrapped in a lambda, that row would no
    // longer match and its router would be built without `restart`.
    out.emplace_back(m.prefix, settings ? settings::build_settings_router(restart) : m.build());
  }
  return out;
}

}  // namespace morvinta::server
