#pragma once
// The services offered for connection, with their forms. One table of forms
// per kind: the providers answer their field lists from it.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

enum class CatalogCategory { Payment, Psd2Bank, Webshop, Payroll, Crm };
enum class CatalogStatus { Available, Beta, ComingSoon };

struct CatalogEntry {
  std::string_view kind;
  CatalogCategory category = CatalogCategory::Payment;
  CatalogStatus status = CatalogStatus::Available;
  bool supports_sandbox = false;
  std::vector<ProviderField> credential_fields;
  std::vector<ProviderField> config_fields;
  std::optional<std::string_view> docs_url;

  std::string label_key() const { return "integrations.provider." + std::string(kind); }
  std::string description_key() const { return "integrations.description." + std::string(kind); }
};

const char* status_text(CatalogStatus status);

// The twelve entries, in catalogue order.
std::vector<CatalogEntry> build_integration_catalog();
// Exact, case-sensitive.
std::optional<CatalogEntry> find_catalog_entry(std::string_view kind);
Json catalog_entry_to_json(const CatalogEntry& entry);
// Each entry's JSON with "in_registry" last.
Json catalog_with_registry_flag(const std::vector<CatalogEntry>& catalog, const std::set<std::string>& registered);

}  // namespace morvinta::integrations
