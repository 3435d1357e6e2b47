/*
 * Secrets are stored as a prefix plus Base64 of an AES-GCM blob, and this code makes and reads
 * that form. Sealing and opening must build the same associated data, or the blob does not open.
 * Reading picks one row, passes a value without the prefix through unchanged and opens the others
 * with the master key loaded through the pool. Failures on the reading side end in a warning or an
 * empty result, while sealing lets its exceptions out.
 */
#include "storage-sqlite/secret_settings.hpp"

#include <array>
#include <optional>

#include "core/codec.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"

namespace morvinta::storage {

namespace {

constexpr std::string_view kSealedPrefix = "sealed:v1:";

// Company "c1" and key "smtp_password" give "c1\nsmtp_password". The tag covers this text, so
// changing its layout makes the values already sealed unreadable.
std::string associated_data(std::string_view company_id, std::string_view key) {
  std::string out(company_id);
  out += '\n';
  out += key;
  return out;
}

struct Row {
  std::string company_id;
  std::string value;
};

std::optional<Row> stored_row(Pool& pool, std::string_view company_id, std::string_view key) {
  auto conn = pool.acquire();
  // The ORDER BY term is 0 for the company's own row and 1 for the default one, so the own row
  // wins even when its value is empty.
  auto stmt = conn.cached(
      "SELECT company_id, value FROM settings WHERE key = ?2 AND company_id IN (?1, 'default') "
      "ORDER BY company_id = 'default' LIMIT 1");
  stmt->bind(1, std::string(company_id));
  stmt->bind(2, std::string(key));
  std::optional<Row> row;
  if (stmt->executeStep()) row = Row{stmt->getColumn(0).getString(), stmt->getColumn(1).getString()};
  stmt->reset();
  return row;
}

}  // namespace

bool is_secret_setting_key(std::string_view key) {
  return is_sealed_setting_key(key) || key == "integrations_master_key";
}

bool is_sealed_setting_key(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kSealed = {"smtp_password", "mailbox_imap_password",
                                                              "backup_encryption_password", "kvk_api_key"};
  for (const auto k : kSealed) {
    if (k == key) return true;
  }
  return false;
}

std::string seal_setting_value(const MasterKey& key, std::string_view company_id, std::string_view setting_key,
                               std::string_view value) {
  if (value.empty()) return {};
  const auto blob = core::seal_aes256gcm(key, value, associated_data(company_id, setting_key));
  return std::string(kSealedPrefix) + core::base64_encode(blob);
}

bool is_sealed_setting_value(std::string_view stored) { return stored.starts_with(kSealedPrefix); }

std::optional<std::string> open_sealed_setting_value(Pool& pool, std::string_view company_id,
                                                     std::string_view setting_key, std::string_view stored) {
  if (!is_sealed_setting_value(stored)) return std::nullopt;
  try {
    // A missing master key yields none without a warning; an exception while loading it is logged
    // below.
    const auto master = load_integrations_master_key(pool);
    if (!master) return std::nullopt;
    const auto blob = core::base64_decode(stored.substr(kSealedPrefix.size()));
    if (auto plain = core::open_aes256gcm(*master, blob, associated_data(company_id, setting_key))) return plain;
    core::log::warnf("morvinta::settings", "the stored value of {} does not open under this installation's key",
                     setting_key);
  } catch (const std::exception& e) {
    core::log::warnf("morvinta::settings", "reading {} failed: {}", setting_key, e.what());
  }
  return std::nullopt;
}

std::string get_secret_setting(Pool& pool, std::string_view company_id, std::string_view key) {
  try {
    const auto row = stored_row(pool, company_id, key);
    if (!row) return {};
    if (!is_sealed_setting_value(row->value)) return row->value;
    // The row's own company is used, not the one asked for: a value inherited from "default" was
    // sealed under "default".
    return open_sealed_setting_value(pool, row->company_id, key, row->value).value_or("");
  } catch (const std::exception& e) {
    core::log::warnf("morvinta::settings", "reading {} failed: {}", key, e.what());
  }
  return {};
}

}  // namespace morvinta::storage
