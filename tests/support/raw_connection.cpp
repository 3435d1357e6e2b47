/*
 * Drives one blocking socket and parses replies from it. Bytes received but not yet used stay in
 * `buffer_`, which each reading method looks at before the socket, so that what follows one reply
 * on a kept-alive connection is there for the next. Each receive that meets a connection reset
 * notes it in `reset_`, which also chooses the wording of the exceptions.
 */
#include "support/raw_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "support/sanitizer.hpp"

namespace morvinta::harness {

// The destructor does not run when a constructor throws, so each failure after socket() closes the
// descriptor here. `from` takes effect only with IPv4.
RawConnection::RawConnection(std::uint16_t port, bool ipv6, const std::string& from) {
  fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // Wide: a loaded machine may take long to answer; a server that never
  // does still ends the read.
  timeval tv{120 * kSanitizerSlowdown, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int rc;
  if (ipv6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
          ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // Kept before close(), which may change errno.
        const int err = errno;
        ::close(fd_);
        throw std::system_error(err, std::generic_category(), "bind " + from);
      }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0) {
    const int err = errno;
    ::close(fd_);
    throw std::system_error(err, std::generic_category(), "connect");
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

void RawConnection::send(std::string_view data) {
  // The kernel may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL
  // makes a closed peer an error here rather than a SIGPIPE that ends the test process.
  while (!data.empty()) {
    const auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "send");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void RawConnection::shut_sending() { ::shutdown(fd_, SHUT_WR); }

bool RawConnection::try_send(std::string_view data) {
  try {
    send(data);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

RawConnection::Reply RawConnection::read_reply(bool head) {
  Reply reply;
  std::string line = read_line();
  reply.status_line = line;
  // In "HTTP/1.1 200 OK" the code is the three characters from position 9.
  reply.status = std::stoi(line.substr(9, 3));
  for (;;) {
    line = read_line();
    if (line.empty()) break;
    const auto colon = line.find(':');
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers.emplace(line.substr(0, colon), value);
  }
  // An interim 1xx answer is returned as a reply of its own; the final one takes another call.
  if (head || reply.status < 200 || reply.status == 204 || reply.status == 304) return reply;
  if (reply.has("content-length")) {
    reply.body = read_exact(std::stoull(reply.header("content-length")));
  } else {
    // Without a length the body is taken to run until the connection ends.
    reply.body = read_to_end();
  }
  return reply;
}

// Blocks until a byte, a close, a reset or the receive time-out; a time-out counts as not closed.
// Unread bytes in the buffer also give false, without a look at the socket.
bool RawConnection::closed_by_peer() {
  if (!buffer_.empty()) return false;
  char c;
  const auto n = ::recv(fd_, &c, 1, 0);
  if (n > 0) {
    // The byte belongs to a reply, so it is put back for the next read.
    buffer_.push_back(c);
    return false;
  }
  if (n < 0 && errno == ECONNRESET) reset_ = true;
  return n == 0 || errno == ECONNRESET;
}

RawConnection::End RawConnection::end(std::chrono::milliseconds wait) {
  if (!buffer_.empty()) return End::Open;
  pollfd p{fd_, POLLIN, 0};
  // poll also wakes for a close or a reset, so the receive below is what tells these from data.
  if (::poll(&p, 1, static_cast<int>(wait.count())) == 0) return End::Open;
  char c;
  const auto n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
  if (n > 0) {
    buffer_.push_back(c);
    return End::Open;
  }
  if (n == 0) return End::Orderly;
  if (errno == ECONNRESET) {
    reset_ = true;
    return End::Reset;
  }
  return End::Open;
}

// Ends without throwing on a close, a reset or a time-out; was_reset() tells a reset from the
// others.
std::string RawConnection::read_to_end() {
  std::string out = std::move(buffer_);
  // A moved-from string has no specified content, so it is emptied explicitly.
  buffer_.clear();
  char buf[65536];
  for (;;) {
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == ECONNRESET) reset_ = true;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// False for a close, a reset or a time-out alike; only the reset leaves a mark.
bool RawConnection::fill() {
  char buf[65536];
  const auto n = ::recv(fd_, buf, sizeof buf, 0);
  if (n < 0 && errno == ECONNRESET) reset_ = true;
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Returns the line without its CRLF, so the blank line that ends a head comes back empty.
std::string RawConnection::read_line() {
  for (;;) {
    const auto pos = buffer_.find("\r\n");
    if (pos != std::string::npos) {
      auto line = buffer_.substr(0, pos);
      buffer_.erase(0, pos + 2);
      return line;
    }
    if (!fill()) throw std::runtime_error(reset_ ? "connection reset inside a response head"
                                                 : "connection ended inside a response head");
  }
}

// Bytes past `n` stay buffered for the next reply.
std::string RawConnection::read_exact(std::size_t n) {
  while (buffer_.size() < n) {
    if (!fill()) throw std::runtime_error(reset_ ? "connection reset inside a response body"
                                                 : "connection ended inside a response body");
  }
  auto out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return out;
}

}  // namespace morvinta::harness
