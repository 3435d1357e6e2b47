#pragma once
// The handlers of the mailbox router (routes.cpp), defined in the files by
// topic.
#include "http/router.hpp"

namespace morvinta::mailbox {
using namespace morvinta::http;

// messages.cpp
Response list_mailbox_messages(RequestContext& ctx);
Response dismiss_mailbox_message(RequestContext& ctx);
Response download_mailbox_attachment(RequestContext& ctx);
Response process_mailbox_message(RequestContext& ctx);

// poll_routes.cpp
Response trigger_mailbox_poll(RequestContext& ctx);
Response test_mailbox_connection(RequestContext& ctx);

// filters_api.cpp
Response list_mailbox_filters(RequestContext& ctx);
Response create_mailbox_filter(RequestContext& ctx);
Response update_mailbox_filter(RequestContext& ctx);
Response delete_mailbox_filter(RequestContext& ctx);

// Every mailbox route: the request's company, where the route's rule has
// found the caller holding "mailbox.read"; a company the record names must
// be that one.
std::string mailbox_company(RequestContext& ctx, const std::optional<std::string>& requested);

}  // namespace morvinta::mailbox
