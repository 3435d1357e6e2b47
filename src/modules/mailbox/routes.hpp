/*
 * Declares the function that builds the mailbox module's router.
 */
#pragma once
#include "http/router.hpp"

namespace morvinta::mailbox {

http::Router build_mailbox_router();

}  // namespace morvinta::mailbox
