#pragma once
// The one client for outside HTTP(S) services (company register, release
// manifest, providers), over libcurl. Each call makes its own connection;
// thread-safe. Redirects are not followed unless asked, so credentials never
// travel to an address nobody configured.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sockaddr;

namespace morvinta::core {

// Where an address leads, for refusing peers that would let an outside
// party reach this machine or its network through the server.
enum class AddressScope {
  public_unicast,
  loopback,  // 127.0.0.0/8, ::1
  // every other address that is not globally reachable (the IPv4 and IPv6
  // special-purpose registries: private, shared, link-local, documentation,
  // benchmarking, reserved, multicast, unique-local, IPv4-mapped and
  // -translated IPv6, 6to4, ...), or no IP address at all
  restricted,
};
AddressScope address_scope(std::string_view ip);
AddressScope address_scope(const sockaddr* address);

// Which peers a request may connect to, checked for every connection it
// makes (redirects included) on the address actually connected to. Both
// checked policies also refuse this machine's own interface addresses,
// public ones included: they lead into it as loopback does.
enum class PeerPolicy { any, public_only, public_or_loopback };

// The peers of a request whose address comes from a setting or from a user
// (providers, release manifest, exchange-rate service, company register):
// public addresses only; with MORVINTA_ALLOW_MOCK_BASE_URL=1 in the
// environment also loopback, where the tests stand their fake services up.
// Mail hosts (SMTP, IMAP) and the local OCR service are not requested
// through this policy.
PeerPolicy configured_url_peers();

// How a request failed, for callers that word the kinds apart.
enum class OutboundFailure {
  build,     // the address cannot be requested (syntax, scheme)
  send,      // connection, name lookup, refused peer, TLS, time-out
  redirect,  // too many redirects or one to a refused scheme
  body,      // the answer broke off or passed the size limit
};

struct OutboundRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::chrono::seconds timeout{10};
  std::string user_agent;
  bool follow_redirects = false;
  long max_redirects = 10;  // with follow_redirects
  PeerPolicy peers = PeerPolicy::any;
  bool https_only = false;                  // also every redirect
  std::chrono::seconds connect_timeout{0};  // 0: the client's default
  std::size_t max_response_bytes = 0;       // 0: no limit
};

struct OutboundResponse {
  long status = 0;
  std::string body;
  std::string url;  // the address that answered, after any redirects
  std::optional<std::string> retry_after;  // its Retry-After header, when it sent one
  // The header lines of the final answer, names as sent, values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;
  // Where a redirect answer (3xx with a Location) leads, made absolute,
  // when the request did not follow it itself.
  std::optional<std::string> redirect_url;

  // The value of the first header of that name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
};

// No answer arrived: the address did not parse, no connection, TLS, time-out.
struct OutboundError : std::runtime_error {
  using std::runtime_error::runtime_error;
  OutboundError(const std::string& message, OutboundFailure failure)
      : std::runtime_error(message), kind(failure) {}
  OutboundFailure kind = OutboundFailure::send;
};

// Sends the request and waits for the whole answer, whatever its status.
// Throws OutboundError with the client's description.
OutboundResponse send_outbound(const OutboundRequest& request);

// The standard reason phrase of an HTTP status ("<unknown status code>"
// for one it does not know), as clients show a status received.
const char* reason_phrase(long status);

// "404 Not Found": the status and its reason phrase.
std::string status_text(long status);

}  // namespace morvinta::core
