// The accountant package as a download and by mail to the accountant.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/companies/accountant_package.hpp"
#include "modules/companies/archive.hpp"
#include "modules/companies/export_handlers.hpp"
#include "modules/companies/records.hpp"
#include "modules/mail/mail.hpp"
#include "modules/xaf/export.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

namespace {

// The package is of a company that exists, as every company route answers.
void refuse_unknown_company(storage::Pool& pool, const std::string& company) {
  // The lease ends with this function, so the check holds no connection while the caller goes on
  // to build the package from the same pool.
  auto lease = storage::with_storage_errors([&] { return pool.acquire(); });
  xaf::refuse_unknown_company(lease, company);
}

}  // namespace

// An unknown company is refused before any building starts. When the query leaves out
// include_attachments, the documents go in.
Response download_accountant_package(RequestContext& ctx) {
  const auto q = ctx.query<AccountantPackageQuery>();
  const std::string& company = ctx.company();
  refuse_unknown_company(*ctx.app().pool, company);
  // Builds into a temporary file, whose shared ownership passes to the response below; file_name
  // is a separate member and stays readable after that move.
  auto package = build_accountant_package(*ctx.app().pool, company, q.year, q.include_attachments.value_or(true));
  return file_download(std::move(package.file), package.file_name, "application/zip");
}

// Cheap refusals come first: unknown company, then no recipient, and only then the rate limiter,
// so a request without an address uses up no attempt. The audit event comes after sending, so a
// failed mail throws before anything is recorded as sent.
Response email_accountant_package(RequestContext& ctx) {
  const auto body = ctx.body<EmailBundleBody>();
  auto& pool = *ctx.app().pool;
  const std::string& company = ctx.company();
  refuse_unknown_company(pool, company);
  // An empty address counts as absent and falls back to the company's setting.
  std::string to = body.to && !body.to->empty() ? *body.to : storage::get_setting(pool, company, "accountant_email", "");
  if (to.empty()) throw core::ApiError::validation("error.accountant_email_missing");
  // Each mail builds a whole package and contacts the SMTP server.
  ctx.app().action_limiter->hit_or_refuse(rate_limit_client_key(ctx.request.headers), "accountant_email",
      "error.export.rate_limited");
  auto package = build_accountant_package(pool, company, body.year, body.include_attachments);
  // Without a company_name setting the company id stands in, so subject and text always name
  // something.
  const std::string name = storage::get_setting(pool, company, "company_name", company);
  const std::string y = std::to_string(body.year);
  const std::string subject = "Administratie " + y + " \u2014 " + name;
  std::string text = "Beste,\n\nIn de bijlage vindt u de administratie over " + y + " van " + name +
                     ".\n\nInhoud (ZIP):\n- xaf-" + y + ".xml (XAF 3.2 auditfile \u2014 primaire bron)\n- proefbalans-" +
                     y + ".csv (Excel)\n- README.txt (metadata)\n\nMet vriendelijke groet,\nMorvinta (automatische "
                     "verzending)\n";
  // The sender's message replaces the whole standard text; one of only whitespace is ignored. The
  // trimming serves the test, and the message goes out as typed.
  if (body.message && !core::trim_unicode(*body.message).empty()) text = *body.message;
  MailAttachment attachment{package.file_name, "application/zip", {}};
  {
    // The mail needs the archive's bytes in memory, unlike the download, which hands over the
    // file.
    std::ifstream in(package.file->path(), std::ios::binary);
    attachment.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Taken before the attachment is moved into the send call, after which its bytes can't be relied
  // on for the reply.
  const std::size_t size = attachment.bytes.size();
  if (auto failure = send_email(pool, to, subject, text, {std::move(attachment)})) throw email_send_failed(*failure);
  storage::record_audit_event(pool, company, "accountant_email", "accountant_package", y,
                              "to=" + to + " year=" + y);
  nlohmann::ordered_json out;
  out["status"] = "sent";
  out["to"] = to;
  out["filename"] = package.file_name;
  out["size_bytes"] = size;
  return Response::json(out);
}

}  // namespace morvinta::companies
