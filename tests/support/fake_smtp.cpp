#include "support/fake_smtp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "core/codec.hpp"
#include "core/text.hpp"

namespace morvinta::harness {

namespace {

std::string crlf_to_lf(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

std::string decode_base64_lines(const std::string& text) {
  std::string compact;
  for (char c : text) {
    if (c != '\r' && c != '\n') compact += c;
  }
  try {
    const auto bytes = morvinta::core::base64_decode(compact);
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    return "(not base64) " + compact;
  }
}

// Angle brackets of an envelope address ("MAIL FROM:<a@b> SIZE=1").
std::string envelope_address(const std::string& line) {
  const auto open = line.find('<');
  const auto close = line.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // One line without its CRLF; false when the peer went away or stayed silent.
  bool next(std::string& line) {
    for (;;) {
      if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return false;
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

void reply(int fd, const std::string& text) {
  const std::string line = text + "\r\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string SmtpMessage::header(const std::string& name) const {
  const auto end = data.find("\r\n\r\n");
  const std::string head = data.substr(0, end);
  std::string value;
  bool in_header = false;
  std::size_t pos = 0;
  while (pos < head.size()) {
    auto eol = head.find("\r\n", pos);
    if (eol == std::string::npos) eol = head.size();
    const std::string line = head.substr(pos, eol - pos);
    pos = eol + 2;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (in_header) value += line;
      continue;
    }
    if (in_header) break;
    const auto colon = line.find(':');
    if (colon != std::string::npos && core::iequals_ascii(line.substr(0, colon), name)) {
      in_header = true;
      value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    }
  }
  return value;
}

std::string SmtpMessage::subject() const {
  const std::string raw = header("Subject");
  std::string out;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const auto start = raw.find("=?UTF-8?B?", pos);
    if (start == std::string::npos) {
      out += raw.substr(pos);
      break;
    }
    // Blanks between two encoded words are not part of the text.
    std::string between = raw.substr(pos, start - pos);
    if (between.find_first_not_of(" \t") != std::string::npos) out += between;
    const auto stop = raw.find("?=", start + 10);
    out += decode_base64_lines(raw.substr(start + 10, stop - start - 10));
    pos = stop + 2;
  }
  return out;
}

std::string SmtpMessage::body() const {
  const auto end = data.find("\r\n\r\n");
  const std::string raw = end == std::string::npos ? std::string() : data.substr(end + 4);
  if (core::iequals_ascii(header("Content-Transfer-Encoding"), "base64")) return crlf_to_lf(decode_base64_lines(raw));
  return crlf_to_lf(raw);
}

FakeSmtpServer::FakeSmtpServer(FakeSmtpOptions options) : options_(options) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake SMTP: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 8) != 0) {
    close(listen_fd_);
    throw std::runtime_error("fake SMTP: bind failed");
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeSmtpServer::~FakeSmtpServer() {
  stop_ = true;
  thread_.join();
  close(listen_fd_);
}

std::vector<SmtpMessage> FakeSmtpServer::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> FakeSmtpServer::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void FakeSmtpServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    converse(fd);
    close(fd);
  }
}

void FakeSmtpServer::converse(int fd) {
  LineReader in(fd);
  SmtpMessage message;
  std::string line;
  const auto greet_at = std::chrono::steady_clock::now() + options_.greeting_delay;
  while (!stop_ && std::chrono::steady_clock::now() < greet_at) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (stop_) return;
  reply(fd, "220 fake.smtp ESMTP ready");
  while (in.next(line)) {
    const std::string verb = core::ascii_lower(line.substr(0, line.find(' ')));
    {
      std::lock_guard lock(mutex_);
      std::string upper = verb;
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      commands_.push_back(std::move(upper));
    }
    if (verb == "ehlo") {
      reply(fd, "250-fake.smtp");
      if (options_.offer_auth) reply(fd, "250-AUTH PLAIN");
      if (options_.advertise_starttls) reply(fd, "250-STARTTLS");
      reply(fd, "250 8BITMIME");
    } else if (verb == "helo" || verb == "rset" || verb == "noop") {
      reply(fd, "250 OK");
    } else if (verb == "auth") {
      if (!options_.offer_auth) {
        reply(fd, "502 Not offered");
        continue;
      }
      // "AUTH PLAIN <response>", or the response on a line of its own.
      std::string response = line.size() > 11 ? line.substr(11) : std::string();
      if (response.empty()) {
        reply(fd, "334 ");
        if (!in.next(response)) return;
      }
      message.auth = decode_base64_lines(response);
      reply(fd, "235 Authenticated");
    } else if (verb == "mail") {
      if (!options_.refuse_mail_from.empty()) {
        reply(fd, options_.refuse_mail_from);
        continue;
      }
      message.mail_from = envelope_address(line);
      reply(fd, "250 OK");
    } else if (verb == "rcpt") {
      message.rcpt_to.push_back(envelope_address(line));
      reply(fd, "250 OK");
    } else if (verb == "data") {
      reply(fd, "354 End data with <CR><LF>.<CR><LF>");
      std::string data;
      while (in.next(line) && line != ".") {
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        data += line + "\r\n";
      }
      message.data = data;
      {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
      }
      message = SmtpMessage{};
      reply(fd, "250 Queued");
    } else if (verb == "quit") {
      reply(fd, "221 Bye");
      return;
    } else if (verb == "starttls") {
      if (!options_.advertise_starttls) {
        reply(fd, "454 TLS not available");
        continue;
      }
      reply(fd, "220 Ready to start TLS");
      return;
    } else {
      reply(fd, "502 Command not implemented");
    }
  }
}

}  // namespace morvinta::harness
