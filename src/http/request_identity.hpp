#pragma once
// Reading who is calling and for which company, the same way everywhere.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.hpp"

namespace morvinta::http {

// A header's first value when it is visible ASCII (tab allowed), else none.
std::optional<std::string> counted_header(const Headers& headers, std::string_view name);

// The bearer token ("Bearer " + token, exact case) of the Authorization header.
std::optional<std::string> bearer_token(const Headers& headers);

// The session token: the text after "Bearer " in Authorization, else the
// whole x-session-id value.
std::optional<std::string> session_token_from_headers(const Headers& headers);

// 127.0.0.0/8, ::1 and IPv4-mapped loopback.
bool is_loopback_address(std::string_view ip);

// The request's client address, the one keeper of it for rate limits,
// lock-outs, audit rows and telling visitors apart: the socket peer, unless
// that is a loopback address (the local reverse proxy). Then the address
// the proxy added: the last entry of the last x-forwarded-for header
// (whatever the client wrote before it), else, without that header, the
// last x-real-ip; "unknown" when that entry is no address. Only a request
// with neither header is the peer's own. "unknown" without a peer.
std::string client_address(const Request& request);

// An address as a proxy writes it (IPv4, IPv6, "[v6]", either with a port),
// in its plain form (an IPv4-mapped IPv6 address as IPv4); none for anything
// else.
std::optional<std::string> forwarded_address(std::string_view entry);

// Every value of a query parameter, decoded as a form (percent escapes, "+"
// as a blank), in order.
std::vector<std::string> query_values(std::string_view raw_query, std::string_view name);

// The company a request names: its first decoded "company_id", trimmed;
// none when absent or blank.
std::optional<std::string> requested_company(std::string_view raw_query);
// True when "company_id" is given more than once with different values.
bool conflicting_company_ids(std::string_view raw_query);

// Now as RFC 3339 UTC text, the form sessions store their expiry in.
std::string now_rfc3339();

}  // namespace morvinta::http
