// Who may reach a handler, and for which company: the authentication
// middleware, the guards and the audit trail, through a real server.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "http/guards.hpp"
#include "core/api_error.hpp"
#include "http/request_identity.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;

namespace {

// A small module that answers with what the guards make of the caller.
http::Router probe_module() {
  // The same routes serve under several prefixes, so a test tells the middleware's work from a
  // guard's by choosing the prefix. The plain handlers hold no guard, and a refusal there can only
  // have come before them.
  http::Router r;
  r.get("/", [](http::RequestContext& ctx) {
    nlohmann::ordered_json out;
    // Resolved first, because a refusal throws and ends the handler before anything of the caller
    // is put in the answer.
    out["company"] = http::resolve_company_access(ctx);
    // No session user is no error here: the field is then an empty string.
    out["user"] = http::session_user_from_header(ctx.app(), ctx.request.headers).value_or("");
    // Read from the request as the handler sees it, after the middleware, so a test can compare it
    // with what the client sent.
    out["key_company"] = ctx.request.headers.get("x-morvinta-key-company");
    return http::Response::json(out);
  });
  // Guards nothing and so answers 200 to whoever the middleware lets through.
  r.post("/", [](http::RequestContext&) { return http::Response::json(nlohmann::ordered_json::object()); });
  // The path parameter gives the audit trail an entity id to record.
  r.put("/:id", [](http::RequestContext&) { return http::Response::json(nlohmann::ordered_json::object()); });
  // Reaches its handler and fails there with a 400, which the audit test needs. The return type is
  // spelled out because a body that only throws would be deduced as void.
  r.post("/fail", [](http::RequestContext&) -> http::Response { throw core::ApiError::validation("nope"); });
  r.post("/member", [](http::RequestContext& ctx) {
    // Without a company_id the question is about "default". This guard asks for membership, not
    // for a permission key.
    http::require_company_member(ctx, http::requested_company(ctx.request.query).value_or("default"));
    return http::Response::json(nlohmann::ordered_json::object());
  });
  r.post("/permission", [](http::RequestContext& ctx) {
    // Two gates in order: the caller must first have access to the company asked for, then hold
    // bank.import in it.
    http::require_permission(ctx, http::resolve_company_access(ctx), "bank.import");
    return http::Response::json(nlohmann::ordered_json::object());
  });
  r.post("/admin", [](http::RequestContext& ctx) {
    nlohmann::ordered_json out;
    // The guard returns the id of the administrator it found, and the test compares that with the
    // user it signed in.
    out["user"] = http::require_admin_permission(ctx.app().pool.operator*(), ctx.request.headers, "admin.settings");
    return http::Response::json(out);
  });
  return r;
}

// Mounts one module four times so that the same handlers meet different rules: a company-bound
// path, an auth path open to signed-in users, a public path and its protected neighbour. The
// single_user switch is handed on to the harness and is off unless a test asks for it.
ApiHarnessOptions with_probe(bool single_user = false) {
  ApiHarnessOptions o;
  o.modules.emplace_back("/api/v1/probe", probe_module());
  o.modules.emplace_back("/api/v1/auth/probe", probe_module());
  o.modules.emplace_back("/api/v1/oauth/login-probe", probe_module());  // public by its prefix
  o.modules.emplace_back("/api/v1/oauth/probe", probe_module());
  o.single_user = single_user;
  return o;
}

// A server with a fixed cast of users, built anew for each test that declares one. The strings
// hold user ids, filled in by the constructor once the harness runs. A user's roles are pairs of
// company and group, and the companies they are tied to are a separate list, so a role can exist
// without a tie.
struct World {
  ApiHarness api{with_probe()};
  std::string admin, acme_admin, member, loner, reader, inactive;
  World() {
    // Comes before the users, whose roles and ties name these companies.
    api.add_companies_with_groups({"acme", "beta"});
    // Has the Admin role in "default" but is tied to no company, which is how the tests tell
    // administrator rights from membership.
    admin = api.add_user("admin", {{"default", "Admin"}});
    acme_admin = api.add_user("acme-admin", {{"acme", "Admin"}}, {"acme"});
    member = api.add_user("member", {{"acme", "Boekhouder"}}, {"acme"});
    // Neither role nor company: whatever this user may do is open to any signed-in user.
    loner = api.add_user("loner");
    reader = api.add_user("reader", {{"default", "Readonly"}});
    // Has the same role as admin and differs in the last argument, so a 401 for this user is due
    // to the account's state and not to missing rights.
    inactive = api.add_user("inactive", {{"default", "Admin"}}, {}, false);
  }
  HeaderList session(const std::string& user) { return api.session_headers(user); }
};

}  // namespace

