/*
 * Fetches unseen mail over IMAP and stores it with its attachments, for one company on request or
 * for every enabled company in turn. A poll loads the company's settings, searches, asks for
 * sizes, downloads in batches, parses, filters and stores, and only then marks mail as Seen. The
 * Seen flag is thus the record of what has been dealt with: whatever fails or is turned away
 * before storing stays unseen and comes up again at the next poll. IMAP failures are raised to
 * MailboxError with the phase they happened in, and then to ApiError.
 */
#include "modules/mailbox/poll.hpp"

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cstdint>

#include "core/api_error.hpp"
#include "core/codec.hpp"
#include "core/crypto.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "modules/mailbox/mime_message.hpp"
#include "storage-sqlite/secret_settings.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::mailbox {

namespace {

using core::ApiError;

constexpr std::string_view kLog = "morvinta_mailbox";
constexpr std::string_view kLoopLog = "morvinta::jobs";
// Anything but one to five digits, with an optional leading "+", falls back to 993. Five digits
// give at most 99999, so v cannot overflow, and the last check turns a value such as 70000 into
// 993.
std::uint16_t port_of(const std::string& text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.size() > 5) return 993;
  std::uint32_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 993;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v > 65535 ? 993 : static_cast<std::uint16_t>(v);
}

struct FetchedMessage {
  std::uint32_t uid = 0;
  std::string sender, subject, received_at;
  std::vector<FetchedAttachment> attachments;
};

// True when stored, false when a row of that UID was there already.
bool store_message(storage::Pool& pool, std::string_view company, const std::string& folder, const FetchedMessage& m) {
  // Message and attachments share one transaction, so a message never shows up with only some of
  // its files.
  return storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    storage::WriteTransaction tx(conn);
    std::int64_t id = 0;
    {
      storage::CachedQuery q(conn,
                             "INSERT OR IGNORE INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, "
                             "received_at, attachment_count, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'pending')");
      q->bind(1, std::string(company));
      q->bind(2, static_cast<std::int64_t>(m.uid));
      q->bind(3, folder);
      q->bind(4, m.sender);
      q->bind(5, m.subject);
      q->bind(6, m.received_at);
      q->bind(7, static_cast<std::int64_t>(m.attachments.size()));
      // Zero rows means the insert was ignored as a duplicate: the attachments are skipped too,
      // since they were stored with the first copy.
      if (q->exec() == 0) return false;
      // Read before the attachment inserts, on the same connection, as each of them changes the
      // last row id.
      id = conn.db().getLastInsertRowid();
    }
    for (const auto& a : m.attachments) {
      storage::CachedQuery q(conn,
                             "INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) "
                             "VALUES (?1, ?2, ?3, ?4)");
      q->bind(1, id);
      q->bind(2, a.filename);
      q->bind(3, a.content_type);
      q->bind(4, static_cast<const void*>(a.bytes.data()), static_cast<int>(a.bytes.size()));
      q->exec();
    }
    tx.commit();
    return true;
  });
}

// A failure is only logged, because the mail is already stored. It stays unseen, the next poll
// fetches it again, and store_message then reports it as a duplicate.
void flag_seen(ImapSession& session, const std::vector<std::uint32_t>& uids) {
  if (uids.empty()) return;
  try {
    session.uid_store_seen(uids);
  } catch (const ImapFailure& f) {
    core::log::warn(kLog, "Failed to mark IMAP messages as Seen: " + f.detail);
  }
}

}  // namespace

// Company and setting name go into the sealing, and load_mailbox_imap_settings passes the same two
// to open the value. Changing the name on one side only would break that pairing.
std::string seal_mailbox_password(const storage::MasterKey& key, std::string_view company_id,
                                  std::string_view password) {
  return storage::seal_setting_value(key, company_id, "mailbox_imap_password", password);
}

