#pragma once
#include "core/password.hpp"
// The one place where failures become HTTP answers.
#include "http/http.hpp"
#include "http/router.hpp"
#include "core/api_error.hpp"

namespace morvinta::http {

// Status, "error", "error_key" and "error_params" of an ApiError; database
// and internal details go to the log, never to the client.
Response api_error_into_response(const core::ApiError& error);

// A failure reported inside an answer that otherwise succeeded (a row of a
// batch or an import, an id of a bulk action): the error's display text,
// except that a database failure shows only its error key; its text goes to
// the log.
std::string failure_text(const core::ApiError& error);

// Too many password checks wait already: from the client's network 429
// "error.auth.rate_limited", in all 503 "error.busy" (both with Retry-After,
// and closing the connection, whose place is wanted).
Response gate_full_into_response(const core::GateFull& full);

// The server has no room for the request now (a connection place, memory
// for its body): 503 "error.busy" with Retry-After, closing the connection.
Response server_busy_response();

// A parameter value for a Validation text "error.key|name=value&...":
// core::refusal_param, so that a reason taken from outside (a parser's or
// a server's message) neither splits nor loses parameters.
std::string error_param(std::string_view value);

// Catches ApiError and database errors thrown by handlers and inner layers.
Middleware error_layer();

}  // namespace morvinta::http
