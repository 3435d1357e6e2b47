/*
 * Sends one mail over SMTP with libcurl and builds the MIME text it carries. send_email reads the
 * settings, parses the sender and the recipient, composes the whole message in memory and then
 * lets libcurl pull it through read_upload in one blocking transfer. When a user name is set,
 * watch_reply follows the server's replies beside that transfer and can end it through the
 * AuthWatch state. Failures of parsing and sending come back as text, and email_send_failed turns
 * such a text into the refusal a route throws. The buffers and lists handed to libcurl have to
 * live until the transfer returns.
 */
#include "modules/mail/mail.hpp"

#include <curl/curl.h>

#include <algorithm>

#include <memory>
#include <mutex>

#include "http/http.hpp"
#include "core/codec.hpp"
#include "core/dates.hpp"
#include "core/random_id.hpp"
#include "core/totp.hpp"
#include "core/work_share.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/secret_settings.hpp"

namespace morvinta::http {
using namespace morvinta::http;

namespace mail {

namespace {

// Control characters count as not plain, so a header text with a tab or a line break goes out
// base64-encoded instead of as it stands.
bool is_plain_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Gives the reason an address is refused, or nullopt when it passes. The comma and semicolon stop
// lists of recipients, and the quote, parenthesis and square bracket stop quoted local parts,
// comments and address literals. Bytes above 0x7f pass. The order of the checks matters: the
// position of '@' is used only once exactly one is known to exist.
std::optional<std::string> address_fault(std::string_view address) {
  if (address.empty()) return "empty address";
  const auto at = address.find('@');
  if (at == std::string_view::npos) return "missing '@'";
  if (address.find('@', at + 1) != std::string_view::npos) return "more than one '@'";
  if (at == 0) return "empty local part";
  if (at + 1 == address.size()) return "empty domain";
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f || c == ',' || c == ';' || c == '<' || c == '>' || c == '"' || c == '(' ||
        c == ')' || c == '\\' || c == '[' || c == ']') {
      return "invalid character in address";
    }
  }
  return std::nullopt;
}

// Splits at UTF-8 character boundaries into pieces of at most `max` bytes.
std::vector<std::string_view> utf8_chunks(std::string_view text, std::size_t max) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    // The cut moves back while the byte after it is a continuation byte. With max 45 and a
    // two-byte character at offsets 44 and 45, text[45] is a continuation byte, so the piece ends
    // after 44 bytes and the character starts the next one.
    std::size_t n = std::min(max, text.size());
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
    // Only a run of continuation bytes, which is not valid UTF-8, can push the cut to 0. Cutting
    // at max then keeps the loop moving; an empty piece would repeat forever.
    if (n == 0) n = std::min(max, text.size());
    out.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

// The names come from fixed English tables because the mail format demands them whatever the
// locale. The day table is indexed from Monday as 0, the months from 1, and "+0000" holds because
// the time was broken down in UTC.
std::string rfc5322_date(core::Timestamp t) {
  static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto dt = core::utc_datetime(t);
  return std::string(kDays[static_cast<unsigned>(dt.date.weekday())]) + ", " +
         core::format_datetime(dt, "%d ") + kMonths[dt.date.month() - 1] + core::format_datetime(dt, " %Y %T") +
         " +0000";
}

}  // namespace

std::uint16_t parse_smtp_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 587;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 587;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the number from overflowing: the largest value that can arise
    // is 65535 * 10 + 9 = 655359. "70000" thus gives 587, while "0" stays 0.
    if (value > 65535) return 587;
  }
  return static_cast<std::uint16_t>(value);
}