// Gives none unless host, user name and password are all set for this company and the password
// opens. Port and folder have defaults and cannot make it fail.
std::optional<ImapSettings> load_mailbox_imap_settings(storage::Pool& pool, std::string_view company_id) {
  ImapSettings s;
  s.host = storage::get_own_setting(pool, company_id, "mailbox_imap_host").value_or("");
  s.username = storage::get_own_setting(pool, company_id, "mailbox_imap_username").value_or("");
  const std::string stored = storage::get_own_setting(pool, company_id, "mailbox_imap_password").value_or("");
  if (s.host.empty() || s.username.empty() || stored.empty()) return std::nullopt;
  // A password stored in plain text is refused, not used as it is, so it has to be saved again
  // through sealing.
  if (!storage::is_sealed_setting_value(stored)) {
    core::log::warn(kLog, "mailbox_imap_password of " + std::string(company_id) + " is not sealed; mailbox not used");
    return std::nullopt;
  }
  auto password = storage::open_sealed_setting_value(pool, company_id, "mailbox_imap_password", stored);
  if (!password) {
    core::log::warn(kLog, "mailbox_imap_password of " + std::string(company_id) + " cannot be opened");
    return std::nullopt;
  }
  s.password = std::move(*password);
  s.port = port_of(storage::get_own_setting(pool, company_id, "mailbox_imap_port").value_or("993"));
  s.folder = storage::get_own_setting(pool, company_id, "mailbox_imap_folder").value_or("INBOX");
  return s;
}

// Throws MailboxError for IMAP failures, while storage errors pass through as they are. Each
// stored or duplicate mail adds one to fetched and one to either saved or skipped, so 5 fetched
// may be 3 saved and 2 skipped.
PollCounts fetch_and_store_unseen(storage::Pool& pool, std::string_view company_id, const ImapSettings& settings,
                                  const MailboxFilterSet& filters, ImapTimeouts timeouts) {
  ImapSession session = ImapSession::connect(settings, timeouts);
  std::vector<std::uint32_t> unseen;
  try {
    unseen = session.uid_search_unseen();
  } catch (const ImapFailure& f) {
    throw MailboxError{MailboxErrorKind::Search, f.detail};
  }
  PollCounts counts;
  if (unseen.empty()) {
    session.logout();
    return counts;
  }
  // Sizes first, so that no mail is downloaded whole before it is known to fit.
  std::vector<std::uint32_t> wanted;
  try {
    for (const auto& item : session.uid_fetch(unseen, "(UID RFC822.SIZE)")) {
      if (!item.uid) continue;
      // Only a size above the limit excludes a mail. One of exactly the limit, or one whose size
      // the server did not give, is downloaded.
      if (item.size && *item.size > kMaxMailBytes) {
        core::log::warn(kLog, "Mail UID " + std::to_string(*item.uid) + " of " + std::to_string(*item.size) +
                                  " bytes is over 25 MiB and stays unseen");
        continue;
      }
      wanted.push_back(*item.uid);
    }
  } catch (const ImapFailure& f) {
    throw MailboxError{MailboxErrorKind::Fetch, f.detail};
  }

  // The end is clamped to the list. With a batch size of 10, 23 UIDs would go out as 0-9, 10-19
  // and 20-22.
  for (std::size_t start = 0; start < wanted.size(); start += kFetchBatch) {
    const std::vector<std::uint32_t> batch(wanted.begin() + static_cast<std::ptrdiff_t>(start),
                                           wanted.begin() + static_cast<std::ptrdiff_t>(std::min(wanted.size(), start + kFetchBatch)));
    std::vector<FetchItem> items;
    try {
      // PEEK keeps the server from setting the Seen flag on reading. A plain BODY[] would mark
      // mail that later fails to parse or store.
      items = session.uid_fetch(batch, "(UID BODY.PEEK[])");
    } catch (const ImapFailure& f) {
      throw MailboxError{MailboxErrorKind::Fetch, f.detail};
    }
    // UIDs of this batch that are in the database and may be marked as Seen.
    std::vector<std::uint32_t> kept;
    try {
      for (const auto& item : items) {
        if (!item.uid || !item.body) continue;
        auto mail = parse_mail(*item.body);
        if (!mail) continue;
        FetchedMessage m;
        m.uid = *item.uid;
        m.sender = std::move(mail->sender);
        m.subject = std::move(mail->subject);
        // A mail without a usable date gets the time of the poll, in UTC.
        m.received_at = mail->date.value_or(core::format_rfc3339_utc(core::now()));
        for (auto& a : mail->attachments) {
          // Runs before the filters, so the attachment count they judge, and the one stored,
          // covers only files that are kept. The bytes are examined before the move empties them.
          if (is_supported_attachment(a.content_type, a.filename) ||
              is_einvoice_attachment(a.content_type, a.filename, a.bytes)) {
            m.attachments.push_back(std::move(a));
          }
        }
        // A mail turned away here is neither counted nor marked.
        if (!message_passes_filters(filters, m.sender, m.subject, m.attachments.size())) continue;
        ++counts.fetched;
        if (store_message(pool, company_id, settings.folder, m)) {
          ++counts.saved;
        } else {
          ++counts.skipped;
        }
        kept.push_back(m.uid);
      }
    } catch (...) {
      // Mails stored before the failure are marked first, then the same exception goes on. Without
      // this they would be downloaded again at the next poll.
      flag_seen(session, kept);
      throw;
    }
    flag_seen(session, kept);
  }
  session.logout();
  return counts;
}

