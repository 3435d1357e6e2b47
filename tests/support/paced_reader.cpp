#include "support/paced_reader.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/text.hpp"

namespace morvinta::harness {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

// Waits for bytes (or the end) until `until`; false when none came.
bool readable(int fd, Clock::time_point until) {
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(until)) > 0) return true;
  }
  return false;
}

}  // namespace

PacedReader::PacedReader(std::uint16_t port, const std::string& request) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd_);
    throw std::system_error(err, std::generic_category(), "connect");
  }
  std::string_view rest = request;
  while (!rest.empty()) {
    const auto n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      const int err = errno;
      ::close(fd_);
      throw std::system_error(err, std::generic_category(), "send");
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  sent_ = Clock::now();
}

PacedReader::~PacedReader() { ::close(fd_); }

bool PacedReader::read_head(std::chrono::seconds give_up) {
  if (head_read_) return true;
  const auto until = sent_ + give_up;
  std::string head;
  std::size_t head_end = std::string::npos;
  char buffer[16384];
  while (head_end == std::string::npos) {
    if (!readable(fd_, until)) return false;
    const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      reply_.cut = true;
      return false;
    }
    head.append(buffer, static_cast<std::size_t>(n));
    head_end = head.find("\r\n\r\n");
  }
  reply_.body = head.substr(head_end + 4);
  head.resize(head_end);
  if (head.size() > 12) reply_.status = std::atoi(head.c_str() + 9);
  const std::string lower = core::ascii_lower(head);
  if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
    reply_.length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
  }
  head_read_ = true;
  return true;
}

PacedReply PacedReader::read(Pace pace, std::chrono::seconds give_up) {
  PacedReply& reply = reply_;
  const auto until = sent_ + give_up;
  auto finish = [&] {
    reply.took = Clock::now() - sent_;
    return reply;
  };
  if (!read_head(give_up)) return finish();
  char buffer[16384];

  if (pace.step == 0) {
    // Nothing more is read: only a reset shows that the server let go.
    while (Clock::now() < until) {
      pollfd p{fd_, POLLRDHUP, 0};
      if (::poll(&p, 1, remaining_ms(until)) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0) {
        reply.cut = true;
        break;
      }
    }
    return finish();
  }
  auto next = Clock::now();
  while (reply.body.size() < reply.length && Clock::now() < until) {
    next += pace.every;
    std::this_thread::sleep_until(std::min(next, until));
    std::size_t want = std::min<std::uint64_t>(pace.step, reply.length - reply.body.size());
    while (want > 0) {
      const auto n = ::recv(fd_, buffer, std::min(want, sizeof buffer), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        reply.cut = true;
        return finish();
      }
      reply.body.append(buffer, static_cast<std::size_t>(n));
      want -= static_cast<std::size_t>(n);
    }
  }
  return finish();
}

bool PacedReader::cut_off() const {
  pollfd p{fd_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0;
}

PacedReply read_paced(std::uint16_t port, const std::string& request, Pace pace, std::chrono::seconds give_up) {
  PacedReader reader(port, request);
  return reader.read(pace, give_up);
}

}  // namespace morvinta::harness
