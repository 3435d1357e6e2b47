#pragma once
// The mail routes under "/api/v1/email".
#include "http/router.hpp"

namespace morvinta::mail {

http::Router build_email_router();

}  // namespace morvinta::mail
