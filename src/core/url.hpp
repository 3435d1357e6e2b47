#pragma once
// Absolute URLs read by the WHATWG URL Standard's rules (no base URL), as
// browsers and OpenID Connect providers read them, and written back in its
// normalised form. The failure texts are the ones the sign-on shows.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvinta::core {

// A URL that does not parse; what() is one of "empty host", "invalid
// international domain name", "invalid port number", "invalid IPv4
// address", "invalid IPv6 address", "invalid domain character", "relative
// URL without a base", "URLs more than 4 GB are not supported".
struct UrlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class HostKind { none, domain, ipv4, ipv6, opaque, empty };

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::none;
  std::string host;  // serialised: "example.com", "10.0.0.1", "[::1]"
  std::optional<std::uint16_t> port;  // none for the scheme's default port
  bool opaque_path = false;           // "mailto:x": cannot be a base
  std::string opaque;                 // the path when opaque_path
  std::vector<std::string> segments;  // the path's segments, percent-encoded
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  bool has_host() const { return host_kind != HostKind::none; }
  // "/a/b" (or the opaque path).
  std::string path() const;
  std::string serialize() const;
};

// Parses `input` as an absolute URL. Throws UrlError.
Url parse_url(std::string_view input);

// The address as it may be shown or logged: without user name and password
// (normalised when it parses; otherwise the text between "//" and the last
// "@" of the authority is dropped).
std::string url_without_credentials(std::string_view input);

// Adds one path segment the way a URL's segment list grows: a path that is
// exactly "/" is replaced, any other gains "/" and the segment. Throws
// UrlError("Url: Path segments is cannot-be-a-base") for an opaque path.
void push_path_segment(Url& url, std::string_view segment);

// application/x-www-form-urlencoded bytes: a space is "+", ASCII letters,
// digits and "*-._" stay, every other byte is "%" and two upper-case hex
// digits.
std::string form_urlencode(std::string_view text);
// "a=1&b=2" from the pairs in order.
std::string form_urlencode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// Appends the pairs to the URL's query (after "&" when it already holds
// something), keeping any fragment after it.
void append_query_pairs(Url& url, const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace morvinta::core
