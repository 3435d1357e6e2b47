/*
 * Sends raw request bodies to a test server as a signed-in administrator and sorts each answer by
 * how its text begins. The constructor prepares the user and headers that every later request
 * reuses, and outcome() builds on send(). Database lookups bypass HTTP and read through the
 * server's own connection pool.
 */
#include "records/core_bodies_fixture.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

namespace morvinta::core_bodies_test {

namespace {

const std::string kData = "Failed to deserialize the JSON body into the target type: ";
const std::string kSyntax = "Failed to parse the request body as JSON: ";

}  // namespace

std::string without_position(const std::string& text) {
  const auto at = text.rfind(" at line ");
  return at == std::string::npos ? text : text.substr(0, at);
}

CoreBodiesWorld::CoreBodiesWorld() {
  admin_ = api_.add_user("admin", {{"default", "Admin"}});
  headers_ = api_.session_headers(admin_, true);
}

harness::HttpResult CoreBodiesWorld::send(const std::string& method, const std::string& path,
                                          const std::string& body) {
  return api_.client().request(method, path, body, headers_);
}

BodyOutcome CoreBodiesWorld::outcome(const std::string& method, const std::string& path, const std::string& body) {
  const auto r = send(method, path, body);
  BodyOutcome out{r.status, "accepted", r.body};
  // The prefix decides, not the status, so a handler's own 404 still counts as "accepted".
  if (r.body.starts_with(kData)) {
    out.text = without_position(r.body.substr(kData.size()));
  } else if (r.body.starts_with(kSyntax)) {
    out.text = "syntax: " + without_position(r.body.substr(kSyntax.size()));
  } else if (r.status == 415) {
    out.text = "unsupported media type";
  }
  return out;
}

std::string CoreBodiesWorld::text(const std::string& sql) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
}

}  // namespace morvinta::core_bodies_test
