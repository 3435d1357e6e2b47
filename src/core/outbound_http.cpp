/*
 * Sends one HTTP request through libcurl and returns the answer, or throws OutboundError when the
 * transfer itself fails; an error status such as 404 comes back as a normal response.
 * send_outbound sets up a fresh handle and lends curl three callbacks that work on its local
 * state: collect_body fills the body up to a limit, collect_header keeps the last answer's
 * headers, and open_checked_socket refuses peers outside the request's policy. That check rests on
 * address_scope and host_address. The flags left in BodySink and SocketGuard then shape the error
 * message.
 */
#include "core/outbound_http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/work_share.hpp"

namespace morvinta::core {

namespace {

struct BodySink {
  std::string* body;
  std::size_t limit;  // 0: none
  // Tells a body over the limit from other failures; curl itself only reports a write error.
  bool overflow = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  // Tested before appending, so the body never grows past the limit: with a limit of 10 and 8
  // bytes held, 2 more fit, while a piece of 3 is refused as a whole.
  if (sink->limit != 0 && sink->body->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body->append(data, n);
  return n;
}

// Keeps the header lines of the last answer: a new status line (after a
// redirect or an interim 1xx answer) starts the list afresh.
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    headers->clear();
    return n;
  }
  const auto colon = line.find(':');
  // The blank line after the headers ends up here. It still returns n, since any other count makes
  // curl abort the transfer.
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

// An address block: the first `bits` bits of `bytes`.
struct Block {
  std::uint8_t bytes[16];
  int bits;
};

// Compares the whole bytes first, then the remaining bits under a mask. For {172, 16} with 12 bits
// that is one whole byte and 4 bits with mask 0xF0: a second byte of 20 masks to 16 and matches,
// 32 does not. The address must have as many bytes as the block's bits reach into.
bool in_block(const std::uint8_t* address, const Block& block) {
  const int whole = block.bits / 8, rest = block.bits % 8;
  if (std::memcmp(address, block.bytes, static_cast<std::size_t>(whole)) != 0) return false;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (address[whole] & mask) == (block.bytes[whole] & mask);
}

template <std::size_t N>
bool in_any(const std::uint8_t* address, const Block (&blocks)[N]) {
  for (const auto& block : blocks) {
    if (in_block(address, block)) return true;
  }
  return false;
}

// The IPv4 special-purpose registry: every block whose addresses are not
// globally reachable (this network, private, shared, link-local, protocol
// assignments, the three documentation networks, the deprecated 6to4 relay,
// benchmarking, multicast, reserved and broadcast).
constexpr Block kSpecialIpv4[] = {
    {{0}, 8},          {{10}, 8},           {{100, 64}, 10},   {{169, 254}, 16},   {{172, 16}, 12},
    {{192, 0, 0}, 24}, {{192, 0, 2}, 24},   {{192, 88, 99}, 24}, {{192, 168}, 16}, {{198, 18}, 15},
    {{198, 51, 100}, 24}, {{203, 0, 113}, 24}, {{224}, 4},     {{240}, 4},
};

// Inside the global unicast block 2000::/3 (everything outside it is
// loopback, unspecified, IPv4-mapped or -translated, discard-only, unique-
// or link-local, multicast or not assigned): the IETF protocol assignments
// (Teredo, benchmarking, ORCHID among them), documentation and 6to4, which
// can lead to any IPv4 peer.
constexpr Block kGlobalIpv6 = {{0x20}, 3};
constexpr Block kSpecialIpv6[] = {
    {{0x20, 0x01, 0x00, 0x00}, 23},
    {{0x20, 0x01, 0x0D, 0xB8}, 32},
    {{0x20, 0x02}, 16},
    {{0x3F, 0xFF, 0x00}, 20},
};

AddressScope ipv4_scope(const std::uint8_t* a) {
  // The table has no block for 127, so without this test loopback would come out as
  // public_unicast.
  if (a[0] == 127) return AddressScope::loopback;
  return in_any(a, kSpecialIpv4) ? AddressScope::restricted : AddressScope::public_unicast;
}

// Works the other way round from IPv4: apart from loopback, an address is restricted unless it
// lies in the global block and outside the special ones. An IPv4-mapped address is therefore
// restricted even when the IPv4 address in it is public.
AddressScope ipv6_scope(const std::uint8_t* a) {
  static constexpr std::uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(a, kLoopback, 16) == 0) return AddressScope::loopback;
  const bool global = in_block(a, kGlobalIpv6) && !in_any(a, kSpecialIpv6);
  return global ? AddressScope::public_unicast : AddressScope::restricted;
}

// Is `address` one of this machine's own interface addresses? A public
// address of the host leads into it as surely as loopback does.
bool host_address(const sockaddr* address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return true;  // unknown: take it for one
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, ::freeifaddrs);
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    const sockaddr* own = i->ifa_addr;
    // An interface may have no address at all. The family must match before the casts below read
    // the address.
    if (own == nullptr || own->sa_family != address->sa_family) continue;
    if (own->sa_family == AF_INET &&
        reinterpret_cast<const sockaddr_in*>(own)->sin_addr.s_addr ==
            reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) {
      return true;
    }
    if (own->sa_family == AF_INET6 && std::memcmp(reinterpret_cast<const sockaddr_in6*>(own)->sin6_addr.s6_addr,
                                                  reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr,
                                                  16) == 0) {
      return true;
    }
  }
  return false;
}

// Shared between send_outbound and the socket callback: the policy goes in, the refusal comes out.
struct SocketGuard {
  PeerPolicy policy;
  bool refused = false;
};

