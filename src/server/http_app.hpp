#pragma once
// The served application: the API, the documentation under "/docs-raw", the
// front end as fallback, and the page security headers.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/router.hpp"

#include "http/http.hpp"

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

// How long a kept-alive connection may wait idle for its next request, from
// MORVINTA_IDLE_TIMEOUT_SECONDS: a whole number of seconds from 1 to 86400;
// absent or anything else gives the default of 75 s (a warning when set),
// longer than reverse proxies commonly keep their pooled connections.
inline constexpr std::chrono::seconds kDefaultIdleTimeout{75};
// The seconds of such a text; none when it is not one.
std::optional<std::chrono::seconds> parse_idle_timeout(std::string_view text);
std::chrono::seconds resolve_idle_timeout();

// The header the reverse proxy in front names its client in, from
// MORVINTA_PROXY_HEADER: "X-Forwarded-For" or "X-Real-IP" (any case; that
// header alone is believed, the other ignored); absent or empty, either
// (X-Forwarded-For, else X-Real-IP). None for any other text.
std::optional<http::ForwardedBy> parse_proxy_header(std::string_view text);

}  // namespace morvinta::server
