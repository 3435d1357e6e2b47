#include "records/route_bodies_fixture.hpp"

namespace morvinta::records_test {

namespace {

constexpr std::string_view value_fault = "Failed to deserialize the JSON body into the target type: ";
constexpr std::string_view text_fault = "Failed to parse the request body as JSON: ";

// The detail without its trailing " at line L column C".
std::string without_position(const std::string& detail) {
  const auto at = detail.rfind(" at line ");
  return at == std::string::npos ? detail : detail.substr(0, at);
}

}  // namespace

BodyOutcome outcome_of(const harness::HttpResult& r) {
  for (const auto prefix : {value_fault, text_fault}) {
    if (r.body.starts_with(prefix)) return {r.status, without_position(r.body.substr(prefix.size()))};
  }
  if (r.body.starts_with("Expected request with") || r.body.starts_with("Failed to deserialize query string")) {
    return {r.status, r.body};
  }
  return {r.status, "reached"};
}

BodyWorld::BodyWorld() {
  // A second company beside "default"; the administrator of "default" acts on both.
  world_.api().add_companies_with_groups({"acme"});
  admin_ = world_.admin_session();
}

harness::HttpResult BodyWorld::send(const std::string& method, const std::string& path, const std::string& raw) {
  auto headers = admin_;
  headers.emplace("Content-Type", "application/json");
  return world_.client().request(method, path, raw, headers);
}

BodyOutcome BodyWorld::outcome(const std::string& method, const std::string& path, const std::string& raw) {
  return outcome_of(send(method, path, raw));
}

}  // namespace morvinta::records_test
