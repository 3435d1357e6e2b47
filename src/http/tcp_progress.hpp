#pragma once
// How much of what the server wrote to a TCP connection has reached the
// client, as the kernel counts it, and how much more the client offers to
// take. A reply handed to the kernel is not yet taken: a client that stops
// reading leaves megabytes in the socket buffers, so what matters is what
// leaves them.
#include <cstdint>
#include <optional>

namespace morvinta::http {

struct TcpProgress {
  // Bytes of the connection acknowledged by the peer since it opened.
  std::uint64_t acknowledged = 0;
  // The receive window the peer offers now, and the segment size: a window
  // below one segment is closed (the client's buffer is full; it reopens
  // only once the client has read a good part of what it holds).
  std::optional<std::uint64_t> window;
  std::uint64_t segment = 0;
};

// The kernel's count for the connection `fd`; none where it does not tell.
std::optional<TcpProgress> tcp_progress(int fd);

}  // namespace morvinta::http
