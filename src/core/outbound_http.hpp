#pragma once
// The one client for outside HTTP(S) services (company register, release
// manifest, providers), over libcurl. Each call makes its own connection;
// thread-safe. Redirects are not followed unless asked, so credentials never
// travel to an address nobody configured.
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::core {

struct OutboundRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::chrono::seconds timeout{10};
  std::string user_agent;
  bool follow_redirects = false;
  // Refuse any scheme but https (no plain-text fallback for credentials).
  bool https_only = false;
  // An answer body larger than this fails the call; 0: no limit.
  std::size_t max_response_bytes = 0;
};

struct OutboundResponse {
  long status = 0;
  std::string body;
};

// No answer arrived: the address did not parse, no connection, TLS, time-out.
struct OutboundError : std::runtime_error {
  using std::runtime_error::runtime_error;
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
