/*
 * Sends an outbound request and follows its redirects by hand, putting each address through the
 * same scheme and host rules before it is asked. One deadline, one redirect count and one request
 * object are carried across the hops, and the request is rewritten in place for the next. Failures
 * surface as FetchError, mostly naming the first URL without its credentials. An error status is
 * still returned as a response; require_success_status turns it into a FetchError.
 */
#include "http/guarded_fetch.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "core/text.hpp"

namespace morvinta::http {

namespace {

// Matches whole labels, with one trailing dot ignored: "localhost." and "db.internal" are local,
// "mylocal" is not.
bool is_local_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  for (const std::string_view name : {"localhost", "local", "internal"}) {
    if (host == name) return true;
    if (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.') return true;
  }
  return false;
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// An absent port leaves nothing after the colon, so two URLs without one compare equal when scheme
// and host do.
std::string origin_of(const core::Url& url) {
  return url.scheme + "://" + url.host + ":" + (url.port ? std::to_string(*url.port) : std::string());
}

// The address may be asked under the policy: its scheme and its host.
std::optional<core::Url> allowed_address(const std::string& address, const FetchPolicy& policy) {
  try {
    auto url = core::parse_url(address);
    const bool scheme = url.scheme == "https" || (policy.allow_loopback_http && url.scheme == "http");
    if (!scheme || !host_may_be_requested(url, policy)) return std::nullopt;
    return url;
  } catch (const core::UrlError&) {
    return std::nullopt;
  }
}

// The name is cut at the colon and lowercased, so "Cookie: a=b" matches; a line without a colon is
// compared whole.
bool is_credential_header(std::string_view line) {
  const std::string name = core::ascii_lower(line.substr(0, line.find(':')));
  return name == "authorization" || name == "cookie" || name == "proxy-authorization";
}

bool is_body_header(std::string_view line) {
  const std::string name = core::ascii_lower(line.substr(0, line.find(':')));
  return name == "content-type" || name == "content-length";
}

}  // namespace

bool host_may_be_requested(const core::Url& url, const FetchPolicy& policy) {
  switch (url.host_kind) {
    case core::HostKind::ipv4:
      if (policy.allow_loopback_http && url.host == "127.0.0.1") return true;
      return core::address_scope(url.host) == core::AddressScope::public_unicast;
    case core::HostKind::ipv6:
      // Strips the brackets of the host, so "[::1]" is judged as "::1".
      return core::address_scope(std::string_view(url.host).substr(1, url.host.size() - 2)) ==
             core::AddressScope::public_unicast;
    case core::HostKind::domain:
      return !is_local_name(url.host);
    case core::HostKind::opaque:
    case core::HostKind::empty:
    case core::HostKind::none:
      break;
  }
  return false;
}

std::string for_url_suffix(const std::string& url) { return " for url (" + core::url_without_credentials(url) + ")"; }

core::OutboundResponse guarded_fetch(core::OutboundRequest request, const FetchPolicy& policy) {
  const std::string first = request.url;
  // Followed here rather than by the client, so that every address on the
  // way is judged by the same rules before it is asked.
  request.follow_redirects = false;
  request.https_only = !policy.allow_loopback_http;
  request.peers = policy.allow_loopback_http ? core::PeerPolicy::public_or_loopback : core::PeerPolicy::public_only;
  request.connect_timeout = kFetchConnectTimeout;
  request.max_response_bytes = kFetchMaxBytes;
  if (request.headers.empty()) request.headers.push_back("Accept: */*");
  // Set once, before the loop, so redirects share the time rather than each starting afresh.
  const auto deadline = std::chrono::steady_clock::now() + kFetchRequestTimeout;

  auto current = allowed_address(request.url, policy);
  if (!current) {
    // Only the two schemes are requests at all; anything else cannot be
    // built. A host that may not be asked is refused as its peer would be.
    bool scheme = false;
    try {
      const auto parsed = core::parse_url(request.url);
      scheme = parsed.scheme == "https" || (policy.allow_loopback_http && parsed.scheme == "http");
    } catch (const core::UrlError&) {
    }
    throw FetchError((scheme ? "error sending request" : "builder error") + for_url_suffix(first));
  }
  for (long redirects = 0;; ++redirects) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    // The remainder is truncated to whole seconds, and a hop that starts with less than one left
    // still gets one.
    request.timeout = std::max(left, std::chrono::seconds(1));
    core::OutboundResponse response;
    try {
      response = core::send_outbound(request);
    } catch (const core::OutboundError& e) {
      switch (e.kind) {
        case core::OutboundFailure::build: throw FetchError("builder error" + for_url_suffix(first));
        case core::OutboundFailure::redirect: throw FetchError("error following redirect" + for_url_suffix(first));
        case core::OutboundFailure::body: throw FetchError("request or response body error");
        case core::OutboundFailure::send: break;
      }
      throw FetchError("error sending request" + for_url_suffix(first));
    }
    // A redirect status without a target goes back to the caller as an ordinary response.
    if (!is_redirect(response.status) || !response.redirect_url) return response;
    // Counts redirects already followed, so at most kFetchMaxRedirects + 1 requests are sent.
    if (redirects == kFetchMaxRedirects) throw FetchError("error following redirect" + for_url_suffix(first));
    auto next = allowed_address(*response.redirect_url, policy);
    if (!next) throw FetchError("error following redirect" + for_url_suffix(first));
    // Compares with the hop just answered, so current must not be updated before this. Headers
    // erased here stay gone, even if a later redirect returns to the first origin.
    if (origin_of(*next) != origin_of(*current)) std::erase_if(request.headers, is_credential_header);
    // As browsers do: a 303, and a 301 or 302 after a POST, asks again with GET.
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && request.method == "POST")) {
      // HEAD stays HEAD. A 307 or 308 never enters this branch and repeats the method and body
      // unchanged.
      if (request.method != "HEAD") request.method = "GET";
      request.body.clear();
      // These describe the body just cleared and would be wrong on a request without one.
      std::erase_if(request.headers, is_body_header);
    }
    request.url = *response.redirect_url;
    current = std::move(next);
  }
}

void require_success_status(const core::OutboundResponse& response) {
  // Anything outside 400 to 599 passes, a 3xx included. The error names response.url, not the URL
  // first asked for.
  if (response.status < 400 || response.status > 599) return;
  const char* kind = response.status < 500 ? "HTTP status client error" : "HTTP status server error";
  throw FetchError(std::string(kind) + " (" + core::status_text(response.status) + ")" + for_url_suffix(response.url));
}

}  // namespace morvinta::http