MailboxResult parse_mailbox(std::string_view text) {
  // Runs on the untrimmed text, so a control character at either end is refused as well, not
  // trimmed away.
  for (unsigned char c : text) {
    // A line break here would let a value add headers of its own.
    if (c < 0x20 || c == 0x7f) return {std::nullopt, "control character in mailbox"};
  }
  const std::string_view view = trim_blanks(text);
  Mailbox box;
  if (const auto open = view.find('<'); open != std::string_view::npos) {
    // A '<' was found, so the view is not empty and back() is valid. This test also guarantees
    // that '>' stands after '<', which keeps the length computed for the address from going below
    // zero.
    if (view.back() != '>') return {std::nullopt, "unterminated angle bracket"};
    box.display = std::string(trim_blanks(view.substr(0, open)));
    // The surrounding quotes are dropped here because mailbox_header puts its own around an ASCII
    // name. A quote left inside would end that quoted name early, hence the refusal that follows.
    if (box.display.size() >= 2 && box.display.front() == '"' && box.display.back() == '"') {
      box.display = box.display.substr(1, box.display.size() - 2);
    }
    if (box.display.find('"') != std::string::npos) return {std::nullopt, "invalid display name"};
    box.address = std::string(view.substr(open + 1, view.size() - open - 2));
  } else {
    box.address = std::string(view);
  }
  if (auto fault = address_fault(box.address)) return {std::nullopt, *fault};
  return {std::move(box), {}};
}

std::string encode_header_text(std::string_view text) {
  if (is_plain_ascii(text)) return std::string(text);
  std::string out;
  // 45 bytes make 60 base64 characters: each encoded word stays under 76.
  for (const auto piece : utf8_chunks(text, 45)) {
    // Encoded words are parted by a folded line. A reader drops the white space between two
    // neighbouring encoded words, so the pieces join again without a gap.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + core::base64_encode(piece) + "?=";
  }
  return out;
}

namespace {

// An ASCII name is quoted so that a comma or a dot in it does not break the address syntax.
// Another name becomes encoded words, which stand without quotes.
std::string mailbox_header(const Mailbox& box) {
  if (box.display.empty()) return box.address;
  const std::string display =
      is_plain_ascii(box.display) ? "\"" + box.display + "\"" : encode_header_text(box.display);
  return display + " <" + box.address + ">";
}

}  // namespace

// Without attachments the headers of the text part simply continue the message's own header block.
// With them, the same text part becomes the first section of a multipart body.
std::string compose_message(const Mailbox& from, const Mailbox& to, std::string_view subject, std::string_view body,
                            std::string_view date, std::string_view message_id,
                            const std::vector<MailAttachment>& attachments) {
  std::string crlf_body;
  crlf_body.reserve(body.size() + body.size() / 32);
  for (std::size_t i = 0; i < body.size(); ++i) {
    // Only a line feed without a carriage return before it gets one, so "a\nb\r\nc" becomes
    // "a\r\nb\r\nc" and existing CRLF pairs are not doubled.
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) crlf_body += '\r';
    crlf_body += body[i];
  }
  const auto base64_lines = [](std::string_view data) {
    const std::string encoded = core::base64_encode(data);
    std::string out;
    // MIME allows at most 76 base64 characters a line, which is 57 bytes of data. Each line ends
    // in CRLF, the last one too, so a boundary can follow directly.
    for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
    return out;
  };
  std::string message;
  message += "Date: " + std::string(date) + "\r\n";
  message += "From: " + mailbox_header(from) + "\r\n";
  message += "To: " + mailbox_header(to) + "\r\n";
  message += "Subject: " + encode_header_text(subject) + "\r\n";
  message += "Message-ID: " + std::string(message_id) + "\r\n";
  message += "MIME-Version: 1.0\r\n";
  const std::string text_part = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                base64_lines(crlf_body);
  if (attachments.empty()) return message + text_part;
  // The underscore is not in the base64 alphabet of MIME, so the encoded parts cannot contain this
  // boundary; the random id sets it apart from the boundaries of other mails.
  const std::string boundary = "=_morvinta_" + core::random_uuid_v4();
  message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  message += "--" + boundary + "\r\n" + text_part;
  for (const auto& a : attachments) {
    // Names and types go into header lines: no quote or line break survives.
    std::string name;
    for (const char c : a.filename) name += (c == '"' || c == '\\' || c == '\r' || c == '\n') ? '_' : c;
    std::string type = a.content_type;
    // A type with parameters is replaced as a whole: "text/csv; charset=utf-8" holds a semicolon
    // and is sent as "application/octet-stream".
    if (type.empty() || type.find_first_of("\r\n;\"") != std::string::npos) type = "application/octet-stream";
    message += "--" + boundary + "\r\n";
    message += "Content-Type: " + type + "; name=\"" + encode_header_text(name) + "\"\r\n";
    message += "Content-Disposition: attachment; filename=\"" + encode_header_text(name) + "\"\r\n";
    message += "Content-Transfer-Encoding: base64\r\n\r\n";
    message += base64_lines(a.bytes);
  }
  // The two trailing hyphens mark the end of the last part; without them a reader would take the
  // message as cut short.
  message += "--" + boundary + "--\r\n";
  return message;
}

}  // namespace mail

