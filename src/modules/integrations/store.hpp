#pragma once
// The stored integrations and their sealed credentials. Credentials are
// sealed with the integration's id as associated data, so a blob copied to
// another row does not open there; they never leave through the record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/records/records.hpp"
#include "modules/integrations/registry.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {

struct Integration {
  std::string id;
  std::string company_id;
  std::string provider;
  std::string name;
  bool enabled = true;
  bool sandbox = false;
  Json config;
  std::optional<std::string> sync_journal_id;
  std::int64_t sync_interval_minutes = 15;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> last_sync_status;
  std::optional<std::string> last_sync_error;
  std::optional<std::string> last_cursor;
  std::string created_at;
  std::string updated_at;
  static constexpr std::string_view record_name = "Integration";
  static constexpr auto record_fields() {
    namespace rec = morvinta::http::records;
    using I = Integration;
    return std::make_tuple(rec::field("id", &I::id), rec::field("company_id", &I::company_id),
                           rec::field("provider", &I::provider), rec::field("name", &I::name),
                           rec::field("enabled", &I::enabled), rec::field("sandbox", &I::sandbox),
                           rec::field("config", &I::config), rec::field("sync_journal_id", &I::sync_journal_id),
                           rec::field("sync_interval_minutes", &I::sync_interval_minutes),
                           rec::field("last_sync_at", &I::last_sync_at),
                           rec::field("last_sync_status", &I::last_sync_status),
                           rec::field("last_sync_error", &I::last_sync_error),
                           rec::field("last_cursor", &I::last_cursor), rec::field("created_at", &I::created_at),
                           rec::field("updated_at", &I::updated_at));
  }
};

// The fifteen keys, in declaration order; no credentials.
Json integration_to_json(const Integration& integration);

// The columns of the record, in its order, for "SELECT <columns> FROM integrations".
extern const char* const kIntegrationColumns;
// Throws Config "config_json parse: ..." or Storage.
Integration map_integration_row(SQLite::Statement& row);

// Nonce, ciphertext and tag; Crypto "encrypt: ..." when the cipher fails.
std::vector<std::uint8_t> encrypt_credentials(const storage::MasterKey& key, const std::string& integration_id,
                                              std::string_view plaintext);
// Crypto "ciphertext too short" / "decrypt failed (wrong master-key or corrupt blob)".
std::string decrypt_credentials(const storage::MasterKey& key, const std::string& integration_id,
                                const std::vector<std::uint8_t>& blob);

std::optional<Integration> get_integration_for_company(storage::Lease& conn, const std::string& id,
                                                       const std::string& company_id);
std::optional<Integration> get_integration_for_company(const IntegrationsContext& context, const std::string& id,
                                                       const std::string& company_id);
std::optional<Integration> get_integration_by_id(const IntegrationsContext& context, const std::string& id);
// The same, or NotFound carrying the id.
Integration require_integration(const IntegrationsContext& context, const std::string& id,
                                const std::string& company_id);

// Decrypted and parsed. Selects by id alone: the caller checked the company.
// NotFound, Storage, Crypto.
Json load_integration_credentials(const IntegrationsContext& context, const std::string& id);

// Time of the integrations' own stamps: RFC 3339 UTC with "+00:00".
std::string now_text();

}  // namespace morvinta::integrations
