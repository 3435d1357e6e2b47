#pragma once
// The configuration records each provider reads out of an integration's
// stored configuration. A record that the configuration does not fit is used
// in its empty form (stored configurations rely on that), so the sync goes
// on without the setup it was given; the warning makes that visible.
#include <string_view>
#include <vector>

#include "modules/integrations/store.hpp"

namespace morvinta::integrations {

// The names of the records of `provider_kind` that `config` does not fit, in
// the order the provider reads them; none for a kind without records.
std::vector<std::string_view> unfitting_config_records(std::string_view provider_kind, const Json& config);

// One warning per such record, naming the integration and the record, never
// a value of the configuration.
void warn_on_unfitting_config(const Integration& integration);

}  // namespace morvinta::integrations
