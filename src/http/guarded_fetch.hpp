#pragma once
// Outbound requests to addresses that someone other than the operator may
// name (an identity provider's metadata, key set and token endpoint): https
// only, the peer address checked at connect time for every connection
// (redirects included), bounded time and size. Failures carry the texts the
// sign-on shows ("error sending request for url (...)", ...).
#include <stdexcept>
#include <string>
#include <vector>

#include "core/outbound_http.hpp"
#include "core/url.hpp"

namespace morvinta::http {

struct FetchPolicy {
  // Plain http and the test doubles' own address 127.0.0.1, for a test
  // provider on this machine. Off unless a start-up option turns it on.
  bool allow_loopback_http = false;
};

// May the host of `url` be asked at all, judged on the host as the URL
// reader normalises it and before any name lookup: no local name
// ("localhost", "*.localhost", "*.local", "*.internal", with or without the
// final dot) and no IP address that is not public, however it is spelled
// ("2130706433", "0x7f.1" and "[::ffff:127.0.0.1]" all read as loopback).
// Under `allow_loopback_http` the address 127.0.0.1 passes as well. The peer
// actually connected to is checked again by the fetch.
bool host_may_be_requested(const core::Url& url, const FetchPolicy& policy);

inline constexpr std::chrono::seconds kFetchConnectTimeout{10};
inline constexpr std::chrono::seconds kFetchRequestTimeout{30};
inline constexpr std::size_t kFetchMaxBytes = 1024 * 1024;
inline constexpr long kFetchMaxRedirects = 10;

// A fetch that failed; what() is the whole failure text.
struct FetchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// " for url (<address>)", the address without any user name or password.
std::string for_url_suffix(const std::string& url);

// Sends the request under the policy, following up to kFetchMaxRedirects
// redirects; every address on the way, the first included, passes the
// scheme rule and host_may_be_requested before it is asked, and a redirect
// to another origin drops the request's credentials (Authorization,
// Cookie). Any status is an answer. Throws
// FetchError: "builder error", "error sending request", "error following
// redirect" (each with the address suffix) or "request or response body
// error".
core::OutboundResponse guarded_fetch(core::OutboundRequest request, const FetchPolicy& policy);

// Throws FetchError "HTTP status client error (404 Not Found) for url (...)"
// (or "server error") for a status from 400 to 599.
void require_success_status(const core::OutboundResponse& response);

}  // namespace morvinta::http