// A mailbox that is not set up is a normal "skipped" result, not an error, and it carries no
// counts.
nlohmann::ordered_json poll_mailbox_now(storage::Pool& pool, std::string_view company_id) {
  nlohmann::ordered_json out;
  const auto settings = load_mailbox_imap_settings(pool, company_id);
  if (!settings) {
    out["status"] = "skipped";
    out["reason"] = "mailbox_not_configured";
    return out;
  }
  MailboxFilterSet filters;
  filters.whitelist_only = storage::get_setting(pool, company_id, "mailbox_filter_mode", "permissive") == "whitelist";
  try {
    filters.rules = load_mailbox_filter(pool, company_id);
  } catch (const ApiError& e) {
    core::log::warn("morvinta_api::routes::mailbox", "load_mailbox_filter: " + e.text());
  }
  PollCounts counts;
  try {
    counts = fetch_and_store_unseen(pool, company_id, *settings, filters);
  } catch (const MailboxError& e) {
    // MailboxError does not derive from std::exception, so without this conversion it would pass
    // both handlers in poll_all_mailboxes and end the round for the remaining companies.
    throw ApiError::storage("imap: " + e.display());
  }
  out["status"] = "ok";
  out["fetched"] = counts.fetched;
  out["saved"] = counts.saved;
  out["skipped"] = counts.skipped;
  return out;
}

namespace {

// A signed whole number (a leading "+" or "-", then digits only), else none.
std::optional<std::int64_t> whole_minutes(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Rejects empty text and a lone sign. Eighteen digits stay below 10^18, which fits in 64 signed
  // bits, so neither the loop nor the negation can overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Gives 0 for an absent key, so a "skipped" poll is logged with zero counts.
std::int64_t json_count(const nlohmann::ordered_json& result, const char* key) {
  const auto it = result.find(key);
  return it != result.end() && it->is_number_unsigned() ? it->get<std::int64_t>() : 0;
}

}  // namespace

// Returns the shortest interval among the enabled companies, in minutes and at most 15: settings
// of 30 and 5 give 5, while 30 alone gives 15.
std::int64_t poll_all_mailboxes(storage::Pool& pool) {
  constexpr std::int64_t kLongest = 15;
  std::vector<std::string> companies;
  try {
    // The connection lives only inside this try block, so it is released before the polls, which
    // acquire their own.
    auto conn = pool.acquire();
    storage::CachedQuery q(conn, "SELECT id FROM companies");
    while (q->executeStep()) companies.push_back(q->getColumn(0).getString());
  } catch (const std::exception& e) {
    core::log::warnf(kLoopLog, "mailbox_loop: failed to list companies: {}", e.what());
    return kLongest;
  }
  std::int64_t interval = kLongest;
  for (const auto& company : companies) {
    // The company's own switch: the value of "default" must not turn on
    // polling for every company.
    if (storage::get_own_setting(pool, company, "mailbox_enabled") != std::optional<std::string>("true")) continue;
    const auto minutes =
        whole_minutes(storage::get_setting(pool, company, "mailbox_poll_interval_minutes", "15")).value_or(kLongest);
    // Counted before the poll, so a company whose mailbox fails still has its interval respected.
    interval = std::min(interval, minutes);
    // Caught per company, so that one failing mailbox does not keep the others from being polled.
    try {
      const auto result = poll_mailbox_now(pool, company);
      core::log::infof(kLoopLog, "mailbox_loop: company={} fetched={} saved={}", company,
                       json_count(result, "fetched"), json_count(result, "saved"));
    } catch (const ApiError& e) {
      core::log::warnf(kLoopLog, "mailbox_loop: company={} poll failed: {}", company, e.debug());
    } catch (const std::exception& e) {
      core::log::warnf(kLoopLog, "mailbox_loop: company={} poll failed: {}", company, e.what());
    }
  }
  return interval;
}

}  // namespace morvinta::mailbox