// Opens the socket only for a peer the request's policy allows: the check
// runs on the address that is actually connected to, after name lookup, so
// a name that resolves differently later changes nothing.
curl_socket_t open_checked_socket(void* user, curlsocktype purpose, struct curl_sockaddr* address) {
  auto* guard = static_cast<SocketGuard*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && guard->policy != PeerPolicy::any) {
    // Runs for each connection curl opens, so a redirect to another host is checked as well.
    const AddressScope scope = address_scope(&address->addr);
    // A restricted address meets neither condition. The interface list is read only for public
    // addresses; loopback is decided by the policy alone.
    const bool allowed =
        (scope == AddressScope::public_unicast && !host_address(&address->addr)) ||
        (scope == AddressScope::loopback && guard->policy == PeerPolicy::public_or_loopback);
    if (!allowed) {
      guard->refused = true;
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype, address->protocol);
}

OutboundFailure failure_kind(CURLcode rc, long redirects) {
  switch (rc) {
    case CURLE_URL_MALFORMAT:
      return OutboundFailure::build;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The same code has two causes: with 0 redirects the request's own URL has a scheme that is
      // not allowed, with 1 or more a redirect led to one.
      return redirects > 0 ? OutboundFailure::redirect : OutboundFailure::build;
    case CURLE_TOO_MANY_REDIRECTS:
      return OutboundFailure::redirect;
    case CURLE_WRITE_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RECV_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      return OutboundFailure::body;
    // Name lookup, connection and TLS errors land here, and so does a timeout, even one in the
    // middle of the body.
    default:
      return OutboundFailure::send;
  }
}

}  // namespace

AddressScope address_scope(std::string_view ip) {
  const std::string text(ip);
  std::uint8_t bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return ipv4_scope(bytes);
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return ipv6_scope(bytes);
  // Host names and addresses with a port or brackets parse as neither, so they get the strictest
  // answer.
  return AddressScope::restricted;
}

AddressScope address_scope(const sockaddr* address) {
  if (address == nullptr) return AddressScope::restricted;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return ipv4_scope(reinterpret_cast<const std::uint8_t*>(&in->sin_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return ipv6_scope(in6->sin6_addr.s6_addr);
  }
  return AddressScope::restricted;
}

PeerPolicy configured_url_peers() {
  const char* flag = std::getenv("MORVINTA_ALLOW_MOCK_BASE_URL");
  // Only the exact text 1 admits loopback; unset, "true" or "01" gives public_only.
  return flag != nullptr && std::string_view(flag) == "1" ? PeerPolicy::public_or_loopback : PeerPolicy::public_only;
}

OutboundResponse send_outbound(const OutboundRequest& request) {
  // The first request runs the global set-up, and concurrent ones wait until it is done.
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw OutboundError("could not create an HTTP client");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  // release() empties the owner before reset() takes the list's head, so the list that was just
  // extended is not freed.
  for (const auto& line : request.headers) headers.reset(curl_slist_append(headers.release(), line.c_str()));
  char error_text[CURL_ERROR_SIZE] = {0};
  OutboundResponse response;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // CUSTOMREQUEST only changes the method word; without NOBODY curl would wait for a body that a
  // HEAD answer never has.
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  // These three methods get a body even when it is empty, so that they state a length of 0.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    // curl does not copy the bytes: request.body must stay unchanged until the transfer is over.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  // curl counts this in seconds over the whole transfer, redirects included; 0 means no limit.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  BodySink sink{&response.body, request.max_response_bytes};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  if (request.follow_redirects) curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects get the same list, or an https_only request could be led on to plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
  }
  if (request.max_response_bytes != 0) {
    // Lets curl refuse an answer by its announced length; collect_body counts what really arrives,
    // for answers that announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response_bytes));
  }
  SocketGuard guard{request.peers};
  if (request.peers != PeerPolicy::any) {
    // A proxy would be the peer checked, not the server behind it.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &guard);
  }
  // Declared outside the block so that the wait ends with the transfer, before the result is
  // handled.
  CURLcode rc;
  {
    const OutsideWait waiting;  // lets the share of the request go meanwhile
    rc = curl_easy_perform(c);
  }
  if (rc != CURLE_OK) {
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
    std::string message = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc);
    if (guard.refused) message = "connection to a local or private address refused";
    // Comes last so that it overrides the other texts.
    if (sink.overflow) message = "response larger than " + std::to_string(request.max_response_bytes) + " bytes";
    throw OutboundError(message, sink.overflow ? OutboundFailure::body : failure_kind(rc, redirects));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  // Copied, because curl's string goes when the handle is cleaned up.
  response.url = effective != nullptr ? effective : request.url;
  // Without following, curl still works out where the redirect leads; an answer such as 304
  // without a Location leaves next null.
  if (!request.follow_redirects && response.status >= 300 && response.status < 400) {
    char* next = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
    if (next != nullptr) response.redirect_url = next;
  }
  // A refusal for too many requests says when to come back; callers log it.
  curl_header* retry = nullptr;
  // Index 0 is the first header of that name and -1 the last request of a redirect chain. The
  // value stays text, as it may be seconds or a date.
  if (curl_easy_header(c, "Retry-After", 0, CURLH_HEADER, -1, &retry) == CURLHE_OK && retry != nullptr) {
    response.retry_after = retry->value;
  }
  return response;
}

// Names compare without regard to ASCII case. Of a repeated header the first value is returned.
std::optional<std::string> OutboundResponse::header(std::string_view name) const {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& [key, value] : headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) same = lower(key[i]) == lower(name[i]);
    if (same) return value;
  }
  return std::nullopt;
}

// Returns literals, so the pointer stays valid for the whole run. Codes not listed, 306 or 0 for
// instance, take the default.
const char* reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// For 404 this gives "404 Not Found"; an unlisted code keeps its number before the default text.
std::string status_text(long status) { return std::to_string(status) + " " + reason_phrase(status); }

}  // namespace morvinta::core
