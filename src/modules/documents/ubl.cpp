// The UBL export routes under "/api/v1/ubl": download and preview of a sales
// booking as an invoice.
#include "modules/documents/handlers.hpp"

#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "modules/documents/records.hpp"
#include "modules/documents/ubl_invoice.hpp"

namespace morvinta::documents {

namespace {

UblExport export_for(RequestContext& ctx) {
  const auto q = ctx.query<CompanyNumericIdQuery>();
  const std::string company = ctx.company();
  return gather_ubl_invoice_data(*ctx.app().pool, company, q.id);
}

// An invoice refused answers as every refusal does, its key and parameters
// in "error_key" and "error_params", with a sentence a person reads in
// "error", as the audit file's refusals have.
template <class Write>
Response with_readable_refusals(Write&& write) {
  try {
    return write();
  } catch (const core::ApiError& e) {
    if (e.kind() != core::ApiErrorKind::Validation || e.text().rfind("error.ubl.", 0) != 0) throw;
    auto response = http::api_error_into_response(e);
    auto body = nlohmann::ordered_json::parse(response.body);
    std::map<std::string, std::string> params;
    for (const auto& [name, value] : body["error_params"].items()) {
      params[name] = value.is_string() ? value.template get<std::string>() : value.dump();
    }
    body["error"] = ubl_refusal_sentence(body["error_key"].template get<std::string>(), params);
    return Response::json(body, response.status);
  }
}

}  // namespace

Response download_ubl_invoice(RequestContext& ctx) {
  return with_readable_refusals([&] {
    auto out = export_for(ctx);
    Response r;
    r.headers.set("content-type", "application/xml; charset=utf-8");
    r.headers.set("content-disposition", "attachment; filename=\"" + out.filename + "\"");
    r.body = std::move(out.xml);
    return r;
  });
}

Response preview_ubl_invoice(RequestContext& ctx) {
  return with_readable_refusals([&] {
    auto out = export_for(ctx);
    nlohmann::ordered_json reply;
    reply["filename"] = out.filename;
    const auto size = out.xml.size();
    reply["xml"] = std::move(out.xml);
    reply["size_bytes"] = size;
    return Response::json(reply);
  });
}

}  // namespace morvinta::documents
