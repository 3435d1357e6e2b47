/*
 * Parses absolute URLs into their normalized parts, writes them back as text and builds
 * form-encoded queries. parse_url cleans the input, reads the scheme, cuts off fragment and query,
 * and passes what is left to parse_host, parse_port and parse_path, which fill the same Url. The
 * scheme must be set first, because the rules for slashes, hosts, ports and dropped defaults
 * depend on it. The parts are stored already encoded, so serialize only joins them. Input that
 * cannot be parsed ends in a UrlError.
 */
#include "core/url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <limits>

#include "core/encoding.hpp"
#include "core/text.hpp"

namespace morvinta::core {

namespace {

constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kBadIdna = "invalid international domain name";
constexpr std::string_view kBadPort = "invalid port number";
constexpr std::string_view kBadIpv4 = "invalid IPv4 address";
constexpr std::string_view kBadIpv6 = "invalid IPv6 address";
constexpr std::string_view kBadDomainChar = "invalid domain character";
constexpr std::string_view kRelative = "relative URL without a base";
constexpr std::string_view kTooLong = "URLs more than 4 GB are not supported";

[[noreturn]] void fail(std::string_view message) { throw UrlError(std::string(message)); }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Requires is_hex(c); any other character gives a meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

// None for a scheme without a known port, "file" included, so parse_port then keeps whatever port
// is written.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// The percent-encode sets of the standard, by the byte they test.
enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

// The sets build on one another: path contains query, and userinfo contains path. "%" is in none
// of them, so an escape already in the input, such as "%20", passes through and is not encoded
// twice.
bool in_set(unsigned char c, EncodeSet set) {
  // Controls and every byte outside ASCII are encoded in all sets, so the output is plain ASCII:
  // "é" becomes "%C3%A9".
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0: return false;
    case EncodeSet::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query: return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path: return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string encoded(std::string_view text, EncodeSet set) {
  std::string out;
  append_encoded(out, text, set);
  return out;
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Applied to special hosts after percent-decoding and IDNA, where a "%" still left over is an
// error. In an opaque host "%" is allowed.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 -----------------------------------------------------------------

// A part of an IPv4 address; none when it is no number. Saturates far above
// 2^32 so that a long part still counts as too large.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // The prefix picks the base: "0x7f" is 127, "010" is 8, and "08" is no number because 8 is not
  // an octal digit. A lone "0" is too short for a prefix and stays decimal.
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Only the prefix was there: "0x" counts as 0.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap keeps the next multiplication, by 16 at most, well inside 64 bits, while staying
    // above each limit that parse_ipv4 tests.
    if (value > (1ULL << 40)) value = 1ULL << 40;
  }
  return value;
}

// Returns at least one part, even for an empty host, so callers may use back(). The parts are
// views into host, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides whether a host must be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// counts.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (const char c : last) digits = digits && is_digit(c);
    // All digits is enough even when ipv4_number would refuse the part. "a.09" thus goes to
    // parse_ipv4 and fails there, and is not accepted as a domain.
    if (digits) return true;
  }
  return ipv4_number(last).has_value();
}

std::string parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) fail(kBadIpv4);
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = ipv4_number(part);
    if (!n) fail(kBadIpv4);
    numbers.push_back(*n);
  }
  // Each part but the last stands for exactly one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) fail(kBadIpv4);
  }
  // The last part fills all the bytes the others leave: 32 bits when alone, 8 as the fourth.
  // "127.1" has two parts, so the last may use 24 bits, and the address is 127.0.0.1.
  const std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) fail(kBadIpv4);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---- IPv6 -----------------------------------------------------------------

