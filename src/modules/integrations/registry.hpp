#pragma once
// The providers the integrations framework talks to, one per kind, behind one
// interface, and the table that holds them.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/integrations/error.hpp"
#include "storage-sqlite/master_key.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {

using Json = nlohmann::ordered_json;

enum class FieldKind { Text, Password, Url, Email, Select, Account };

struct SelectOption {
  std::string value;
  std::string label_key;
};

// One field of a provider's credential or configuration form.
struct ProviderField {
  std::string id;
  std::string label_key;
  std::optional<std::string> help_key;
  FieldKind kind = FieldKind::Text;
  std::vector<SelectOption> options;  // select fields only
  bool required = true;
  std::optional<std::string> placeholder;
};

// "id", "label_key", ["help_key"], "kind", ["options"], "required", ["placeholder"].
Json provider_field_to_json(const ProviderField& field);

struct ProviderRegistry;

// What the integrations code shares: pool, key and providers. Built before
// the server listens; read-only afterwards, shared without locks.
struct IntegrationsContext {
  storage::PoolPtr pool;
  storage::MasterKey master_key{};
  std::shared_ptr<const ProviderRegistry> registry;
};

// How long one sync may take in all; a provider checks it between requests.
inline constexpr std::chrono::minutes kSyncTimeLimit{10};

// What a provider's test and sync are given; the caller owns what it refers to.
struct SyncContext {
  const IntegrationsContext& integrations;
  const std::string& integration_id;
  const std::string& company_id;
  const Json& config;
  const Json& credentials;
  const std::optional<std::string>& cursor;
  bool sandbox = false;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kSyncTimeLimit;

  // Network "sync time limit exceeded" once the deadline has passed.
  void check_deadline() const;
};

// Follows one sync's paging: a token already seen means the outside service
// sends the sync around in a circle, which ends it (Provider).
class PagingGuard {
 public:
  void next(const std::string& token);

 private:
  std::vector<std::string> seen_;
};

struct SyncOutcome {
  std::uint64_t events_processed = 0;
  std::uint64_t events_skipped = 0;
  std::optional<std::string> new_cursor;
  std::optional<std::string> note;
};

// One outside service. Stateless; shared between threads. Test and sync throw
// IntegrationError.
class IntegrationProvider {
 public:
  virtual ~IntegrationProvider() = default;
  virtual std::string_view kind() const = 0;
  std::string label_key() const { return "integrations.provider." + std::string(kind()); }
  std::string description_key() const { return label_key() + ".description"; }
  virtual std::string_view api_version() const = 0;
  virtual std::string_view docs_url() const = 0;
  virtual std::vector<ProviderField> credential_fields() const = 0;
  virtual std::vector<ProviderField> config_fields() const = 0;
  virtual bool supports_sandbox() const = 0;
  // Config when the configuration names an address this provider will not
  // send its credentials to; create and update call it before storing.
  virtual void check_config(const Json& /*config*/) const {}
  virtual void test_connection(const SyncContext& context) const = 0;
  virtual SyncOutcome sync(const SyncContext& context) const = 0;
};

struct ProviderRegistry {
  // Registers a provider under its kind; a kind registered twice replaces the
  // earlier entry and is logged.
  void insert(std::shared_ptr<const IntegrationProvider> provider);
  const IntegrationProvider* find(std::string_view kind) const;
  // Throws UnknownProvider carrying the kind.
  const IntegrationProvider& get(std::string_view kind) const;
  // The kinds in ascending byte order.
  std::vector<std::string> sorted_kinds() const;
  std::size_t size() const { return providers_.size(); }

 private:
  std::map<std::string, std::shared_ptr<const IntegrationProvider>, std::less<>> providers_;
};

// The eleven providers, each stateless.
ProviderRegistry build_provider_registry();

}  // namespace morvinta::integrations
