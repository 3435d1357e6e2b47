#include "http/guarded_fetch.hpp"

#include "core/url.hpp"

namespace morvinta::http {

std::string for_url_suffix(const std::string& url) { return " for url (" + core::url_without_credentials(url) + ")"; }

core::OutboundResponse guarded_fetch(core::OutboundRequest request, const FetchPolicy& policy) {
  request.follow_redirects = true;
  request.max_redirects = kFetchMaxRedirects;
  request.https_only = !policy.allow_loopback_http;
  request.peers = policy.allow_loopback_http ? core::PeerPolicy::public_or_loopback : core::PeerPolicy::public_only;
  request.connect_timeout = kFetchConnectTimeout;
  request.timeout = kFetchRequestTimeout;
  request.max_response_bytes = kFetchMaxBytes;
  if (request.headers.empty()) request.headers.push_back("Accept: */*");
  // Only the two schemes are requests at all; anything else is refused
  // before a connection, as an address that cannot be built.
  try {
    const auto parsed = core::parse_url(request.url);
    const bool allowed = parsed.scheme == "https" || (policy.allow_loopback_http && parsed.scheme == "http");
    if (!allowed) throw FetchError("builder error" + for_url_suffix(request.url));
  } catch (const core::UrlError&) {
    throw FetchError("builder error" + for_url_suffix(request.url));
  }
  try {
    return core::send_outbound(request);
  } catch (const core::OutboundError& e) {
    switch (e.kind) {
      case core::OutboundFailure::build: throw FetchError("builder error" + for_url_suffix(request.url));
      case core::OutboundFailure::redirect: throw FetchError("error following redirect" + for_url_suffix(request.url));
      case core::OutboundFailure::body: throw FetchError("request or response body error");
      case core::OutboundFailure::send: break;
    }
    throw FetchError("error sending request" + for_url_suffix(request.url));
  }
}

void require_success_status(const core::OutboundResponse& response) {
  if (response.status < 400 || response.status > 599) return;
  const char* kind = response.status < 500 ? "HTTP status client error" : "HTTP status server error";
  throw FetchError(std::string(kind) + " (" + core::status_text(response.status) + ")" + for_url_suffix(response.url));
}

}  // namespace morvinta::http
