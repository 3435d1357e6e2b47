// The one place that lists the module's paths.
#include "modules/mailbox/routes.hpp"

#include "modules/mailbox/handlers.hpp"

namespace morvinta::mailbox {
using namespace morvinta::http;

Router build_mailbox_router() {
  Router r;
  r.get("/messages", list_mailbox_messages);
  r.post("/messages/:id/dismiss", dismiss_mailbox_message);
  r.post("/messages/:id/process", process_mailbox_message);
  r.get("/attachments/:id", download_mailbox_attachment);
  r.post("/poll-now", trigger_mailbox_poll);
  r.post("/test-connection", test_mailbox_connection);
  r.get("/filters", list_mailbox_filters);
  r.post("/filters", create_mailbox_filter);
  r.put("/filters/:id", update_mailbox_filter);
  r.del("/filters/:id", delete_mailbox_filter);
  return r;
}

}  // namespace morvinta::mailbox
