/*
 * Puts the HTTP application together and turns environment texts into its settings. build_http_app
 * joins the API, the raw documentation and the front end in one router and adds the shared headers
 * around them. The parse functions work on plain text without touching the environment, and the
 * resolve functions feed them from env_var. What an unusable text leads to differs: a default for
 * the port and the idle timeout, an empty optional for the bind address and the proxy header.
 */
#include "server/http_app.hpp"

#include <arpa/inet.h>

#include <filesystem>

#include "core/log.hpp"
#include "core/text.hpp"
#include "http/api_router.hpp"
#include "http/compression.hpp"
#include "http/static_files.hpp"
#include "server/config_env.hpp"

namespace morvinta::server {

namespace fs = std::filesystem;

namespace {

// The variable wins without a look at the disk, even when it is empty. Next comes an entry of that
// name beside the executable; symlink_status does not follow links, so a link with a missing
// target counts too. The fallback is relative to the working directory.
std::string resolve_dir(const char* variable, const char* name, const std::string& fallback) {
  if (auto value = env_var(variable)) return *value;
  if (auto dir = executable_dir()) {
    std::error_code ec;
    const auto beside = *dir / name;
    if (fs::exists(fs::symlink_status(beside, ec))) return beside.string();
  }
  return fallback;
}

// A file service wrapped in response compression.
http::Handler compressed(http::Handler service) {
  return [service = std::move(service), compress = http::compression_layer()](http::RequestContext& ctx) {
    return compress(ctx, service);
  };
}

}  // namespace

std::string resolve_static_dir() { return resolve_dir("STATIC_DIR", "static", "src/web/static"); }
std::string resolve_docs_dir() { return resolve_dir("DOCS_DIR", "docs", "docs"); }

http::Router build_http_app(http::Router api_router, const std::string& docs_dir, const std::string& static_dir) {
  http::Router app;
  // Long lists and exports travel compressed when the client accepts it.
  api_router.layer(http::api_compression_layer());
  app.merge(std::move(api_router));
  app.nest_service("/docs-raw", compressed(http::static_file_service(docs_dir)));
  app.fallback([front = compressed(http::static_file_service(static_dir))](http::RequestContext& ctx) {
    auto response = front(ctx);
    // Set here so that the no-store default below, which fills in only an absent header, leaves
    // front-end files cacheable for 300 s.
    response.headers.set("cache-control", "public, max-age=300, must-revalidate");
    return response;
  });
  app.layer(http::header_if_absent("cache-control", "no-cache, no-store, must-revalidate"));
  app.layer(http::header_if_absent(
      "content-security-policy",
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
      "blob:; font-src 'self'; media-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; base-uri 'self'; "
      "form-action 'self'"));
  app.layer(http::header_if_absent("x-frame-options", "DENY"));
  app.layer(http::header_if_absent("x-content-type-options", "nosniff"));
  app.layer(http::header_if_absent("referrer-policy", "strict-origin-when-cross-origin"));
  app.layer(http::header_if_absent("permissions-policy", "camera=(self), microphone=(), geolocation=(), payment=()"));
  return app;
}

bool ListenAddress::is_loopback() const {
  if (ipv6) return ip == "::1" || ip == "0:0:0:0:0:0:0:1";
  in_addr a{};
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

std::string ListenAddress::display() const {
  // An IPv6 address has colons itself, so brackets set it apart from the port.
  return ipv6 ? "[" + ip + "]:" + std::to_string(port) : ip + ":" + std::to_string(port);
}

std::uint16_t parse_port(const std::optional<std::string>& text) {
  if (!text) return 8080;
  std::string_view s = *text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 8080;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 8080;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value is at most 65535 before it is multiplied and cannot
    // overflow. "65536" gives 8080, "+443" gives 443, and "0" is passed on as 0.
    if (value > 65535) return 8080;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<ListenAddress> resolve_listen_address() {
  ListenAddress address;
  address.port = parse_port(env_var("PORT"));
  address.ip = env_var("MORVINTA_BIND").value_or("127.0.0.1");
  in_addr v4{};
  in6_addr v6{};
  // Only literal addresses pass: a host name such as "localhost" or a bracketed "[::1]" matches
  // neither family and gives nullopt.
  if (inet_pton(AF_INET, address.ip.c_str(), &v4) == 1) return address;
  if (inet_pton(AF_INET6, address.ip.c_str(), &v6) == 1) {
    address.ipv6 = true;
    char canonical[INET6_ADDRSTRLEN];
    // Rewritten in the standard short form, so "0:0:0:0:0:0:0:1" becomes "::1" for display and
    // comparison.
    if (inet_ntop(AF_INET6, &v6, canonical, sizeof canonical) != nullptr) address.ip = canonical;
    return address;
  }
  return std::nullopt;
}

std::optional<std::chrono::seconds> parse_idle_timeout(std::string_view text) {
  // Five characters are enough for 86400 and keep the sum below 100000, so it cannot overflow.
  // Leading zeros count towards the length: "00075" is 75, "000075" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  long seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > 86400) return std::nullopt;
  return std::chrono::seconds(seconds);
}

std::optional<http::ForwardedBy> parse_proxy_header(std::string_view text) {
  const std::string name = core::ascii_lower(core::trim_unicode(text));
  // Text of blanks alone is empty after trimming and counts as no choice. The nullopt at the end
  // lets the caller tell an unknown name from that.
  if (name.empty()) return http::ForwardedBy::Either;
  if (name == "x-forwarded-for") return http::ForwardedBy::XForwardedFor;
  if (name == "x-real-ip") return http::ForwardedBy::XRealIp;
  return std::nullopt;
}

std::chrono::seconds resolve_idle_timeout() {
  const auto text = env_var("MORVINTA_IDLE_TIMEOUT_SECONDS");
  if (!text) return kDefaultIdleTimeout;
  // A variable that is set but empty fails the parse too, so it brings the warning as well as the
  // default.
  if (const auto timeout = parse_idle_timeout(*text)) return *timeout;
  core::log::warnf("morvinta", "MORVINTA_IDLE_TIMEOUT_SECONDS \"{}\" is not a number of seconds from 1 to 86400: "
                   "idle connections are kept {} s", *text, kDefaultIdleTimeout.count());
  return kDefaultIdleTimeout;
}

}  // namespace morvinta::server
