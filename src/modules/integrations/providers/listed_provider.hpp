#pragma once
// A provider whose forms, documentation address and sandbox support are those
// of its catalogue entry, so that each lives in one table.
#include <string_view>
#include <vector>

#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

class ListedProvider : public IntegrationProvider {
 public:
  std::string_view docs_url() const override;
  std::vector<ProviderField> credential_fields() const override;
  std::vector<ProviderField> config_fields() const override;
  bool supports_sandbox() const override;
};

}  // namespace morvinta::integrations
