#pragma once
// The handlers of "/api/v1/oauth" and the state the sign-on keeps between
// its start and its callback.
#include <memory>

#include "http/guarded_fetch.hpp"
#include "http/router.hpp"
#include "modules/oidc/pending.hpp"
#include "storage-sqlite/master_key.hpp"

namespace morvinta::oidc {

// Made once when the router is built, for the life of the process.
struct SignOnState {
  PendingSignOnStore pending;
  http::FetchPolicy policy;
};

// Set only by a test harness: plain http and loopback providers pass.
inline constexpr const char* kLoopbackProvidersOption = "MORVINTA_OIDC_ALLOW_LOOPBACK_HTTP";

// The integrations master key that seals the client secrets.
storage::MasterKey sealing_key(const http::AppState& app);

http::Response list_oauth_providers(http::RequestContext& ctx);
http::Response save_oauth_provider(http::RequestContext& ctx, const SignOnState& sign_on);
http::Response delete_oauth_provider(http::RequestContext& ctx);
http::Response start_oauth_login(http::RequestContext& ctx, SignOnState& sign_on);
http::Response oauth_callback(http::RequestContext& ctx, SignOnState& sign_on);

}  // namespace morvinta::oidc