TEST(AuthMiddleware, SessionCallers) {
  World w;
  const auto client = w.api.client();
  // One request and the status it must get. The caller is a label, since the user ids are known
  // only once the World exists.
  struct Case {
    std::string who;
    std::string method;
    std::string target;
    int status;
  };
  // A target without company_id asks for "default", which is why member gets 403 on the bare path.
  // Each company named must be allowed: acme with beta is refused, acme twice is not. In "+acme+"
  // the plus signs decode to blanks, which do not count, while "ACME" is another company because
  // case does.
  const std::vector<Case> cases{
      {"none", "GET", "/api/v1/probe", 401},
      {"admin", "GET", "/api/v1/probe", 200},
      {"admin", "GET", "/api/v1/probe?company_id=beta", 200},
      {"acme_admin", "GET", "/api/v1/probe?company_id=acme", 200},
      // An administrator of one company is no administrator of another.
      {"acme_admin", "GET", "/api/v1/probe?company_id=beta", 403},
      {"member", "GET", "/api/v1/probe?company_id=acme", 200},
      {"member", "GET", "/api/v1/probe?company_id=%61cme", 200},  // decoded as the handler decodes it
      {"member", "GET", "/api/v1/probe?company_id=+acme+", 200},
      {"member", "GET", "/api/v1/probe?company_id=beta", 403},
      {"member", "GET", "/api/v1/probe", 403},
      {"member", "GET", "/api/v1/probe?company_id=acme&company_id=beta", 403},
      {"member", "GET", "/api/v1/probe?company_id=acme&company_id=acme", 200},
      {"member", "GET", "/api/v1/probe?company_id=ACME", 403},
      // A user in no company has nothing of "default" but their own account.
      {"loner", "GET", "/api/v1/probe", 403},
      {"loner", "GET", "/api/v1/probe?company_id=acme", 403},
      {"loner", "POST", "/api/v1/auth/probe?company_id=acme", 200},  // the auth routes are open to every user
      {"reader", "GET", "/api/v1/probe", 200},
      {"reader", "POST", "/api/v1/probe", 403},
      {"reader", "PUT", "/api/v1/probe/1", 403},
      {"reader", "POST", "/api/v1/auth/probe", 200},
      {"inactive", "GET", "/api/v1/probe", 401},
  };
  for (const auto& c : cases) {
    // Stays empty for "none", which matches no label below, so that request goes out without
    // credentials.
    HeaderList headers;
    if (c.who == "admin") headers = w.session(w.admin);
    if (c.who == "acme_admin") headers = w.session(w.acme_admin);
    if (c.who == "member") headers = w.session(w.member);
    if (c.who == "loner") headers = w.session(w.loner);
    if (c.who == "reader") headers = w.session(w.reader);
    if (c.who == "inactive") headers = w.session(w.inactive);
    // Only the requests that change something carry a body, an empty JSON object.
    const auto r = client.request(c.method, c.target, c.method == "GET" ? "" : "{}", headers);
    EXPECT_EQ(r.status, c.status) << c.who << " " << c.method << " " << c.target << " " << r.body;
    // The refusals in this table come from the middleware and have no body, unlike a guard's,
    // which is JSON with an error_key. The body is checked only when the status is right, so that
    // a wrong status is not reported twice.
    if (c.status >= 400 && r.status == c.status) { EXPECT_EQ(r.body, ""); }
  }
}

