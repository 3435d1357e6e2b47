/*
 * Answers questions about a provider's forms, documentation and sandbox by looking up its kind()
 * in the catalogue on each call. A kind without an entry gives empty results and no sandbox
 * support, not an error.
 */
#include "modules/integrations/providers/listed_provider.hpp"

#include "modules/integrations/catalog.hpp"

namespace morvinta::integrations {

std::string_view ListedProvider::docs_url() const {
  const auto entry = find_catalog_entry(kind());
  // An entry that has no address gives the same empty text.
  return entry && entry->docs_url ? *entry->docs_url : std::string_view();
}

std::vector<ProviderField> ListedProvider::credential_fields() const {
  const auto entry = find_catalog_entry(kind());
  return entry ? entry->credential_fields : std::vector<ProviderField>{};
}

std::vector<ProviderField> ListedProvider::config_fields() const {
  const auto entry = find_catalog_entry(kind());
  return entry ? entry->config_fields : std::vector<ProviderField>{};
}

bool ListedProvider::supports_sandbox() const {
  const auto entry = find_catalog_entry(kind());
  return entry && entry->supports_sandbox;
}

}  // namespace morvinta::integrations
