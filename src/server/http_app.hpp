#pragma once
// The served application: the API, the documentation under "/docs-raw", the
// front end as fallback, and the page security headers.
#include <cstdint>
#include <optional>
#include <string>

#include "http/router.hpp"

namespace morvinta::server {

std::string resolve_static_dir();
std::string resolve_docs_dir();

http::Router build_http_app(http::Router api_router, const std::string& docs_dir, const std::string& static_dir);

struct ListenAddress {
  std::string ip;  // textual IP address, without brackets
  std::uint16_t port = 8080;
  bool ipv6 = false;
  bool is_loopback() const;
  std::string display() const;  // "127.0.0.1:8080", "[::1]:8080"
};

// PORT text → port; anything but an optional "+" and digits up to 65535 gives 8080.
std::uint16_t parse_port(const std::optional<std::string>& text);
// Reads PORT and MORVINTA_BIND; nullopt when the bind text is no IP address.
std::optional<ListenAddress> resolve_listen_address();

}  // namespace morvinta::server