TEST(AuthMiddleware, SessionStateAndPublicPaths) {
  World w;
  const auto client = w.api.client();
  // Ended a second before it was made. It belongs to admin, who has every right here, so only the
  // session can be the reason for the 401.
  const std::string expired = w.api.add_session(w.admin, std::chrono::seconds(-1));
  // Has an hour left to run, so its refusal comes from the false flag and not from its age.
  const std::string pending = w.api.add_session(w.admin, std::chrono::hours(1), false);
  EXPECT_EQ(client.get("/api/v1/probe", {{"x-session-id", expired}}).status, 401);
  EXPECT_EQ(client.get("/api/v1/probe", {{"x-session-id", pending}}).status, 401);
  EXPECT_EQ(client.get("/api/v1/probe", {{"x-session-id", "no-such-session"}}).status, 401);
  EXPECT_EQ(client.get("/api/v1/probe", {{"authorization", "bearer abc"}}).status, 401);
  // A wrong bearer token is never tried as a session, even beside a good session.
  auto both = w.session(w.admin);
  both.emplace("authorization", "Bearer wrong-token");
  EXPECT_EQ(client.get("/api/v1/probe", both).status, 401);
  // A public path reaches its handler without credentials (whose own guard
  // then refuses); its neighbour is not public.
  const auto open = client.get("/api/v1/oauth/login-probe");
  // The status and the JSON key together show that the handler was reached: the middleware's own
  // refusal of a caller without credentials is a 401.
  EXPECT_EQ(open.status, 403);
  EXPECT_EQ(open.json()["error_key"], "error.access_denied");
  EXPECT_EQ(client.get("/api/v1/oauth/probe").status, 401);
  // Preflights are answered before authentication.
  EXPECT_EQ(client.request("OPTIONS", "/api/v1/probe", "", {{"origin", "http://localhost:8080"},
                                                            {"access-control-request-method", "POST"}})
                .status,
            200);
}

TEST(AuthMiddleware, ApiKeys) {
  World w;
  const auto client = w.api.client();
  const std::string acme_key = w.api.add_api_key(w.member, "acme");
  // Must stay the second key added in this test, because the query below finds it by the id
  // 'key-2'.
  const std::string old_key = w.api.add_api_key(w.admin, "beta", false);
  const std::string reader_key = w.api.add_api_key(w.reader, "default");
  auto bearer = [](const std::string& key) { return HeaderList{{"authorization", "Bearer " + key}}; };

  // The client sends the key-company header itself and names beta. The handler must still read
  // acme, the company the key was made for.
  auto forged = bearer(acme_key);
  forged.emplace("x-morvinta-key-company", "beta");
  const auto own = client.get("/api/v1/probe?company_id=acme", forged);
  // Stops the test on failure, since the next lines parse the body as JSON.
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(own.json()["company"], "acme");
  EXPECT_EQ(own.json()["key_company"], "acme");
  EXPECT_EQ(client.get("/api/v1/probe", bearer(acme_key)).status, 403);  // asks for "default"
  EXPECT_EQ(client.get("/api/v1/probe?company_id=beta", bearer(acme_key)).status, 403);
  // One character too many leaves the start of the key intact, so this shows that a matching
  // prefix alone does not let a caller in.
  EXPECT_EQ(client.get("/api/v1/probe", bearer(acme_key + "x")).status, 401);

  // A key stored without its prefix works and gets the prefix on first use.
  EXPECT_EQ(client.request("POST", "/api/v1/probe?company_id=beta", "{}", bearer(old_key)).status, 200);
  // Read only after the request above, as it is that first use which fills in the prefix.
  SQLite::Statement q(w.api.pool().acquire().db(), "SELECT key_prefix FROM api_keys WHERE id = 'key-2'");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), old_key.substr(0, 8));

  EXPECT_EQ(client.get("/api/v1/probe", bearer(reader_key)).status, 200);
  // The reader's session gets 200 for this same request in SessionCallers. The opening of the auth
  // routes to every user does not extend to API keys.
  EXPECT_EQ(client.request("POST", "/api/v1/auth/probe", "{}", bearer(reader_key)).status, 403);
}

