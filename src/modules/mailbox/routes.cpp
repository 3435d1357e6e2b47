// The one place that lists the module's paths.
#include "modules/mailbox/routes.hpp"

#include "modules/mailbox/handlers.hpp"

namespace morvinta::mailbox {
using namespace morvinta::http;

Router build_mailbox_router() {
  Router r;
  // The three GET routes ask for member(). The POST, PUT and DELETE routes all ask for
  // needs("mailbox.read"), so that one name covers polling, filter changes and message handling
  // alike, and whoever holds it can do all of them.
  r.get("/messages", list_mailbox_messages, member());
  r.post("/messages/:id/dismiss", dismiss_mailbox_message, needs("mailbox.read"));
  r.post("/messages/:id/process", process_mailbox_message, needs("mailbox.read"));
  r.get("/attachments/:id", download_mailbox_attachment, member());
  // Both this route and the next read a PollNowBody.
  r.post("/poll-now", trigger_mailbox_poll, needs("mailbox.read"));
  r.post("/test-connection", test_mailbox_connection, needs("mailbox.read"));
  r.get("/filters", list_mailbox_filters, member());
  r.post("/filters", create_mailbox_filter, needs("mailbox.read"));
  r.put("/filters/:id", update_mailbox_filter, needs("mailbox.read"));
  r.del("/filters/:id", delete_mailbox_filter, needs("mailbox.read"));
  return r;
}

}  // namespace morvinta::mailbox