namespace {

// The view does not own the message: the string behind it must stay unchanged until the transfer
// ends. The offset carries the progress from one callback to the next.
struct Upload {
  std::string_view data;
  std::size_t offset = 0;
};

// Copies as much as fits into libcurl's buffer. Once the offset reaches the end, n is 0, which
// tells libcurl that the upload is complete.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, upload->data.size() - upload->offset);
  std::copy_n(upload->data.data() + upload->offset, n, buffer);
  upload->offset += n;
  return n;
}

// libcurl goes on without AUTH when the server advertises none, so a set
// user name alone would not keep a mail from an unauthenticated relay. The
// server's replies pass through the header callback: at the end of the EHLO
// reply that libcurl acts on (the one after STARTTLS where it upgrades), no
// AUTH line aborts the exchange before MAIL FROM.
struct AuthWatch {
  bool upgrade_first = false;  // STARTTLS mode: the first EHLO reply is not the one that counts
  // Set once the server's opening greeting is complete, which comes before the first EHLO reply.
  bool greeted = false;
  bool awaiting_starttls = false;
  bool auth_offered = false;
  // Read by send_email after the transfer, to tell this abort from libcurl's other failures.
  bool refused = false;
  bool judged = false;  // authentication follows; later replies are libcurl's to judge
};

// Takes the text after "250-" or "250 ". "AUTH PLAIN LOGIN" and the older form "AUTH=LOGIN" count,
// in upper or lower case; a longer keyword such as "AUTHX" does not.
bool offers_auth(std::string_view text) {
  if (text.size() < 4) return false;
  std::string head;
  for (char c : text.substr(0, 4)) head += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return head == "AUTH" && (text.size() == 4 || text[4] == ' ' || text[4] == '=');
}

// Called for each reply line; returning n lets libcurl go on. With STARTTLS the complete replies
// are walked in this order: the greeting sets greeted, the first EHLO reply sets
// awaiting_starttls, the STARTTLS reply clears both upgrade flags, and the second EHLO reply is
// judged. Without an upgrade the first accepted EHLO or HELO reply is judged.
std::size_t watch_reply(char* data, std::size_t size, std::size_t count, void* user) {
  auto* watch = static_cast<AuthWatch*>(user);
  const std::size_t n = size * count;
  if (watch->judged) return n;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.size() < 3) return n;
  const std::string_view code = line.substr(0, 3);
  // A hyphen after the code ("250-SIZE") announces more lines, a blank ("250 HELP") ends the
  // reply. The state moves only on that last line, once the AUTH line has had its chance to appear
  // anywhere in the reply.
  const bool last = line.size() == 3 || line[3] == ' ';
  if (code == "250" && line.size() > 4) watch->auth_offered = watch->auth_offered || offers_auth(line.substr(4));
  if (!last) return n;
  if (!watch->greeted) {
    watch->greeted = true;
    watch->auth_offered = false;
    return n;
  }
  if (watch->awaiting_starttls) {
    // After the upgrade the client greets again; what was offered before no longer counts.
    watch->awaiting_starttls = false;
    watch->upgrade_first = false;
    watch->auth_offered = false;
    return n;
  }
  if (code.front() != '2') {
    // A refused EHLO: libcurl falls back to HELO, whose reply offers nothing.
    watch->auth_offered = false;
    return n;
  }
  if (watch->upgrade_first) {
    watch->awaiting_starttls = true;
    return n;
  }
  // A count other than n makes libcurl fail the transfer. The flag must be set first, as it is the
  // only trace of why.
  if (!watch->auth_offered) {
    watch->refused = true;
    return 0;  // aborts the transfer
  }
  watch->judged = true;
  return n;
}