TEST(Guards, PermissionMembershipAndAdministrator) {
  World w;
  const auto client = w.api.client();
  // bank.import belongs to Boekhouder and Admin in their own company only.
  EXPECT_EQ(client.request("POST", "/api/v1/probe/permission?company_id=acme", "{}", w.session(w.member)).status, 200);
  EXPECT_EQ(client.request("POST", "/api/v1/probe/permission?company_id=acme", "{}", w.session(w.acme_admin)).status,
            200);
  // The reader's only role is in "default", so a request about acme is refused whatever that role
  // allows.
  const auto other = client.request("POST", "/api/v1/probe/permission?company_id=acme", "{}", w.session(w.reader));
  EXPECT_EQ(other.status, 403);
  // The installation administrator holds every key in every company, without
  // being a member of it.
  EXPECT_EQ(client.request("POST", "/api/v1/probe/permission?company_id=beta", "{}", w.session(w.admin)).status, 200);
  // An API key acts with its owner's rights in the key's company.
  const auto bearer = [](const std::string& key) { return HeaderList{{"authorization", "Bearer " + key}}; };
  EXPECT_EQ(client.request("POST", "/api/v1/probe/permission?company_id=acme", "{}", bearer(w.api.add_api_key(w.member, "acme")))
                .status,
            200);
  // Sent through the auth path on purpose. On the plain path the middleware refuses a reader's
  // POST with an empty body, and there would be no error_key from the permission guard to look at.
  const auto member_permission = client.request("POST", "/api/v1/auth/probe/permission", "{}", w.session(w.reader));
  EXPECT_EQ(member_permission.json()["error_key"], "error.permission_denied");
  // A key works only where its owner may act: a user in no company has none.
  EXPECT_EQ(client.request("POST", "/api/v1/probe/permission", "{}", bearer(w.api.add_api_key(w.loner, "default"))).status,
            403);

  // A user tied to no company is a member of nothing, "default" included.
  for (const std::string company : {"default", "beta"}) {
    // The auth path again, because it lets loner through to the membership guard, whose own
    // refusal is what is tested.
    EXPECT_EQ(client.request("POST", "/api/v1/auth/probe/member?company_id=" + company, "{}", w.session(w.loner))
                  .json()["error_key"],
              "error.permission_denied");
  }
  // An API key is a member as its owner, within the key's company only.
  const auto member_key = bearer(w.api.add_api_key(w.member, "acme"));
  EXPECT_EQ(client.request("POST", "/api/v1/probe/member?company_id=acme", "{}", member_key).status, 200);
  // The admin is not tied to acme, yet the key passes the membership guard there: administrator
  // rights count as membership, though only in the company of the key, as the beta request shows.
  const auto admin_key = bearer(w.api.add_api_key(w.admin, "acme"));
  EXPECT_EQ(client.request("POST", "/api/v1/probe/member?company_id=acme", "{}", admin_key).status, 200);
  EXPECT_EQ(client.request("POST", "/api/v1/auth/probe/member?company_id=beta", "{}", admin_key).status, 403);
  // The key names acme but its owner has no tie to it, so the key adds nothing to what the owner
  // may do.
  const auto stray_key = bearer(w.api.add_api_key(w.loner, "acme"));
  EXPECT_EQ(client.request("POST", "/api/v1/probe/member?company_id=acme", "{}", stray_key).status, 403);

  EXPECT_EQ(client.request("POST", "/api/v1/probe/admin", "{}", w.session(w.admin)).json()["user"], w.admin);
  const auto not_admin = client.request("POST", "/api/v1/auth/probe/admin", "{}", w.session(w.member));
  EXPECT_EQ(not_admin.status, 403);
  // The "error" field holds the precise reason, while "error_key" in such answers holds only the
  // general one.
  EXPECT_EQ(not_admin.json()["error"], "error.access_denied.admin_only");
}

TEST(Guards, SingleUserModeLetsEveryRequestPass) {
  ApiHarness api(with_probe(true));
  // The guards are called directly here, without a request over the network, so no middleware
  // takes part.
  http::AppState state = api.state();
  http::Headers none;
  http::Request request;
  // Built around an empty request with neither session nor key, the least a caller can bring.
  const http::RequestContext ctx{request, std::make_shared<const http::AppState>(state), {}, "/"};
  EXPECT_NO_THROW(http::require_permission(ctx, "default", "admin.settings"));
  // No company of this name was added, so the guard lets the call pass without needing one.
  EXPECT_NO_THROW(http::require_company_member(ctx, "anything"));
}

