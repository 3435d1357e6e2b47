// The one place that lists the module's paths.
#include "modules/oidc/routes.hpp"

#include <cstdlib>
#include <string_view>

#include "core/log.hpp"
#include "modules/oidc/handlers.hpp"
#include "modules/oidc/sign_in.hpp"

namespace morvinta::oidc {
using namespace morvinta::http;

namespace {

// Only the exact text "1" turns this on; "true" or an unset variable leaves it off.
bool loopback_providers_allowed() {
  const char* value = std::getenv(kLoopbackProvidersOption);
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

Router build_oauth_router() {
  // One state for the whole router: the callback must find what the login stored in it. The
  // handlers capture the shared pointer, which keeps the state alive after this function returns.
  auto state = std::make_shared<SignOnState>();
  // Read once, when the router is built; a later change of the variable has no effect on it.
  state->policy.allow_loopback_http = loopback_providers_allowed();
  if (state->policy.allow_loopback_http) {
    core::log::warnf(kTarget, "{}=1: sign-on providers over plain http and on 127.0.0.1 are accepted",
                     kLoopbackProvidersOption);
  }
  Router r;
  r.get("/providers", list_oauth_providers, public_route());
  r.post("/providers", [state](RequestContext& ctx) { return save_oauth_provider(ctx, *state); }, admin("admin.settings"));
  r.del("/providers/delete", delete_oauth_provider, admin("admin.settings"));
  r.get("/login", [state](RequestContext& ctx) { return start_oauth_login(ctx, *state); }, public_route());
  r.get("/callback", [state](RequestContext& ctx) { return oauth_callback(ctx, *state); }, public_route());
  return r;
}

}  // namespace morvinta::oidc
