#include "http/admission.hpp"

#include "http/auth_middleware.hpp"

namespace morvinta::http {

HttpServer::Admit admit_by_route(const Router& app, std::shared_ptr<const AppState> state) {
  return [&app, state = std::move(state)](const Request& head) {
    HttpServer::Admission admission;
    Request request = head;
    RequestContext ctx{request, state, {}, request.path};
    admission.refusal = authentication_refusal(ctx);
    admission.body_limit = app.body_limit(head.method, head.path);
    return admission;
  };
}

}  // namespace morvinta::http
