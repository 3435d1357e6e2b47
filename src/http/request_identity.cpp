/*
 * Turns a request's socket peer, headers and query string into the identity the rest of the server
 * keys on. client_address settles on one address, passing a proxy's header entry through
 * forwarded_address, and client_network, client_source and client_block cut that address to ever
 * wider prefixes; Connection::queue_as_person takes all three as a request's origin. The functions
 * share no state and report unusable input by their result: none, false, "unknown" or the text
 * unchanged.
 */
#include "http/request_identity.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "http/records/query.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"

namespace morvinta::http {

// A value with other characters is reported just like a missing header, so callers have one
// failure to handle.
std::optional<std::string> counted_header(const Headers& headers, std::string_view name) {
  const auto* value = headers.find(name);
  if (value == nullptr || !is_visible_ascii(*value)) return std::nullopt;
  return *value;
}

std::optional<std::string> bearer_token(const Headers& headers) {
  auto value = counted_header(headers, "authorization");
  // The size test also admits "Bearer " with nothing after it, which gives an empty token rather
  // than none; session_token_from_headers then returns that and does not look at x-session-id.
  if (!value || value->size() < 7 || value->compare(0, 7, "Bearer ") != 0) return std::nullopt;
  return value->substr(7);
}

std::optional<std::string> session_token_from_headers(const Headers& headers) {
  if (auto token = bearer_token(headers)) return token;
  return counted_header(headers, "x-session-id");
}

bool is_loopback_address(std::string_view ip) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(ip);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // A mapped address keeps its IPv4 octets in bytes 12 to 15, so byte 12 is the first octet.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

namespace {

bool all_digits(std::string_view text) {
  // Five digits are enough for any port; only the shape is checked, as the number itself is
  // dropped.
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Strips blanks, splits off a port by the entry's shape, then parses the host and prints it back,
// so that one address has one spelling: "[2001:DB8:0::1]:443" gives "2001:db8::1".
std::optional<std::string> forwarded_address(std::string_view entry) {
  while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
  while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
  std::string host;
  bool v6_only = false;
  if (!entry.empty() && entry.front() == '[') {
    const auto close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const auto rest = entry.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && all_digits(rest.substr(1)))) return std::nullopt;
    // For "[::1]:443" the bracket closes at index 4, so three characters from index 1 give "::1".
    host = std::string(entry.substr(1, close - 1));
    v6_only = true;
  } else if (const auto colon = entry.find(':');
             colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    // "a.b.c.d:port"
    if (!all_digits(entry.substr(colon + 1))) return std::nullopt;
    host = std::string(entry.substr(0, colon));
  } else {
    // No colon, or at least two: a bare IPv6 address is taken whole, since its last group could
    // not be told from a port.
    host = std::string(entry);
  }
  char text[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (!v6_only && inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr ? std::optional<std::string>(text) : std::nullopt;
  }
  in6_addr v6{};
  if (host.find(':') == std::string::npos || inet_pton(AF_INET6, host.c_str(), &v6) != 1) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    // Both spellings of an IPv4 client must end as the same text, or it would count as two.
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    return inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr ? std::optional<std::string>(text) : std::nullopt;
  }
  return inet_ntop(AF_INET6, &v6, text, sizeof text) != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

std::string client_address(const Request& request) {
  if (request.peer_ip.empty()) return "unknown";
  if (!is_loopback_address(request.peer_ip)) return request.peer_ip;
  // The proxy appends the peer it saw to whatever the client sent, so only
  // the last entry of the last header is its own; the bytes before it are
  // the client's and decide nothing.
  // A proxy writes only its own header and passes the client's on: the
  // operator names the one theirs writes, and the other decides nothing.
  if (request.forwarded_by != ForwardedBy::XRealIp) {
    const auto forwarded = request.headers.get_all("x-forwarded-for");
    if (!forwarded.empty()) {
      const std::string_view last = forwarded.back();
      const auto comma = last.rfind(',');
      return forwarded_address(comma == std::string_view::npos ? last : last.substr(comma + 1)).value_or("unknown");
    }
  }
  if (request.forwarded_by != ForwardedBy::XForwardedFor) {
    const auto real_ip = request.headers.get_all("x-real-ip");
    if (!real_ip.empty()) return forwarded_address(real_ip.back()).value_or("unknown");
  }
  return request.peer_ip;
}

std::string address_network(std::string_view address) {
  const std::string text(address);
  in6_addr v6{};
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  // Clears the last 8 of 16 bytes, keeping 64 bits: 2001:db8:1:1:aa::5 becomes 2001:db8:1:1::.
  std::memset(&v6.s6_addr[8], 0, 8);
  char out[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET6, &v6, out, sizeof out) == nullptr) return text;
  return std::string(out) + "/64";
}

std::string client_network(const Request& request) { return address_network(client_address(request)); }

std::string address_source(std::string_view address) {
  const std::string text(address);
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    v4.s_addr = htonl(ntohl(v4.s_addr) & 0xFFFFFF00u);
    if (inet_ntop(AF_INET, &v4, out, sizeof out) == nullptr) return text;
    return std::string(out) + "/24";
  }
  in6_addr v6{};
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  // Keeps the first 6 bytes, 48 bits. The suffix added below keeps this key distinct from a /64 or
  // /32 with the same leading text.
  std::memset(&v6.s6_addr[6], 0, 10);
  if (inet_ntop(AF_INET6, &v6, out, sizeof out) == nullptr) return text;
  return std::string(out) + "/48";
}

