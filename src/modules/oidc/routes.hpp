#pragma once
#include "http/router.hpp"

namespace morvinta::oidc {

// "/api/v1/oauth": provider administration, sign-on start and callback.
http::Router build_oauth_router();

}  // namespace morvinta::oidc
