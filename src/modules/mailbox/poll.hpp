#pragma once
// One poll of a company's IMAP mailbox: settings, fetch of the unseen mail
// the filters accept, and its storage as pending messages. No HTTP types.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "modules/mailbox/filters.hpp"
#include "modules/mailbox/imap_client.hpp"
#include "storage-sqlite/master_key.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::mailbox {

// Mails larger than this stay unseen on the server (and are logged).
inline constexpr std::uint64_t kMaxMailBytes = 25ull * 1024 * 1024;
// Bodies are fetched and stored this many at a time.
inline constexpr std::size_t kFetchBatch = 50;

// The stored form of the IMAP password: sealed with AES-256-GCM under the
// installation's master key, bound to the company. The settings writer
// stores this text, never the password itself.
std::string seal_mailbox_password(const storage::MasterKey& key, std::string_view company_id,
                                  std::string_view password);

// The company's own IMAP account; none when host, user name or password is
// not set for the company itself (another company's account is never
// borrowed) or the password is not sealed under the master key. Never throws.
std::optional<ImapSettings> load_mailbox_imap_settings(storage::Pool& pool, std::string_view company_id);

struct PollCounts {
  std::size_t fetched = 0;
  std::size_t saved = 0;
  std::size_t skipped = 0;
};

// Fetches and stores one company's unseen mail. Each message is stored with
// its attachments in one transaction before it is flagged \Seen, so a mail
// is never marked read without being kept. Throws MailboxError, or Storage
// for a failed insert (the messages stored before it stay, and are flagged).
PollCounts fetch_and_store_unseen(storage::Pool& pool, std::string_view company_id, const ImapSettings& settings,
                                  const MailboxFilterSet& filters, ImapTimeouts timeouts = {});

// {"status":"ok","fetched","saved","skipped"}, or {"status":"skipped",
// "reason":"mailbox_not_configured"}. Throws ApiError Storage ("imap: ...").
nlohmann::ordered_json poll_mailbox_now(storage::Pool& pool, std::string_view company_id);

// The background pass: polls every company whose own `mailbox_enabled` is
// "true" and returns the minutes to wait before the next pass: the smallest
// `mailbox_poll_interval_minutes` of those companies, never above 15 (also
// with none), possibly 0 or below (the loop waits at least one minute).
// Failures are logged per company; never throws.
std::int64_t poll_all_mailboxes(storage::Pool& pool);

}  // namespace morvinta::mailbox
