#pragma once
// The one place where failures become HTTP answers.
#include "api/http.hpp"
#include "api/router.hpp"
#include "core/api_error.hpp"

namespace morvinta::api {

// Status, "error", "error_key" and "error_params" of an ApiError; database
// and internal details go to the log, never to the client.
Response api_error_into_response(const core::ApiError& error);

// Catches ApiError and database errors thrown by handlers and inner layers.
Middleware error_layer();

}  // namespace morvinta::api
