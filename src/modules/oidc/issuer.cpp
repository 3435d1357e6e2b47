#include "modules/oidc/issuer.hpp"

#include <string>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "http/guarded_fetch.hpp"

namespace morvinta::oidc {

namespace {

[[noreturn]] void refuse() { throw core::ApiError::validation("error.oauth.invalid_issuer_url"); }

// A plain unsigned 8-bit decimal: an optional "+", digits, at most 255.
bool is_u8_decimal(std::string_view s, unsigned& value) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  unsigned v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 255) return false;
  }
  value = v;
  return true;
}

bool is_refused_host(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") || host.ends_with(".internal") ||
      host == "::1") {
    return true;
  }
  for (const std::string_view prefix : {"127.", "10.", "0.", "192.168.", "169.254."}) {
    if (host.starts_with(prefix)) return true;
  }
  if (host.starts_with("172.")) {
    const auto rest = host.substr(4);
    const auto label = rest.substr(0, rest.find('.'));
    unsigned second = 0;
    if (is_u8_decimal(label, second) && second >= 16 && second <= 31) return true;
  }
  return false;
}

}  // namespace

void validate_issuer_url(std::string_view text, bool allow_loopback_http) {
  std::string_view rest;
  if (text.size() >= 8 && text.starts_with("https://")) {
    rest = text.substr(8);
  } else if (allow_loopback_http && text.starts_with("http://")) {
    rest = text.substr(7);
  } else {
    refuse();
  }
  std::string_view host;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    host = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    host = rest.substr(0, rest.find_first_of("/?:#"));
  }
  if (host.empty()) refuse();
  const std::string lowered = core::ascii_lower(host);
  // The test option admits the test doubles' own address, nothing else local.
  const bool test_double = allow_loopback_http && lowered == "127.0.0.1";
  if (!test_double && is_refused_host(lowered)) refuse();
  // The same host as the URL reader reads it, as discovery will ask it:
  // other spellings of loopback and private addresses ("2130706433",
  // "0x7f.0.0.1", "[::ffff:127.0.0.1]") and names with their final dot
  // ("localhost.") lead to the same places. An address that does not read
  // at all is refused by discovery in its own words.
  core::Url url;
  try {
    url = core::parse_url(text);
  } catch (const core::UrlError&) {
    return;
  }
  if (!http::host_may_be_requested(url, http::FetchPolicy{allow_loopback_http})) refuse();
}

}  // namespace morvinta::oidc
