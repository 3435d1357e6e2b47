/*
 * Reads and writes the provider rows in SQLite and converts their client secrets between clear and
 * sealed text on the way. Reads lease a connection and run one SELECT; the listing leaves the
 * secret out, while the two lookups by id pass it through open_client_secret. Saving and deleting
 * also touch the account links, so each does its work in one WriteTransaction that must reach
 * commit.
 */
#include "modules/oidc/provider_store.hpp"

#include <SQLiteCpp/Transaction.h>

#include "core/codec.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::oidc {

namespace {

// Tells a sealed value from a clear one. If this text changed, values already stored would be
// taken for clear secrets and handed out in their sealed form.
constexpr std::string_view kSealedPrefix = "sealed:v1:";

}  // namespace

// The provider id is bound into the seal: a value sealed for "a" does not open for "b", so a
// secret cannot be moved to another id without opening and sealing it again.
std::string seal_client_secret(const storage::MasterKey& key, const std::string& provider_id,
                               const std::string& secret) {
  return std::string(kSealedPrefix) + core::base64_encode(core::seal_aes256gcm(key, secret, provider_id));
}

std::string open_client_secret(const storage::MasterKey& key, const std::string& provider_id,
                               const std::string& stored) {
  if (!stored.starts_with(kSealedPrefix)) return stored;
  try {
    // Text that is not base64 may throw and a failed open gives no value; both end at the warning
    // below, so a damaged secret does not stop the caller here.
    const auto blob = core::base64_decode(std::string_view(stored).substr(kSealedPrefix.size()));
    if (auto plain = core::open_aes256gcm(key, blob, provider_id)) return *plain;
  } catch (const std::exception&) {
  }
  core::log::warnf("morvinta::oidc", "the client secret of provider {} does not open under this installation's key",
                   provider_id);
  return {};
}

std::vector<OauthProviderRow> list_providers(storage::Pool& pool) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    SQLite::Statement q(lease.db(),
                        "SELECT id, name, enabled, issuer_url, client_id, scopes, auto_create_users, default_role "
                        "FROM oauth_providers ORDER BY name");
    return http::records::map_rows<OauthProviderRow>(q);
  });
}

std::optional<ProviderRecord> find_enabled_provider(storage::Pool& pool, const storage::MasterKey& key,
                                                    const std::string& id) {
  return storage::with_storage_errors([&]() -> std::optional<ProviderRecord> {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, name, enabled, issuer_url, client_id, client_secret, scopes, auto_create_users, "
                           "default_role "
                           "FROM oauth_providers WHERE id = ?1 AND enabled = 1");
    q->bind(1, id);
    // An unknown id and a disabled provider look the same to the caller.
    if (!q->executeStep()) return std::nullopt;
    ProviderRecord p;
    // Columns are read by position, so these numbers must follow the SELECT list; client_secret is
    // 5 and moves scopes to 6.
    p.id = q->getColumn(0).getString();
    p.name = q->getColumn(1).getString();
    p.enabled = q->getColumn(2).getInt64() != 0;
    p.issuer_url = q->getColumn(3).getString();
    p.client_id = q->getColumn(4).getString();
    p.client_secret = open_client_secret(key, p.id, q->getColumn(5).getString());
    p.scopes = q->getColumn(6).getString();
    p.auto_create_users = q->getColumn(7).getInt64() != 0;
    p.default_role = q->getColumn(8).getString();
    return p;
  });
}

std::optional<std::string> stored_client_secret(storage::Pool& pool, const storage::MasterKey& key,
                                                const std::string& id) {
  return storage::with_storage_errors([&]() -> std::optional<std::string> {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "SELECT client_secret FROM oauth_providers WHERE id = ?1");
    q->bind(1, id);
    if (!q->executeStep()) return std::nullopt;
    // No value means no row; a row whose sealed secret does not open still gives a value, the
    // empty text.
    return open_client_secret(key, id, q->getColumn(0).getString());
  });
}

void save_provider(storage::Pool& pool, const storage::MasterKey& key, const ProviderRecord& update) {
  // Sealed before the lease, so neither a connection nor the write lock is held during the
  // encryption.
  const std::string sealed = seal_client_secret(key, update.id, update.client_secret);
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    SQLite::Statement old(lease.db(), "SELECT issuer_url FROM oauth_providers WHERE id = ?1");
    old.bind(1, update.id);
    if (old.executeStep() && old.getColumn(0).getString() != update.issuer_url) {
      SQLite::Statement unlink(lease.db(), "DELETE FROM oauth_user_links WHERE provider_id = ?1");
      unlink.bind(1, update.id);
      unlink.exec();
    }
    // Ends the read, which may still stand on the row that the next statement replaces.
    old.reset();
    // REPLACE removes the old row and inserts a new one, so a column left out of this list would
    // fall back to its default instead of keeping its value.
    SQLite::Statement q(lease.db(),
                        "INSERT OR REPLACE INTO oauth_providers (id, name, enabled, issuer_url, client_id, "
                        "client_secret, scopes, auto_create_users, default_role) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    q.bind(1, update.id);
    q.bind(2, update.name);
    q.bind(3, update.enabled ? 1 : 0);
    q.bind(4, update.issuer_url);
    q.bind(5, update.client_id);
    q.bind(6, sealed);
    q.bind(7, update.scopes);
    q.bind(8, update.auto_create_users ? 1 : 0);
    q.bind(9, update.default_role);
    q.exec();
    tx.commit();
  });
}

bool delete_provider(storage::Pool& pool, const std::string& id) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    SQLite::Statement q(lease.db(), "DELETE FROM oauth_providers WHERE id = ?1");
    q.bind(1, id);
    // exec gives the number of rows deleted. With 0 nothing has changed, so leaving without a
    // commit loses nothing.
    if (q.exec() == 0) return false;
    SQLite::Statement unlink(lease.db(), "DELETE FROM oauth_user_links WHERE provider_id = ?1");
    unlink.bind(1, id);
    unlink.exec();
    tx.commit();
    return true;
  });
}

}  // namespace morvinta::oidc
