#include "modules/integrations/store.hpp"

#include "core/crypto.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::integrations {

namespace {

std::optional<std::string> optional_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}

std::string credentials_aad(const std::string& integration_id) { return "integration:" + integration_id; }

template <class Bind>
std::optional<Integration> select_one(storage::Lease& conn, const std::string& where, Bind bind) {
  return storage_step([&]() -> std::optional<Integration> {
    storage::CachedQuery q(conn, std::string("SELECT ") + kIntegrationColumns + " FROM integrations WHERE " + where);
    bind(*q);
    if (!q->executeStep()) return std::nullopt;
    return map_integration_row(*q);
  });
}

}  // namespace

const char* const kIntegrationColumns =
    "id, company_id, provider, name, enabled, sandbox, config_json, sync_journal_id, sync_interval_minutes, "
    "last_sync_at, last_sync_status, last_sync_error, last_cursor, created_at, updated_at";

Json integration_to_json(const Integration& i) { return http::records::to_json(i); }

Integration map_integration_row(SQLite::Statement& row) {
  Integration i;
  const std::string config_text = row.getColumn("config_json").getString();
  try {
    i.config = Json::parse(config_text);
  } catch (const std::exception& e) {
    fail(ErrorKind::Config, std::string("config_json parse: ") + e.what());
  }
  storage_step([&] {
    i.id = row.getColumn("id").getString();
    i.company_id = row.getColumn("company_id").getString();
    i.provider = row.getColumn("provider").getString();
    i.name = row.getColumn("name").getString();
    i.enabled = row.getColumn("enabled").getInt64() != 0;
    i.sandbox = row.getColumn("sandbox").getInt64() != 0;
    i.sync_journal_id = optional_text(row.getColumn("sync_journal_id"));
    i.sync_interval_minutes = row.getColumn("sync_interval_minutes").getInt64();
    i.last_sync_at = optional_text(row.getColumn("last_sync_at"));
    i.last_sync_status = optional_text(row.getColumn("last_sync_status"));
    i.last_sync_error = optional_text(row.getColumn("last_sync_error"));
    i.last_cursor = optional_text(row.getColumn("last_cursor"));
    i.created_at = row.getColumn("created_at").getString();
    i.updated_at = row.getColumn("updated_at").getString();
  });
  return i;
}

std::vector<std::uint8_t> encrypt_credentials(const storage::MasterKey& key, const std::string& integration_id,
                                              std::string_view plaintext) {
  try {
    return core::seal_aes256gcm(key, plaintext, credentials_aad(integration_id));
  } catch (const std::exception& e) {
    fail(ErrorKind::Crypto, std::string("encrypt: ") + e.what());
  }
}

std::string decrypt_credentials(const storage::MasterKey& key, const std::string& integration_id,
                                const std::vector<std::uint8_t>& blob) {
  if (blob.size() < core::kSealNonceBytes + core::kSealTagBytes) fail(ErrorKind::Crypto, "ciphertext too short");
  auto plain = core::open_aes256gcm(key, blob, credentials_aad(integration_id));
  if (!plain) fail(ErrorKind::Crypto, "decrypt failed (wrong master-key or corrupt blob)");
  return std::move(*plain);
}

std::optional<Integration> get_integration_for_company(storage::Lease& conn, const std::string& id,
                                                       const std::string& company_id) {
  return select_one(conn, "id = ?1 AND company_id = ?2", [&](SQLite::Statement& q) {
    q.bind(1, id);
    q.bind(2, company_id);
  });
}

std::optional<Integration> get_integration_for_company(const IntegrationsContext& context, const std::string& id,
                                                       const std::string& company_id) {
  auto conn = storage_step([&] { return context.pool->acquire(); });
  return get_integration_for_company(conn, id, company_id);
}

std::optional<Integration> get_integration_by_id(const IntegrationsContext& context, const std::string& id) {
  auto conn = storage_step([&] { return context.pool->acquire(); });
  return select_one(conn, "id = ?1", [&](SQLite::Statement& q) { q.bind(1, id); });
}

Integration require_integration(const IntegrationsContext& context, const std::string& id,
                                const std::string& company_id) {
  auto found = get_integration_for_company(context, id, company_id);
  if (!found) fail(ErrorKind::NotFound, id);
  return std::move(*found);
}

Json load_integration_credentials(const IntegrationsContext& context, const std::string& id) {
  const auto blob = storage_step([&]() -> std::optional<std::vector<std::uint8_t>> {
    auto conn = context.pool->acquire();
    storage::CachedQuery q(conn, "SELECT credentials_encrypted FROM integrations WHERE id = ?1");
    q->bind(1, id);
    if (!q->executeStep()) return std::nullopt;
    const auto column = q->getColumn(0);
    const auto* bytes = static_cast<const std::uint8_t*>(column.getBlob());
    return std::vector<std::uint8_t>(bytes, bytes + column.getBytes());
  });
  if (!blob) fail(ErrorKind::NotFound, id);
  const std::string plain = decrypt_credentials(context.master_key, id, *blob);
  try {
    return Json::parse(plain);
  } catch (const std::exception& e) {
    fail(ErrorKind::Crypto, std::string("credentials JSON parse: ") + e.what());
  }
}

std::string now_text() { return core::format_rfc3339_utc(core::now()); }

}  // namespace morvinta::integrations