std::array<std::uint16_t, 8> parse_ipv6_pieces(std::string_view in) {
  std::array<std::uint16_t, 8> pieces{};
  std::size_t index = 0;
  // Index of the piece just after "::". Pieces behind it are stored straight on and moved to the
  // end once their number is known.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reads past the end give a NUL, which is neither digit, ":" nor ".", so looking ahead needs no
  // bounds test.
  const auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') fail(kBadIpv6);
    p += 2;
    // "::" takes up one zero piece at once, so index moves on with it.
    compress = ++index;
  }
  while (p < in.size()) {
    if (index == 8) fail(kBadIpv6);
    if (at(p) == ':') {
      // A second "::" would leave the lengths of the two gaps undecided.
      if (compress) fail(kBadIpv6);
      ++p;
      compress = ++index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    // Stops after four digits; a fifth is then neither ":" nor the end and fails below.
    while (length < 4 && p < in.size() && is_hex(at(p))) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) fail(kBadIpv6);
      // The digits before the dot were read as hexadecimal, so go back and read them again as
      // decimal.
      p -= length;
      // The dotted tail fills two pieces, so at least two must be free.
      if (index > 6) fail(kBadIpv6);
      int seen = 0;
      while (p < in.size()) {
        std::optional<std::uint32_t> part;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            fail(kBadIpv6);
          }
        }
        if (!is_digit(at(p))) fail(kBadIpv6);
        while (is_digit(at(p))) {
          const std::uint32_t d = static_cast<std::uint32_t>(at(p) - '0');
          if (!part) {
            part = d;
          } else if (*part == 0) {
            // Another digit after a leading 0 is refused: "0" is fine, "01" is not.
            fail(kBadIpv6);
          } else {
            part = *part * 10 + d;
          }
          if (*part > 255) fail(kBadIpv6);
          ++p;
        }
        pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + *part);
        ++seen;
        if (seen == 2 || seen == 4) ++index;
      }
      if (seen != 4) fail(kBadIpv6);
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ":" may not end the address; the "::" in "1::" passes, since its second colon
      // still follows.
      if (p >= in.size()) fail(kBadIpv6);
    } else if (p < in.size()) {
      fail(kBadIpv6);
    }
    pieces[index] = static_cast<std::uint16_t>(value);
    ++index;
  }
  if (compress) {
    // Moves the pieces behind "::" to the end, last one first. For "1::2", compress is 2 and index
    // is 3, so one swap takes the 2 from place 2 to place 7 and leaves zeros between.
    std::size_t swaps = index - *compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(pieces[index], pieces[*compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    // Without "::" all eight pieces must be written out.
    fail(kBadIpv6);
  }
  return pieces;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is written "::".
  std::size_t best_start = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // best_len starts at 1, so a lone zero is not shortened, and the strict comparison keeps the
    // first of two equal runs. With no run, best_start stays 8, which no index reaches.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // The piece before has already written its ":", so one more completes the "::"; only a run
      // at the very start needs both.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    std::uint16_t v = pieces[i];
    // The loop runs at least once, so that a zero piece outside the chosen run is written as "0".
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- hosts ------------------------------------------------------------------

std::string percent_decode_bytes(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// UTS #46 processing with the URL Standard's flags: no STD3 rules, hyphens
// unchecked, no DNS length checks, non-transitional, bidi and joiners
// checked.
std::string domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened on the first call and kept for the life of the process. Later calls leave status
  // untouched, so only the null test catches an open that failed earlier.
  static UIDNA* const idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status);
  if (idna == nullptr || U_FAILURE(status)) fail(kBadIdna);
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                          static_cast<int32_t>(out.size()), &info, &status);
  // The first buffer was too small, and length now tells the size needed. The second call starts
  // with a fresh status and info, because ICU does nothing when status already holds a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length) + 1, '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                    static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) fail(kBadIdna);
  // Errors that the flags above cannot switch off but that are accepted here: empty or overlong
  // labels and misplaced hyphens.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~kIgnored) != 0) fail(kBadIdna);
  out.resize(static_cast<std::size_t>(length));
  if (out.empty()) fail(kBadIdna);
  return out;
}

void parse_host(Url& url, std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // "[" alone fails the first test, so the substr below has both brackets to remove.
    if (input.back() != ']' || input.size() < 2) fail(kBadIpv6);
    url.host = serialize_ipv6(parse_ipv6_pieces(input.substr(1, input.size() - 2)));
    url.host_kind = HostKind::ipv6;
    return;
  }
  // Hosts of other schemes are opaque: they are neither decoded, lower-cased nor read as IPv4, and
  // an empty one is allowed.
  if (!special) {
    for (const char c : input) {
      if (forbidden_host_char(static_cast<unsigned char>(c))) fail(kBadDomainChar);
    }
    url.host = encoded(input, EncodeSet::c0);
    url.host_kind = url.host.empty() ? HostKind::empty : HostKind::opaque;
    return;
  }
  // Decoding comes first so that the later checks see the real characters: "ex%41mple.com" ends as
  // "example.com", and a "/" hidden as "%2F" is refused below.
  const std::string domain = utf8_lossy(percent_decode_bytes(input));
  const std::string ascii = domain_to_ascii(domain);
  for (const char c : ascii) {
    if (forbidden_domain_char(static_cast<unsigned char>(c))) fail(kBadDomainChar);
  }
  // Tested on the IDNA result, so digits of other widths, which the mapping turns into ASCII, are
  // recognized as an address too.
  if (ends_in_number(ascii)) {
    url.host = parse_ipv4(ascii);
    url.host_kind = HostKind::ipv4;
    return;
  }
  url.host = ascii;
  url.host_kind = HostKind::domain;
}

