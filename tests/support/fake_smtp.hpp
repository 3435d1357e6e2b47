#pragma once
// A small SMTP server on 127.0.0.1 for mail tests: plain text only, optional
// AUTH, STARTTLS advertised on demand (and never done), refusals on demand,
// and it keeps every message it accepts and every command it heard.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvinta::harness {

struct SmtpMessage {
  std::string mail_from;               // the envelope address, without brackets
  std::vector<std::string> rcpt_to;    // the same
  std::string data;                    // as transferred, dot-stuffing undone
  std::string auth;                    // the decoded AUTH PLAIN response ("\0user\0password")

  // A header's unfolded value, names compared without case; "" when absent.
  std::string header(const std::string& name) const;
  // The subject with its RFC 2047 words decoded.
  std::string subject() const;
  // The body decoded from its transfer encoding, line ends as "\n".
  std::string body() const;
};

struct FakeSmtpOptions {
  bool offer_auth = false;
  // Advertises STARTTLS; the command is answered 220 and the connection then
  // closed, as a server whose TLS fails would.
  bool advertise_starttls = false;
  // When set, the reply to MAIL FROM (e.g. "550 Mailbox unavailable").
  std::string refuse_mail_from;
  // A slow server: each connection waits this long for its greeting (cut
  // short, the connection closed, when the server stops). Connections are
  // served one at a time, so the others wait longer still.
  std::chrono::milliseconds greeting_delay{0};
};

class FakeSmtpServer {
 public:
  explicit FakeSmtpServer(FakeSmtpOptions options = {});
  ~FakeSmtpServer();
  FakeSmtpServer(const FakeSmtpServer&) = delete;
  FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<SmtpMessage> messages() const;
  int connections() const { return connections_; }
  // The verbs of every command heard, upper case, in order ("EHLO", "MAIL", ...).
  std::vector<std::string> commands() const;

 private:
  void serve();
  void converse(int fd);

  FakeSmtpOptions options_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<SmtpMessage> messages_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

}  // namespace morvinta::harness
