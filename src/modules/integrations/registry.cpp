/*
 * Turns provider form fields into JSON, gives a sync its two stops (a deadline and a check for
 * repeated paging tokens) and implements the table of providers by kind. build_provider_registry
 * fills that table through insert. Lookups then go through find, which answers an unknown kind
 * with null, or through get, which turns that null into an error.
 */
#include "modules/integrations/registry.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "modules/integrations/catalog.hpp"
#include "modules/integrations/providers/crm.hpp"
#include "modules/integrations/providers/payment_providers.hpp"
#include "modules/integrations/providers/payroll.hpp"
#include "modules/integrations/providers/psd2_import.hpp"
#include "modules/integrations/providers/webshop.hpp"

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


}  // namespace

// Json keeps insertion order, so the order of these assignments is the key order of the output.
// Optional members that are unset leave their key out instead of writing null.
Json provider_field_to_json(const ProviderField& field) {
  Json out = Json::object();
  out["id"] = field.id;
  out["label_key"] = field.label_key;
  if (field.help_key) out["help_key"] = *field.help_key;
  out["kind"] = field_kind_text(field.kind);
  // A select field without choices still gets "options" as an empty array; other kinds never carry
  // the key, even if their options are filled.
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
  // Works only where a provider calls it: a request already under way is not interrupted. The
  // steady clock keeps changes of the system time from moving the limit.
  if (std::chrono::steady_clock::now() >= deadline) fail(ErrorKind::Network, "sync time limit exceeded");
}

void PagingGuard::next(const std::string& token) {
  // Tokens are compared with all earlier ones, not just the last, so a longer circle is caught
  // too: A, B, A fails on the third call. Nothing clears the list, so each sync needs a guard of
  // its own.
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
  // The map's std::less<> compares string_view with string directly, so no temporary string is
  // built. The returned pointer is borrowed from the table and does not extend the provider's
  // life.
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
  const std::shared_ptr<const IntegrationProvider> providers[] = {
      make_mollie_provider(),    make_stripe_provider(),   make_shopify_provider(), make_woocommerce_provider(),
      make_nmbrs_provider(),     make_loket_provider(),    make_employes_provider(), make_pipedrive_provider(),
      make_hubspot_provider(),   make_tink_provider(),     make_yapily_provider(),
  };
  for (const auto& provider : providers) registry.insert(provider);
  return registry;
}

}  // namespace morvinta::integrations
