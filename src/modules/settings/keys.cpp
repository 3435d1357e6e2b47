/*
 * Sorts settings keys into those that need the administrator's right and those closed to callers,
 * by testing them against fixed lists of beginnings and a few whole keys.
 */
#include "modules/settings/keys.hpp"

#include <array>

namespace morvinta::settings {

namespace {

template <std::size_t N>
bool begins_with_any(std::string_view key, const std::array<std::string_view, N>& prefixes) {
  for (const auto prefix : prefixes) {
    if (key.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

bool is_admin_setting_key(std::string_view key) {
  // The array size must equal the number of entries: a slot left over would be an empty view, and
  // every key begins with that. An entry also covers longer keys, so "browser_path_x" matches,
  // while the two keys compared with == match only as a whole.
  static constexpr std::array<std::string_view, 16> kPrefixes = {
      "smtp_",           "mailbox_imap_",        "backup_",          "auto_lock_",       "document_storage_path",
      "browser_path",    "kestrum_service_url",  "kvk_api_key",      "kvk_api_url",      "ocr_binary_path",
      "company_size",    "ui_complexity",        "update_check_",    "notification_email",
      "session_duration_hours", "fx_rate_service_url"};
  return begins_with_any(key, kPrefixes) || key == "single_user_mode" || key == "company_mode";
}

bool is_reserved_setting_key(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"monitor.", "integrity_", "ob_deadline_notified_",
                                                                "integrations_master_key"};
  return begins_with_any(key, kPrefixes) || key == "weekly_summary_last_sent_at";
}

}  // namespace morvinta::settings
