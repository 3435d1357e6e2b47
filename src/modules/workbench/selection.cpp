/*
 * Looks a company up by id and sorts it by its is_scenario column, a null there counting as
 * regular.
 */
#include "modules/workbench/selection.hpp"

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::workbench {

CompanyKind company_kind(storage::Lease& lease, const std::string& company_id) {
  storage::CachedQuery q(lease, "SELECT COALESCE(is_scenario, 0) FROM companies WHERE id = ?1");
  q->bind(1, company_id);
  if (!q->executeStep()) return CompanyKind::Missing;
  const auto& c = q->getColumn(0);
  // The flag may be stored as text: integer 2 or text "1" means scenario, integer 0 or text "0"
  // regular.
  const bool scenario = c.isInteger() ? c.getInt64() != 0 : !c.isNull() && c.getString() != "0";
  return scenario ? CompanyKind::Scenario : CompanyKind::Regular;
}

}  // namespace morvinta::workbench
