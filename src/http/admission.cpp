#include "http/admission.hpp"

#include "http/auth_middleware.hpp"

namespace morvinta::http {

HttpServer::Admit admit_by_route(const Router& app, std::shared_ptr<const AppState> state) {
  return [&app, state = std::move(state)](const Request& head) {
    HttpServer::Admission admission;
    Request request = head;
    RequestContext ctx{request, state, {}, request.path};
    admission.refusal = authentication_refusal(ctx);
    const auto rule = app.body_rule(head.method, head.path);
    admission.body_limit = rule.limit;
    admission.spool = rule.spool;
    // A JSON body over its limit is refused as the body reader refuses it.
    if (!rule.spool && rule.limit == records::kJsonBodyLimit) {
      admission.over_limit = Response::text(413, std::string(records::kBufferPrefix) + "length limit exceeded");
    }
    return admission;
  };
}

}  // namespace morvinta::http
