#include "server/route_modules.hpp"

#include "modules/auth/routes.hpp"
#include "modules/documents/routes.hpp"
#include "modules/journal/routes.hpp"
#include "modules/ledger/routes.hpp"
#include "modules/periods/routes.hpp"
#include "modules/relations/routes.hpp"
#include "modules/settings/routes.hpp"
#include "modules/reports/routes.hpp"
#include "modules/vat/routes.hpp"
#include "modules/xaf/routes.hpp"

namespace morvinta::server {

namespace {

using Builder = http::Router (*)();

// A prefix whose module has not been written yet has no builder; its paths
// fall through to the front end (404).
struct Module {
  const char* prefix;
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
    {"/api/v1/bank", nullptr},
    {"/api/v1/periods", periods::build_periods_router},
    {"/api/v1/audit", nullptr},
    {"/api/v1/documents", documents::build_documents_router},
    {"/api/v1/templates", nullptr},
    {"/api/v1/coa-templates", ledger::build_coa_templates_router},
    {"/api/v1/action-items", nullptr},
    {"/api/v1/anomalies", nullptr},
    {"/api/v1/recap", nullptr},
    {"/api/v1/search", nullptr},
    {"/api/v1/yearend", periods::build_yearend_router},
    {"/api/v1/currency", nullptr},
    {"/api/v1/settings", settings::build_settings_router},
    {"/api/v1/oauth", nullptr},
    {"/api/v1/margin", vat::build_margin_router},
    {"/api/v1/annual-report", nullptr},
    {"/api/v1/account-rules", nullptr},
    {"/api/v1/companies", nullptr},
    {"/api/v1/email", nullptr},
    {"/api/v1/ocr", documents::build_ocr_router},
    {"/api/v1/exports", nullptr},
    {"/api/v1/imports", ledger::build_imports_router},
    {"/api/v1/ubl", documents::build_ubl_router},
    {"/api/v1/mailbox", nullptr},
    {"/api/v1/integrations", nullptr},
    {"/api/v1/integrations/drafts", nullptr},
    {"/api/v1/mobile-capture", documents::build_mobile_capture_router},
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
    {"/api/v1/monitor", settings::build_monitor_router},
    {"/api/v1/kor", vat::build_kor_router},
    {"/api/v1/bank/match-rules", nullptr},
    {"/api/v1/peppol", nullptr},
    {"/api/v1/budgets", nullptr},
    {"/api/v1/demo", nullptr},
    {"/api/v1/auth", auth::build_auth_router},
};

}  // namespace

std::vector<std::pair<std::string, http::Router>> route_modules() {
  std::vector<std::pair<std::string, http::Router>> out;
  for (const auto& m : kModules) {
    if (m.build != nullptr) out.emplace_back(m.prefix, m.build());
  }
  return out;
}

}  // namespace morvinta::server
