#include "modules/integrations/registry.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "modules/integrations/catalog.hpp"
#include "modules/integrations/providers/payment_providers.hpp"
#include "modules/integrations/providers/payroll.hpp"
#include "modules/integrations/providers/psd2_import.hpp"

namespace morvinta::integrations {

namespace {

const char* field_kind_text(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "text";
    case FieldKind::Password: return "password";
    case FieldKind::Url: return "url";
    case FieldKind::Email: return "email";
    case FieldKind::Select: return "select";
    case FieldKind::Account: return "account";
  }
  return "text";
}

struct Descriptor {
  std::string_view kind;
  std::string_view api_version;
  bool supports_sandbox;
};

// A provider known by its descriptors; its outside work arrives with its own
// implementation, until then a test or sync is refused.
class DescribedProvider final : public IntegrationProvider {
 public:
  explicit DescribedProvider(Descriptor d) : d_(d) {
    if (auto entry = find_catalog_entry(d.kind)) {
      credentials_ = entry->credential_fields;
      config_ = entry->config_fields;
      if (entry->docs_url) docs_ = *entry->docs_url;
    }
  }
  std::string_view kind() const override { return d_.kind; }
  std::string_view api_version() const override { return d_.api_version; }
  std::string_view docs_url() const override { return docs_; }
  std::vector<ProviderField> credential_fields() const override { return credentials_; }
  std::vector<ProviderField> config_fields() const override { return config_; }
  bool supports_sandbox() const override { return d_.supports_sandbox; }
  void test_connection(const SyncContext&) const override { unavailable(); }
  SyncOutcome sync(const SyncContext&) const override { unavailable(); }

 private:
  [[noreturn]] void unavailable() const {
    fail(ErrorKind::Config, "provider " + std::string(d_.kind) + " has no connection in this build");
  }

  Descriptor d_;
  std::string_view docs_;
  std::vector<ProviderField> credentials_;
  std::vector<ProviderField> config_;
};

}  // namespace

Json provider_field_to_json(const ProviderField& field) {
  Json out = Json::object();
  out["id"] = field.id;
  out["label_key"] = field.label_key;
  if (field.help_key) out["help_key"] = *field.help_key;
  out["kind"] = field_kind_text(field.kind);
  if (field.kind == FieldKind::Select) {
    Json options = Json::array();
    for (const auto& o : field.options) options.push_back(Json{{"value", o.value}, {"label_key", o.label_key}});
    out["options"] = std::move(options);
  }
  out["required"] = field.required;
  if (field.placeholder) out["placeholder"] = *field.placeholder;
  return out;
}

void SyncContext::check_deadline() const {
  if (std::chrono::steady_clock::now() >= deadline) fail(ErrorKind::Network, "sync time limit exceeded");
}

void PagingGuard::next(const std::string& token) {
  if (std::find(seen_.begin(), seen_.end(), token) != seen_.end()) {
    fail(ErrorKind::Provider, "paging token repeated");
  }
  seen_.push_back(token);
}

void ProviderRegistry::insert(std::shared_ptr<const IntegrationProvider> provider) {
  std::string kind(provider->kind());
  if (providers_.count(kind) != 0) {
    core::log::warnf(kLogTarget, "provider '{}' werd twee keer geregistreerd in de Registry", kind);
  }
  providers_[kind] = std::move(provider);
}

const IntegrationProvider* ProviderRegistry::find(std::string_view kind) const {
  const auto it = providers_.find(kind);
  return it == providers_.end() ? nullptr : it->second.get();
}

const IntegrationProvider& ProviderRegistry::get(std::string_view kind) const {
  const auto* provider = find(kind);
  if (provider == nullptr) fail(ErrorKind::UnknownProvider, std::string(kind));
  return *provider;
}

std::vector<std::string> ProviderRegistry::sorted_kinds() const {
  std::vector<std::string> out;
  for (const auto& [kind, provider] : providers_) out.push_back(kind);
  std::sort(out.begin(), out.end());
  return out;
}

ProviderRegistry build_provider_registry() {
  ProviderRegistry registry;
  const Descriptor descriptors[] = {{"mollie", "v2", true},        {"stripe", "v1", true},
                                    {"pipedrive", "v1", false},    {"hubspot", "v3", false},
                                    {"tink", "v1+data/v2", true},  {"yapily", "v2", true},
                                    {"woocommerce", "v3", false},  {"shopify", "2024-07", false},
                                    {"loket", "v2-modelled", false}, {"employes", "v4", false},
                                    {"nmbrs", "v3", false}};
  // Providers with a connection of their own; the others answer from their
  // descriptors alone.
  const std::shared_ptr<const IntegrationProvider> connected[] = {
      make_mollie_provider(),
      make_stripe_provider(),
      make_tink_provider(),
      make_yapily_provider(),
      make_nmbrs_provider(),
      make_loket_provider(),
      make_employes_provider(),
  };
  for (const auto& provider : connected) registry.insert(provider);
  for (const auto& d : descriptors) {
    if (registry.find(d.kind) == nullptr) registry.insert(std::make_shared<DescribedProvider>(d));
  }
  return registry;
}

}  // namespace morvinta::integrations
