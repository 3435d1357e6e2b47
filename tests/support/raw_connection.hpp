#pragma once
// A blocking client socket that speaks HTTP/1.1 by hand, for tests of what
// the server does on the wire: half-sent requests, kept-alive connections,
// orderly closes and resets. Reads give up after a while, so that a fault
// shows as a failed test rather than a hang.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace morvinta::harness {

class RawConnection {
 public:
  // Connects to the loopback address (IPv4 or IPv6) at `port`; `from` names
  // the local address to connect from (another 127.x address, say).
  explicit RawConnection(std::uint16_t port, bool ipv6 = false, const std::string& from = {});
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Throws std::system_error when the peer no longer takes bytes.
  void send(std::string_view data);
  // False instead of throwing.
  bool try_send(std::string_view data);
  // Shuts the sending side only (as nc -N does), still reading.
  void shut_sending();

  struct Reply {
    std::string status_line;
    int status = 0;
    httplib::Headers headers;  // case-insensitive multimap
    std::string body;
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
    bool has(const std::string& name) const { return headers.count(name) != 0; }
  };

  // Reads one response; HEAD answers and 1xx/204/304 have no body. Throws
  // std::runtime_error when the connection ends first (was_reset() tells how).
  Reply read_reply(bool head = false);

  // True when the server closed the connection (orderly or by reset).
  bool closed_by_peer();

  enum class End { Orderly, Reset, Open };
  // How the connection ends from here on, without more bytes of a reply:
  // the server's orderly close, a reset, or still open after `wait`.
  End end(std::chrono::milliseconds wait);
  // Whether a read has met a connection reset.
  bool was_reset() const { return reset_; }

  std::string read_to_end();

 private:
  bool fill();
  std::string read_line();
  std::string read_exact(std::size_t n);

  int fd_ = -1;
  std::string buffer_;
  bool reset_ = false;
};

// A sign-in request as raw bytes: `headers` (each ending in CRLF) go
// between the host line and the body's.
inline std::string login_request(const std::string& username, const std::string& password,
                                 const std::string& headers) {
  const std::string body = nlohmann::json{{"username", username}, {"password", password}}.dump();
  return "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n" + headers +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace morvinta::harness