std::string client_source(const Request& request) { return address_source(client_address(request)); }

std::string address_block(std::string_view address) {
  const std::string text(address);
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    v4.s_addr = htonl(ntohl(v4.s_addr) & 0xFFFF0000u);
    if (inet_ntop(AF_INET, &v4, out, sizeof out) == nullptr) return text;
    return std::string(out) + "/16";
  }
  in6_addr v6{};
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  std::memset(&v6.s6_addr[4], 0, 12);
  if (inet_ntop(AF_INET6, &v6, out, sizeof out) == nullptr) return text;
  return std::string(out) + "/32";
}

std::string client_block(const Request& request) { return address_block(client_address(request)); }

bool names_a_client(std::string_view name) {
  // Proxies and CDNs each name the client in a header of their own
  // (X-Forwarded-For, Forwarded, X-Real-IP, CF-Connecting-IP,
  // True-Client-IP, X-Client-IP, X-Cluster-Client-IP, Fastly-Client-IP,
  // X-Original-Forwarded-For, X-Envoy-External-Address, ...): judged by the
  // shape of the name, so that one not listed here is caught as well.
  for (const std::string_view exact : {"via", "client-ip", "x-originating-ip", "x-proxyuser-ip"}) {
    if (name == exact) return true;
  }
  if (name.find("forward") != std::string_view::npos || name.starts_with("x-envoy-")) return true;
  // "cf-connecting-ip" is caught here by "-ip". A match on an unrelated header only makes
  // is_direct_local_request answer false.
  for (const std::string_view tail : {"-ip", "-ipv4", "-ipv6", "-addr", "-address", "-client"}) {
    if (name.ends_with(tail)) return true;
  }
  return false;
}

bool is_direct_local_request(const Request& request) {
  if (request.peer_ip.empty() || !is_loopback_address(request.peer_ip)) return false;
  for (const auto& header : request.headers.items()) {
    // The name alone decides; the header's value is not read, so even an empty one counts.
    if (names_a_client(header.name)) return false;
  }
  return true;
}

std::vector<std::string> query_values(std::string_view raw_query, std::string_view name) {
  std::vector<std::string> out;
  for (auto& [key, value] : records::query_pairs(raw_query)) {
    // The pairs are a temporary that lives until the loop ends, so values can be moved out; the
    // key is compared exactly, case included.
    if (key == name) out.push_back(std::move(value));
  }
  return out;
}

std::optional<std::string> requested_company(std::string_view raw_query) {
  const auto values = query_values(raw_query, "company_id");
  if (values.empty()) return std::nullopt;
  // Only the first value counts: "company_id=&company_id=7" names no company.
  std::string company = core::trim_unicode(values.front());
  if (company.empty()) return std::nullopt;
  return company;
}

bool conflicting_company_ids(std::string_view raw_query) {
  const auto values = query_values(raw_query, "company_id");
  for (const auto& v : values) {
    // Compared decoded but untrimmed, so "7" and " 7" conflict although requested_company would
    // trim both to "7"; exact repeats do not. With no values the loop never reaches front().
    if (v != values.front()) return true;
  }
  return false;
}

std::string now_rfc3339() { return core::format_rfc3339_utc(core::now()); }

}  // namespace morvinta::http
