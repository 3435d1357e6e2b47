// Poll-now and the connection test of the company's IMAP mailbox.
#include "modules/mailbox/handlers.hpp"

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "modules/mailbox/poll.hpp"
#include "modules/mailbox/records.hpp"

namespace morvinta::mailbox {

using core::ApiError;

// A company without an account of its own still gets a normal answer here, with status "skipped";
// the connection test below refuses the same company with a validation error.
Response trigger_mailbox_poll(RequestContext& ctx) {
  const auto body = ctx.body<PollNowBody>();
  const std::string company = mailbox_company(ctx, body.company_id);
  return Response::json(poll_mailbox_now(*ctx.app().pool, company));
}

Response test_mailbox_connection(RequestContext& ctx) {
  const auto body = ctx.body<PollNowBody>();
  const std::string company = mailbox_company(ctx, body.company_id);
  // Uses the stored settings, so what is tested is what a poll would use.
  const auto settings = load_mailbox_imap_settings(*ctx.app().pool, company);
  if (!settings) throw ApiError::validation("error.mailbox.not_configured");
  try {
    // This handler asks for no mail between the two calls and stores nothing. Only a MailboxError
    // becomes the validation answer below.
    auto session = ImapSession::connect(*settings);
    session.logout();
  } catch (const MailboxError& e) {
    throw ApiError::validation("error.mailbox.connection_failed|reason=" + error_param(e.display()));
  }
  return Response::json(nlohmann::ordered_json{{"status", "ok"}});
}

}  // namespace morvinta::mailbox