void parse_port(Url& url, std::string_view text) {
  // A ":" with nothing after it means no port.
  if (text.empty()) return;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) fail(kBadPort);
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps value small, so a long run of digits cannot overflow it.
    if (value > 65535) fail(kBadPort);
  }
  const auto port = static_cast<std::uint16_t>(value);
  if (default_port(url.scheme) != port) url.port = port;
}

// ---- paths ------------------------------------------------------------------

bool is_single_dot(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }
// The dots may be percent-encoded in either case of the letter; left undetected, such a segment
// would be kept as an ordinary name.
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") || iequals_ascii(s, "%2e%2e");
}

// "C:" is the normalized form; "C|" is accepted too unless normalized_only is set.
bool is_windows_drive_letter(std::string_view s, bool normalized_only) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.segments.size() == 1 && is_windows_drive_letter(url.segments[0], true)) return;
  if (!url.segments.empty()) url.segments.pop_back();
}

// The path from its first "/" (or first character) up to "?" or "#".
void parse_path(Url& url, std::string_view path) {
  const bool special = url.special();
  const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  std::size_t p = 0;
  if (special) {
    if (!path.empty() && is_slash(path[0])) ++p;
  } else if (!path.empty() && path[0] == '/') {
    ++p;
  } else if (path.empty()) {
    return;
  }
  while (true) {
    std::size_t end = p;
    while (end < path.size() && !is_slash(path[end])) ++end;
    const std::string_view raw = path.substr(p, end - p);
    const bool at_end = end >= path.size();
    if (is_double_dot(raw)) {
      shorten_path(url);
      // A dot segment at the end leaves an empty segment, which keeps the final slash: "/a/."
      // becomes "/a/" and "/a/.." becomes "/".
      if (at_end) url.segments.emplace_back();
    } else if (is_single_dot(raw)) {
      if (at_end) url.segments.emplace_back();
    } else {
      std::string segment = encoded(raw, EncodeSet::path);
      // Only the first segment of a file URL can be a drive. "|" is not in the path set, so it
      // survives the encoding and is rewritten here: "C|" becomes "C:".
      if (url.scheme == "file" && url.segments.empty() && is_windows_drive_letter(segment, false)) segment[1] = ':';
      url.segments.push_back(std::move(segment));
    }
    if (at_end) break;
    p = end + 1;
  }
}

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::path() const {
  // An opaque path is one string without segments, such as the address after "mailto:".
  if (opaque_path) return opaque;
  std::string out;
  for (const auto& s : segments) {
    out += '/';
    out += s;
  }
  return out;
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (has_host()) {
    out += "//";
    // A password without a user name is still written, as ":password@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += host;
    // The scheme's default port was already left out by parse_port.
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && segments.size() > 1 && segments[0].empty()) {
    // Without a host, a path starting with "//" would be read back as an authority; "/." in front
    // prevents that, and parsing drops it again.
    out += "/.";
  }
  out += path();
  // Present but empty differs from absent: "a:/b?" keeps its "?".
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Url parse_url(std::string_view raw) {
  if (raw.size() >= std::numeric_limits<std::uint32_t>::max()) fail(kTooLong);
  // Leading and trailing C0 controls and spaces go; tabs and newlines
  // anywhere are dropped.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  input.reserve(raw.size());
  for (const char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  Url url;
  std::size_t p = 0;
  // There is no base to resolve against, so the text must start with a scheme.
  if (input.empty() || !is_alpha(input[0])) fail(kRelative);
  while (p < input.size() && (is_alpha(input[p]) || is_digit(input[p]) || input[p] == '+' || input[p] == '-' ||
                              input[p] == '.')) {
    // Lower-cased here because every later comparison with a scheme name is exact.
    url.scheme += lower(input[p]);
    ++p;
  }
  if (p >= input.size() || input[p] != ':') fail(kRelative);
  ++p;

  // Fragment and query are cut off first; what is left is the hierarchy.
  std::string_view rest = std::string_view(input).substr(p);
  // "#" is searched for first, so that a "?" after it stays in the fragment: "?b#c?d" gives the
  // query "b" and the fragment "c?d".
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = encoded(rest.substr(hash + 1), EncodeSet::fragment);
    rest = rest.substr(0, hash);
  }
  // Kept raw for now and encoded at the end; it is a view into input, as rest is.
  std::optional<std::string_view> query;
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  const bool special = url.special();
  const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  bool authority = false;
  // File URLs have their own branch: the host is optional, and user, password and port are not
  // split off, so a ":" in the host is refused.
  if (url.scheme == "file") {
    url.host_kind = HostKind::empty;
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      rest.remove_prefix(2);
      std::size_t end = 0;
      while (end < rest.size() && !is_slash(rest[end])) ++end;
      const auto host = rest.substr(0, end);
      if (!host.empty() && !is_windows_drive_letter(host, false)) {
        parse_host(url, host, true);
        // "localhost" means the same as no host in a file URL.
        if (url.host == "localhost") url.host.clear();
        if (url.host.empty()) url.host_kind = HostKind::empty;
        rest.remove_prefix(end);
      }
    }
  } else if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    authority = true;
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    authority = true;
  } else if (rest.empty() || rest[0] != '/') {
    // Without a leading slash there is no hierarchy, so the text is kept whole and parse_path is
    // not called.
    url.opaque_path = true;
    url.opaque = encoded(rest, EncodeSet::c0);
  }

  if (authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view auth = rest.substr(0, end);
    rest.remove_prefix(end);
    // The last "@" ends the user part; earlier ones belong to it and are encoded. "u@v@h" has the
    // user "u%40v" and the host "h".
    if (const auto at = auth.rfind('@'); at != std::string_view::npos) {
      const auto info = auth.substr(0, at);
      // Splits at the first ":", so the password may hold more of them. Without one, the whole of
      // info is the user name.
      const auto colon = info.find(':');
      url.username = encoded(info.substr(0, colon), EncodeSet::userinfo);
      if (colon != std::string_view::npos) url.password = encoded(info.substr(colon + 1), EncodeSet::userinfo);
      auth.remove_prefix(at + 1);
      if (auth.empty()) fail(kEmptyHost);
    }
    // The port follows the last ":" outside an IPv6 literal.
    std::string_view host = auth;
    std::optional<std::string_view> port;
    // Colons inside "[::1]" do not count. The scan stops at the first one outside brackets, so
    // "h:1:2" has the port text "1:2", which parse_port refuses.
    bool in_brackets = false;
    for (std::size_t i = 0; i < auth.size(); ++i) {
      if (auth[i] == '[') in_brackets = true;
      if (auth[i] == ']') in_brackets = false;
      if (auth[i] == ':' && !in_brackets) {
        host = auth.substr(0, i);
        port = auth.substr(i + 1);
        break;
      }
    }
    if (host.empty()) {
      if (special || port) fail(kEmptyHost);
      url.host_kind = HostKind::empty;
    } else {
      parse_host(url, host, special);
    }
    if (port) parse_port(url, *port);
  }

  if (!url.opaque_path) parse_path(url, rest);
  // The query of a special URL has "'" encoded as well.
  if (query) url.query = encoded(*query, special ? EncodeSet::special_query : EncodeSet::query);
  return url;
}

