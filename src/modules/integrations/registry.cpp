#include "modules/integrations/registry.hpp"

#include "core/log.hpp"

namespace morvinta::integrations {

namespace {

// Stands in for a provider until its own implementation lands.
class PendingProvider final : public IntegrationProvider {
 public:
  explicit PendingProvider(std::string kind) : kind_(std::move(kind)) {}
  std::string_view kind() const override { return kind_; }

 private:
  std::string kind_;
};

}  // namespace

void ProviderRegistry::insert(std::shared_ptr<const IntegrationProvider> provider) {
  std::string kind(provider->kind());
  if (providers_.count(kind) != 0) {
    core::log::warnf("morvinta_api::integrations", "provider '{}' werd twee keer geregistreerd in de Registry", kind);
  }
  providers_[kind] = std::move(provider);
}

const IntegrationProvider* ProviderRegistry::find(std::string_view kind) const {
  const auto it = providers_.find(kind);
  return it == providers_.end() ? nullptr : it->second.get();
}

ProviderRegistry build_provider_registry() {
  ProviderRegistry registry;
  for (const char* kind : {"mollie", "stripe", "pipedrive", "hubspot", "tink", "yapily", "woocommerce", "shopify",
                           "loket", "employes", "nmbrs"}) {
    registry.insert(std::make_shared<PendingProvider>(kind));
  }
  return registry;
}

}  // namespace morvinta::integrations
