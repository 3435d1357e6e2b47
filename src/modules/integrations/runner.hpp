#pragma once
// One sync of one integration: the provider's work, its record (integration
// row, run row, audit row) and the drafts its auto-confirm mode books.
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

// Returns the provider's outcome, or throws: NotFound / Config "integration
// disabled" / UnknownProvider / the credentials' error before anything is
// recorded; the provider's own error after it has been recorded.
SyncOutcome run_integration_sync(storage::Pool& pool, const IntegrationsContext& integrations,
                                 const ProviderRegistry& registry, const std::string& integration_id,
                                 const std::string& company_id, const std::string& trigger);

// Books the pending drafts the integration's mode allows; the number booked.
std::size_t auto_confirm_drafts(storage::Pool& pool, const std::string& integration_id, const std::string& company_id);

struct DueIntegration {
  std::string id;
  std::string company_id;
  std::string provider;
};
// The enabled integrations due at `now`: never synced, an unreadable
// last_sync_at, or at least sync_interval_minutes whole minutes since it.
// A row that cannot be read is logged and left out; the others still count.
std::vector<DueIntegration> list_due(storage::Pool& pool, core::Timestamp now);

// One pass of the integrations loop: every due integration synced in turn,
// a failure logged and the next one taken.
void run_due_integrations(const IntegrationsContext& integrations, core::Timestamp now);

}  // namespace morvinta::integrations