TEST(AuditMiddleware, RecordsSuccessfulChangesOnly) {
  World w;
  const auto client = w.api.client();
  const auto session = w.session(w.admin);
  // The company is named once encoded and once plain. Both decode to acme, so the request is
  // allowed and is filed under one company.
  ASSERT_EQ(client.request("POST", "/api/v1/probe?company_id=%61cme&company_id=acme", "{}", session).status, 200);
  // The query is longer than the trail keeps, to show where it is cut.
  ASSERT_EQ(client.request("PUT", "/api/v1/probe/7?" + std::string(200, 'q'), "{}", session).status, 200);
  ASSERT_EQ(client.request("POST", "/api/v1/probe/fail", "{}", session).status, 400);
  ASSERT_EQ(client.get("/api/v1/probe", session).status, 200);
  // Succeeds and is a POST, yet adds no row: changes under the auth path are not part of this
  // trail.
  ASSERT_EQ(client.request("POST", "/api/v1/auth/probe", "{}", session).status, 200);
  // Comes before the query so that the rows of the requests above are in the table when it is
  // read.
  w.api.drain();

  // The filter keeps entries with other actions out of the count, and the order by id puts the
  // POST first, as the checks by index expect.
  SQLite::Statement q(w.api.pool().acquire().db(),
                      "SELECT company_id, user_id, action, entity_type, entity_id, details FROM audit_log "
                      "WHERE action IN ('POST', 'PUT', 'DELETE') ORDER BY id");
  std::vector<std::vector<std::string>> rows;
  while (q.executeStep()) {
    rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                    q.getColumn(3).getString(), q.getColumn(4).getString(), q.getColumn(5).getString()});
  }
  // Five requests, two rows. It stops the test on failure because the rows are indexed next.
  ASSERT_EQ(rows.size(), 2u);
  // The company is stored decoded, but the details keep the target as it was sent. A path without
  // an id is recorded with "-".
  EXPECT_EQ(rows[0], (std::vector<std::string>{"acme", w.admin, "POST", "probe", "-",
                                               "POST /api/v1/probe?company_id=%61cme&company_id=acme"}));
  // With no company_id the row goes to "default". Of the 200 characters of the query 120 are kept,
  // and the method and path before it do not count towards that limit.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"default", w.admin, "PUT", "probe", "7",
                                               "PUT /api/v1/probe/7?" + std::string(120, 'q')}));
}

TEST(ApiRouter, SecurityHeadersAndCors) {
  World w;
  const auto client = w.api.client();
  auto headers = w.session(w.admin);
  // The port matters: this origin is on the allowed list, and the one with port 3000 further down
  // is not.
  headers.emplace("origin", "http://localhost:8080");
  const auto r = client.get("/api/v1/probe", headers);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(r.header("x-frame-options"), "DENY");
  EXPECT_EQ(r.header("x-xss-protection"), "1; mode=block");
  EXPECT_EQ(r.header("referrer-policy"), "strict-origin-when-cross-origin");
  EXPECT_EQ(r.header("permissions-policy"), "camera=(), microphone=(), geolocation=()");
  // The caller's own origin is sent back, not a wildcard.
  EXPECT_EQ(r.header("access-control-allow-origin"), "http://localhost:8080");
  EXPECT_FALSE(r.has_header("content-encoding"));  // the API is never compressed

  // Refusals of the middleware carry the CORS and security headers too.
  const auto refused = client.get("/api/v1/probe", {{"origin", "http://127.0.0.1"}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.header("access-control-allow-origin"), "http://127.0.0.1");
  EXPECT_EQ(refused.header("x-frame-options"), "DENY");

  // Sent without credentials, but only the CORS header is looked at: without it a browser does not
  // let the page read the answer.
  const auto other_port = client.get("/api/v1/probe", {{"origin", "http://localhost:3000"}});
  EXPECT_FALSE(other_port.has_header("access-control-allow-origin"));
}
