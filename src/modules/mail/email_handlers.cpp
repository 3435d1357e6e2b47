// The notice mails a user sends at once: the weekly summary and the monthly
// profit and loss of one company.
#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "modules/mail/handlers.hpp"
#include "modules/mail/mail.hpp"
#include "modules/mail/monthly_pl.hpp"
#include "modules/mail/records.hpp"
#include "modules/mail/weekly_summary.hpp"

namespace morvinta::mail {

namespace {

// A request that cannot be served is the caller's to mend (400), and so is a
// mail the configured server did not take (400 "error.email_send_failed",
// SMTP not configured included); a failed figure read is the server's (500,
// its text only in the log).
http::Response answer(const MailOutcome& outcome) {
  switch (outcome.status) {
    case MailOutcome::Status::Sent: {
      nlohmann::ordered_json out;
      out["status"] = "sent";
      out["to"] = outcome.text;
      return http::Response::json(out);
    }
    case MailOutcome::Status::Refused:
      throw core::ApiError::validation(outcome.text);
    case MailOutcome::Status::NotSent:
      throw http::email_send_failed(outcome.text);
    case MailOutcome::Status::Failed:
      break;
  }
  throw core::ApiError::storage("Email failed: " + outcome.text);
}

}  // namespace

http::Response send_weekly_summary(http::RequestContext& ctx) {
  const auto body = ctx.body<SendWeeklySummaryBody>();
  const std::string& company = ctx.company();
  const auto now = core::now();
  return answer(send_weekly_summary_for_company(*ctx.app().pool, company, core::local_date(now), body.to, now));
}

http::Response send_monthly_pl(http::RequestContext& ctx) {
  const auto body = ctx.body<SendMonthlyPlBody>();
  const std::string& company = ctx.company();
  return answer(mail::send_monthly_pl(*ctx.app().pool, company, body.year, body.month, body.to));
}

}  // namespace morvinta::mail
