#pragma once
// What the server decides on a request's head before it reads the body: a
// route that needs a sign-in is refused (401/403) unless the credentials in
// the head admit the caller, and every body is limited to what its route
// names (the JSON body limit unless an upload route names more). Without
// this, anyone could make the server hold a large body before being refused.
#include <memory>

#include "http/app_state.hpp"
#include "http/http_server.hpp"
#include "http/router.hpp"

namespace morvinta::http {

// REQUIRES: `app` outlives the server that calls the result.
HttpServer::Admit admit_by_route(const Router& app, std::shared_ptr<const AppState> state);

// The server's options for serving `app`: the admission above, and each
// request counted as its person (People) in the handlers' queue, a
// session's user known before its first request is queued.
// REQUIRES: `app` outlives the server.
void serve_app(HttpServer::Options& options, const Router& app, std::shared_ptr<const AppState> state);

}  // namespace morvinta::http
