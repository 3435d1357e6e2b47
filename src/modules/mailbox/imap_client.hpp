#pragma once
// A small IMAP client over implicit TLS (Boost.Asio with asio::ssl): LOGIN,
// SELECT, UID SEARCH, UID FETCH with literals, UID STORE and LOGOUT, with
// the server's NO/BAD texts. Connecting is bounded by 30 s per address and
// every read and write by 120 s. One session belongs to one thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::mailbox {

enum class MailboxErrorKind { Connection, Login, FolderSelect, Search, Fetch };

struct MailboxError {
  MailboxErrorKind kind;
  std::string detail;
  // The kind's prefix followed by the detail, e.g. "IMAP login failed: no
  // response: ...".
  std::string display() const;
};

// An IMAP client failure inside a session (tagged NO/BAD, connection lost,
// io, validate, parse): its detail text.
struct ImapFailure {
  std::string detail;
};

struct ImapSettings {
  std::string host;
  std::string username;
  std::string password;
  std::uint16_t port = 993;
  std::string folder = "INBOX";
};

struct ImapTimeouts {
  std::chrono::seconds connect{30};
  std::chrono::seconds io{120};
};

// One message of a UID FETCH: the items of its answer.
struct FetchItem {
  std::optional<std::uint32_t> uid;
  std::optional<std::uint64_t> size;  // RFC822.SIZE
  std::optional<std::string> body;    // BODY[]
};

class ImapSession {
 public:
  ~ImapSession();
  ImapSession(ImapSession&&) noexcept;
  ImapSession& operator=(ImapSession&&) = delete;

  // Opens TLS, logs in and selects the folder. Throws MailboxError.
  static ImapSession connect(const ImapSettings& settings, ImapTimeouts timeouts = {});

  // The rest throw ImapFailure.
  std::vector<std::uint32_t> uid_search_unseen();
  // "UID FETCH <set> <items>"; every untagged FETCH answer, in order.
  std::vector<FetchItem> uid_fetch(const std::vector<std::uint32_t>& uids, std::string_view items);
  void uid_store_seen(const std::vector<std::uint32_t>& uids);
  void logout() noexcept;

 private:
  struct Impl;
  explicit ImapSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "a,b,c" of the UIDs in decimal.
std::string uid_set(const std::vector<std::uint32_t>& uids);
// The IMAP quoted string of a value; throws ImapFailure ("validate: ...")
// for a carriage return or line feed.
std::string imap_quoted(std::string_view value);

}  // namespace morvinta::mailbox
