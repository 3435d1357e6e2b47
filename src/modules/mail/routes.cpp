// The one place that lists the module's paths.
#include "modules/mail/routes.hpp"

#include "modules/mail/handlers.hpp"

namespace morvinta::mail {

http::Router build_email_router() {
  http::Router r;
  r.post("/send-weekly-summary", send_weekly_summary, http::needs("report.export").with_write_key());
  r.post("/send-monthly-pl", send_monthly_pl, http::needs("report.export").with_write_key());
  return r;
}

}  // namespace morvinta::mail
