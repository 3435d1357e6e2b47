#include "http/admission.hpp"

#include <charconv>
#include <optional>
#include <utility>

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

// The bytes of the head as sent, near enough: its request line and fields.
std::uint64_t head_size(const Request& head) {
  std::uint64_t size = head.method.size() + head.target.size() + 12;
  for (const auto& field : head.headers.items()) size += field.name.size() + field.value.size() + 4;
  return size;
}

// A JSON body announced past its limit is refused in the body reader's own
// words (its content type judged first), before any of it is read.
bool judged_as_json(const BodyRule& rule) {
  return !rule.spool && (rule.limit == records::kJsonBodyLimit || rule.head_limit != 0);
}

// The refusal of a JSON body past its route's limit, in the body reader's words.
Response json_over_limit(const Request& head) {
  const std::string* content_type = head.headers.find("content-type");
  if (content_type == nullptr || !records::is_json_content_type(*content_type)) {
    return Response::text(415, std::string(records::kMissingJsonContentType));
  }
  return Response::text(413, std::string(records::kBufferPrefix) + "length limit exceeded");
}

std::optional<Response> json_body_refusal(const Request& head, const BodyRule& rule) {
  if (!judged_as_json(rule)) return std::nullopt;
  if (rule.head_limit != 0 && head_size(head) > rule.head_limit) {
    return Response::text(431, "Request header fields too large for this route");
  }
  const auto length = announced_length(head);
  if (!length || *length <= rule.limit) return std::nullopt;
  return json_over_limit(head);
}

}  // namespace

HttpServer::Admit admit_by_route(const Router& app, std::shared_ptr<const AppState> state) {
  return [&app, state = std::move(state)](const Request& head) {
    // The look-ups of a request that may change the books pass the log's
    // gate, as its write will (api_router.cpp).
    std::optional<storage::RequestLease> lease;
    if (state && state->pool) lease.emplace(*state->pool, storage::work_of_method(head.method));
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
    if (judged_as_json(rule)) admission.over_limit = json_over_limit(head);
    if (lease) admission.reads_wait_until = lease->reads_wait_until();
    return admission;
  };
}

void serve_app(HttpServer::Options& options, const Router& app, std::shared_ptr<const AppState> state) {
  if (state && state->people) {
    if (state->pool) state->people->read_sessions_from(state->pool->url());
    options.caller = [people = state->people](const Request& head) { return people->known_person(head); };
    options.identify = [people = state->people](const Request& head) { return people->person_by_session(head); };
  }
  if (state && state->passwords) {
    // Sign-ins waiting for the password gate, and keys waiting for theirs,
    // hold their connections: when those take every place, the largest
    // source of the fuller gate gives one up.
    options.shed_waiter = [gate = state->passwords, keys = state->key_checks] {
      if (!keys) return gate->shed_one();
      core::PasswordGate* fuller = gate.get();
      core::PasswordGate* other = keys.get();
      if (other->waiting() > fuller->waiting()) std::swap(fuller, other);
      return fuller->shed_one() || other->shed_one();
    };
  }
  options.admit = admit_by_route(app, std::move(state));
}

}  // namespace morvinta::http
