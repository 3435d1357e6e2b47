#pragma once
// How much of what the server wrote to a TCP connection has reached the
// client, as the kernel counts it. A reply handed to the kernel is not yet
// taken: a client that stops reading leaves megabytes in the socket buffers,
// so what matters is what leaves them.
#include <cstdint>
#include <optional>

namespace morvinta::http {

// Bytes of the connection `fd` acknowledged by the peer since it opened;
// none where the kernel does not tell.
std::optional<std::uint64_t> bytes_acknowledged(int fd);

}  // namespace morvinta::http
