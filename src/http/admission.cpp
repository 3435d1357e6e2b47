#include "http/admission.hpp"

#include <charconv>
#include <optional>

#include "http/auth_middleware.hpp"
#include "http/records/body.hpp"

namespace morvinta::http {

namespace {

std::optional<std::uint64_t> announced_length(const Request& head) {
  const std::string* text = head.headers.find("content-length");
  if (text == nullptr) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), length);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return length;
}

// A JSON body announced past its limit is refused in the body reader's own
// words (its content type judged first), before any of it is read.
std::optional<Response> json_body_refusal(const Request& head, const BodyRule& rule) {
  if (rule.spool || rule.limit != records::kJsonBodyLimit) return std::nullopt;
  const auto length = announced_length(head);
  if (!length || *length <= rule.limit) return std::nullopt;
  const std::string* content_type = head.headers.find("content-type");
  if (content_type == nullptr || !records::is_json_content_type(*content_type)) {
    return Response::text(415, std::string(records::kMissingJsonContentType));
  }
  return Response::text(413, std::string(records::kBufferPrefix) + "length limit exceeded");
}

}  // namespace

HttpServer::Admit admit_by_route(const Router& app, std::shared_ptr<const AppState> state) {
  return [&app, state = std::move(state)](const Request& head) {
    HttpServer::Admission admission;
    Request request = head;
    RequestContext ctx{request, state, {}, request.path};
    app.describe_route(ctx);
    const std::string* content_type = head.headers.find("content-type");
    const bool json_body = content_type != nullptr && records::is_json_content_type(*content_type) &&
                           (announced_length(head).value_or(0) > 0 || head.headers.has("transfer-encoding"));
    admission.refusal = authentication_refusal(ctx, json_body);
    const auto rule = app.body_rule(head.method, head.path);
    admission.body_limit = rule.limit;
    admission.spool = rule.spool;
    if (!admission.refusal) admission.refusal = json_body_refusal(head, rule);
    return admission;
  };
}

void serve_app(HttpServer::Options& options, const Router& app, std::shared_ptr<const AppState> state) {
  if (state && state->people) {
    if (state->pool) state->people->read_sessions_from(state->pool->url());
    options.caller = [people = state->people](const Request& head) { return people->known_person(head); };
    options.identify = [people = state->people](const Request& head) { return people->person_by_session(head); };
  }
  options.admit = admit_by_route(app, std::move(state));
}

}  // namespace morvinta::http
