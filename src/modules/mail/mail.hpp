#pragma once
// Outgoing mail: one plain-text message through the SMTP server that the
// settings of company "default" name (smtp_host, smtp_port, smtp_username,
// smtp_password, smtp_from, smtp_tls), read afresh on every call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::http {

inline constexpr std::string_view kMailNotConfigured = "Email not configured (smtp_host is empty)";

// A file sent with a mail.
struct MailAttachment {
  std::string filename;
  std::string content_type;  // e.g. "application/zip"
  std::string bytes;
};

// Sends one mail and waits for the exchange to end. None on success, else
// the failure text: kMailNotConfigured (nothing is contacted), "Invalid from
// address: ...", "Invalid to address: ...", "Failed to build email: ..." or
// "Failed to send email: ...". Credentials go out only with a user name;
// with one set, a server that offers no AUTH gets no mail at all (the
// exchange ends before MAIL FROM). One attempt, no queue: a failure is the
// caller's to record. Writes nothing to the log: the caller decides.
// With attachments the message is multipart/mixed: the text first, then
// each file base64-encoded.
std::optional<std::string> send_email(storage::Pool& pool, std::string_view to, std::string_view subject,
                                      std::string_view body, const std::vector<MailAttachment>& attachments = {});

// The refusal of a route whose mail could not be sent (SMTP not configured,
// an address that does not parse, a refusing or unreachable mail server):
// Validation "error.email_send_failed|reason=" + the failure text with every
// "|" and "&" made a blank, answered with status 400.
core::ApiError email_send_failed(std::string failure);

// Its building blocks, exposed for their tests.
namespace mail {

// "+"? digits, at most 65535 (0 included); anything else gives 587.
std::uint16_t parse_smtp_port(std::string_view text);

// One mailbox: "addr@host" or "Display Name <addr@host>". Refused (with the
// reason) when it holds a control character such as CR or LF, a list, or no
// single "@" with text on both sides.
struct Mailbox {
  std::string display;  // may be empty
  std::string address;
};
struct MailboxResult {
  std::optional<Mailbox> mailbox;
  std::string error;
};
MailboxResult parse_mailbox(std::string_view text);

// The message as it goes over the wire: headers, then the body in base64
// with CRLF line ends. `date` is the Date header's value, `message_id`
// the Message-ID's (with its angle brackets).
std::string compose_message(const Mailbox& from, const Mailbox& to, std::string_view subject, std::string_view body,
                            std::string_view date, std::string_view message_id,
                            const std::vector<MailAttachment>& attachments = {});

// A header value as RFC 2047 encoded words when it is not plain ASCII.
std::string encode_header_text(std::string_view text);

}  // namespace mail

}  // namespace morvinta::http