// curl_global_init has to be done before handles are used and may not be thread-safe, so
// concurrent first mails wait here until one of them has run it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

core::ApiError email_send_failed(std::string failure) {
  for (char& c : failure) {
    if (c == '|' || c == '&') c = ' ';
  }
  return core::ApiError::refusal("error.email_send_failed", {{"reason", failure}});
}

std::optional<std::string> send_email(storage::Pool& pool, std::string_view to, std::string_view subject,
                                      std::string_view body, const std::vector<MailAttachment>& attachments) {
  const std::string host = storage::get_setting(pool, "default", "smtp_host", "");
  if (host.empty()) return std::string(kMailNotConfigured);
  const std::uint16_t port = mail::parse_smtp_port(storage::get_setting(pool, "default", "smtp_port", "587"));
  const std::string username = storage::get_setting(pool, "default", "smtp_username", "");
  const std::string password = storage::get_secret_setting(pool, "default", "smtp_password");
  const std::string from_text = storage::get_setting(pool, "default", "smtp_from", "noreply@morvinta.local");
  const std::string tls = storage::get_setting(pool, "default", "smtp_tls", "starttls");

  const auto from = mail::parse_mailbox(from_text);
  if (!from.mailbox) return "Invalid from address: " + from.error;
  const auto recipient = mail::parse_mailbox(to);
  if (!recipient.mailbox) return "Invalid to address: " + recipient.error;
  // Refused before composing: encode_header_text would otherwise hide the line break inside an
  // encoded word.
  for (char c : subject) {
    if (c == '\r' || c == '\n') return std::string("Failed to build email: line break in subject");
  }
  const std::string domain = from.mailbox->address.substr(from.mailbox->address.find('@') + 1);
  const std::string message =
      mail::compose_message(*from.mailbox, *recipient.mailbox, subject, body, mail::rfc5322_date(core::now()),
                            "<" + core::random_uuid_v4() + "@" + domain + ">", attachments);

  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::string("Failed to send email: cannot create the SMTP client");
  // A bare IPv6 address needs brackets in a URL, or its colons would be mistaken for the one
  // before the port: "::1" becomes "[::1]".
  const std::string url_host = host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
  // The path names the host that greets the server (EHLO).
  const std::string url = (tls == "ssl" ? "smtps://" : "smtp://") + url_host + ":" + std::to_string(port) + "/" +
                          core::percent_encode(domain);
  const std::string envelope_from = "<" + from.mailbox->address + ">";
  // libcurl keeps only the pointer to this list, so the owner must outlive the transfer. The
  // address text itself is copied by curl_slist_append, so the temporary string may go.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(
      curl_slist_append(nullptr, ("<" + recipient.mailbox->address + ">").c_str()), &curl_slist_free_all);
  Upload upload{message};
  char error_buffer[CURL_ERROR_SIZE] = {0};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which would disturb the other threads of
  // the process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // A mail must never hold a request's thread for good.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
  // "ssl" is TLS from the first byte; "none" never upgrades; anything else
  // demands STARTTLS and fails when the server does not offer it.
  if (tls == "none") {
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
  } else if (tls != "ssl") {
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  }
  // Credentials only with a user name: a local relay takes mail without them.
  AuthWatch watch;
  watch.upgrade_first = tls != "none" && tls != "ssl";
  // Without a user name the replies are not watched, and refused stays false.
  if (!username.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, watch_reply);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &watch);
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelope_from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  // Upload mode makes libcurl send the message as mail data instead of issuing a plain SMTP
  // command.
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

  CURLcode rc;
  {
    const core::OutsideWait waiting;  // a slow mail server holds nothing the request's person shares
    rc = curl_easy_perform(c);
  }
  // Must come before the test of rc: the abort also leaves rc as an error, whose text would speak
  // of a failed write and not of the missing AUTH.
  if (watch.refused) return std::string("Failed to send email: the server offers no authentication (AUTH)");
  if (rc != CURLE_OK) {
    // libcurl does not fill the buffer for every error; the general text of the code then stands
    // in.
    const std::string why = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    return "Failed to send email: " + why;
  }
  return std::nullopt;
}

}  // namespace morvinta::http
