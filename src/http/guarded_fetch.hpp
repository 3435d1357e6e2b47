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

namespace morvinta::http {

struct FetchPolicy {
  // Plain http and loopback peers, for a test provider on this machine.
  // Off unless a start-up option turns it on.
  bool allow_loopback_http = false;
};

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

// Sends the request under the policy; any status is an answer. Throws
// FetchError: "builder error", "error sending request", "error following
// redirect" (each with the address suffix) or "request or response body
// error".
core::OutboundResponse guarded_fetch(core::OutboundRequest request, const FetchPolicy& policy);

// Throws FetchError "HTTP status client error (404 Not Found) for url (...)"
// (or "server error") for a status from 400 to 599.
void require_success_status(const core::OutboundResponse& response);

}  // namespace morvinta::http
