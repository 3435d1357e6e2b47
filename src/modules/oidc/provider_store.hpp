#pragma once
// The provider rows and their sealed client secrets. A secret is stored
// sealed with AES-256-GCM under the integrations master key, the provider id
// as associated data; a clear value written before sealing began is read
// as it stands and sealed at the provider's next save.
#include <optional>
#include <string>
#include <vector>

#include "modules/oidc/records.hpp"
#include "storage-sqlite/master_key.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::oidc {

// A provider with its secret in clear: as the sign-on reads it (secret
// opened) and as a save writes it (sealed on the way in).
struct ProviderRecord {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  std::string client_secret;
  std::string scopes;
  bool auto_create_users = false;
  std::string default_role;
};

std::string seal_client_secret(const storage::MasterKey& key, const std::string& provider_id,
                               const std::string& secret);
// The clear secret of a stored value; "" when a sealed value does not open
// (another installation's key, a changed byte).
std::string open_client_secret(const storage::MasterKey& key, const std::string& provider_id,
                               const std::string& stored);

std::vector<OauthProviderRow> list_providers(storage::Pool& pool);
// The enabled provider of that id.
std::optional<ProviderRecord> find_enabled_provider(storage::Pool& pool, const storage::MasterKey& key,
                                                    const std::string& id);
// The stored secret of a provider, enabled or not; none without a row.
std::optional<std::string> stored_client_secret(storage::Pool& pool, const storage::MasterKey& key,
                                                const std::string& id);
// Inserts or replaces the row; when an existing row had another issuer, its
// account links go in the same transaction (the subjects of one issuer mean
// nothing at another).
void save_provider(storage::Pool& pool, const storage::MasterKey& key, const ProviderRecord& update);
// Deletes the row and its account links in one transaction; false when
// there was no row.
bool delete_provider(storage::Pool& pool, const std::string& id);

}  // namespace morvinta::oidc
