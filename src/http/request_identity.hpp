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

// The request's client address, the one keeper of it for audit rows and
// for the networks below: the socket peer, unless that is a loopback address
// (the local reverse proxy). Then the address the proxy added, in the header
// the operator names (Request::forwarded_by; the other is ignored): the last
// entry of the last x-forwarded-for header (whatever the client wrote before
// it), or the last x-real-ip; with either, x-real-ip only where no
// x-forwarded-for came. "unknown" when that entry is no address. Only a
// request without the header is the peer's own. "unknown" without a peer.
std::string client_address(const Request& request);

// The network a client address counts as for sign-in limits, lock-outs and
// the shares of the server: an IPv6 address by its /64 ("2001:db8:1:1::/64"),
// since one subscriber holds a whole /64; anything else as it is.
std::string address_network(std::string_view address);
// The network of the request's client (client_address).
std::string client_network(const Request& request);
// The site an address belongs to, bounded as a whole besides its network:
// an IPv6 address by its /48 ("2001:db8:1::/48", the most one site is
// given), an IPv4 address by its /24 ("198.51.100.0/24"); anything else as
// it is.
std::string address_source(std::string_view address);
// The source of the request's client (client_address).
std::string client_source(const Request& request);
// The block a site lies in, which the sites of one flood share: an IPv6
// address by its /32 (what one provider is given), an IPv4 address by its
// /16; anything else as it is.
std::string address_block(std::string_view address);
// The block of the request's client (client_address).
std::string client_block(const Request& request);

// A header (its name in lower case) by which a proxy or CDN names the client
// it forwards for: X-Forwarded-*, Forwarded, Via, X-Real-IP, and any other
// name of that shape (one ending in "-ip", "-addr", "-address", ...).
bool names_a_client(std::string_view name);

// The request came straight from this machine: a loopback peer, and no
// header naming a client (names_a_client), whichever one a proxy writes.
bool is_direct_local_request(const Request& request);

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
