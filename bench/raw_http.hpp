#pragma once
// HTTP/1.1 by hand over one blocking socket, for benchmarks that count what
// the server does on the wire to clients that misbehave or are cut off:
// whether a request was answered, refused, closed in order without an
// answer, or reset. Loopback only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvinta::bench {

// A blocking socket connected to 127.0.0.1:`port`; -1 when it cannot be.
// Raises this process's descriptor limit to its hard limit: a flood's
// clients hold thousands of sockets.
inline void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

inline int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

// How an exchange on a connection ended.
enum class Outcome { Answered, OrderlyClose, Reset, NoAnswer };

inline const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::Answered: return "answered";
    case Outcome::OrderlyClose: return "closed in order, no answer";
    case Outcome::Reset: return "reset";
    case Outcome::NoAnswer: return "no answer in time";
  }
  return "";
}

class RawClient {
 public:
  // Connects to 127.0.0.1:`port` from `from` (a 127.x address; empty: any).
  // A failed connection is not open().
  explicit RawClient(std::uint16_t port, const std::string& from = {}, int read_seconds = 15) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    timeval tv{read_seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close();
        return;
      }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // False when the server no longer takes bytes (closed or reset).
  bool send(std::string_view data) {
    while (fd_ >= 0 && !data.empty()) {
      const auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        if (errno == ECONNRESET) reset_ = true;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return fd_ >= 0;
  }

  // Reads one response (its body by Content-Length); `status` and whether it
  // said "Connection: close" are kept.
  Outcome read_reply() {
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (const auto ended = fill()) return *ended;
    }
    const std::string head = buffer_.substr(0, head_end + 2);
    buffer_.erase(0, head_end + 4);
    status = head.size() > 12 ? std::stoi(head.substr(9, 3)) : 0;
    std::string lower;
    for (const char c : head) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    connection_close = lower.find("\r\nconnection: close\r\n") != std::string::npos;
    retry_after = lower.find("\r\nretry-after:") != std::string::npos;
    const auto length_at = lower.find("\r\ncontent-length:");
    const std::size_t length =
        length_at == std::string::npos ? 0 : std::stoull(lower.substr(length_at + 17, lower.find("\r\n", length_at + 2)));
    while (buffer_.size() < length) {
      if (const auto ended = fill()) return *ended;
    }
    buffer_.erase(0, length);
    return Outcome::Answered;
  }

  // How the connection ends without a further answer, waiting at most `wait`.
  Outcome end(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return Outcome::NoAnswer;
    char c;
    const auto n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
    if (n == 0) return Outcome::OrderlyClose;
    if (n < 0 && errno == ECONNRESET) return Outcome::Reset;
    return n > 0 ? Outcome::Answered : Outcome::NoAnswer;
  }

  bool was_reset() const { return reset_; }
  int status = 0;
  bool connection_close = false;
  bool retry_after = false;  // the last reply said when to come back

 private:
  // Nothing when bytes came; else how the connection ended.
  std::optional<Outcome> fill() {
    char buf[65536];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      buffer_.append(buf, static_cast<std::size_t>(n));
      return std::nullopt;
    }
    if (n == 0) return Outcome::OrderlyClose;
    if (errno == ECONNRESET) {
      reset_ = true;
      return Outcome::Reset;
    }
    return Outcome::NoAnswer;
  }

  int fd_ = -1;
  std::string buffer_;
  bool reset_ = false;
};

}  // namespace morvinta::bench
