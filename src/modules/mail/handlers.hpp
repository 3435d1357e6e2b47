#pragma once
// The handlers of the mail routes (routes.cpp), defined in the files by topic.
#include "http/router.hpp"

namespace morvinta::mail {

// email_handlers.cpp
http::Response send_weekly_summary(http::RequestContext& ctx);
http::Response send_monthly_pl(http::RequestContext& ctx);

}  // namespace morvinta::mail
