#include "http/tcp_progress.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#if defined(__linux__)
// The kernel's own tcp_info, which glibc's <netinet/tcp.h> lacks the newer
// fields of; the two headers cannot be included together, hence this file.
#include <linux/tcp.h>
#endif

namespace morvinta::http {

std::optional<TcpProgress> tcp_progress(int fd) {
#if defined(__linux__)
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  // An older kernel fills a shorter structure.
  if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return std::nullopt;
  TcpProgress progress;
  progress.acknowledged = info.tcpi_bytes_acked;
  progress.segment = info.tcpi_snd_mss;
  if (length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) progress.window = info.tcpi_snd_wnd;
  return progress;
#else
  (void)fd;
  return std::nullopt;
#endif
}

}  // namespace morvinta::http
