#pragma once
// The textual check of an issuer address at save time. The peer address is
// checked again at connect time by the outbound fetch; this check turns the
// obvious local and private names away before any lookup.
#include <string_view>

namespace morvinta::oidc {

// Throws Validation "error.oauth.invalid_issuer_url" unless the text starts
// with "https://" (or, with `allow_loopback_http`, "http://") and its host
// is no local or private name or address, by its text and as the URL
// reader reads it (http::host_may_be_requested). `allow_loopback_http` also
// lets 127.0.0.1 through, the address of a test provider on this machine.
void validate_issuer_url(std::string_view text, bool allow_loopback_http);

}  // namespace morvinta::oidc