std::string url_without_credentials(std::string_view input) {
  try {
    // A URL that parses comes back normalized, so it can differ from input in more than the
    // credentials.
    auto url = parse_url(input);
    url.username.clear();
    url.password.clear();
    return url.serialize();
  } catch (const UrlError&) {
  }
  std::string text(input);
  const auto start = text.find("//");
  if (start == std::string::npos) return text;
  const auto end = text.find_first_of("/?#", start + 2);
  // For text that does not parse, cuts from after "//" through the last "@" before the path, query
  // or fragment: "//u:p@h/x" becomes "//h/x". An "@" further on is left alone.
  const auto at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at > start) text.erase(start + 2, at + 1 - (start + 2));
  return text;
}

void push_path_segment(Url& url, std::string_view segment) {
  if (url.opaque_path) throw UrlError("Url: Path segments is cannot-be-a-base");
  // The path "/" is held as one empty segment; replacing it makes "/" plus "a" into "/a" and not
  // "//a".
  if (url.segments.size() == 1 && url.segments[0].empty()) url.segments.clear();
  url.segments.push_back(encoded(segment, EncodeSet::path));
}

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Form encoding keeps fewer characters than the sets above. A blank becomes "+", so a real "+"
    // must be escaped: "a b+c" gives "a+b%2Bc".
    if (is_alpha(ch) || is_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string form_urlencode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // After the first pair out holds at least "=", so the separator is right even when names and
    // values are empty.
    if (!out.empty()) out += '&';
    out += form_urlencode(name);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

void append_query_pairs(Url& url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string query = url.query.value_or("");
  const std::string added = form_urlencode_pairs(pairs);
  // The existing query is kept as it is, and "&" is added only with text on both sides, so no
  // empty pair arises.
  if (!query.empty() && !added.empty()) query += '&';
  query += added;
  url.query = std::move(query);
}

}  // namespace morvinta::core
