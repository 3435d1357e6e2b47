// Who may use which route: a client of K, K's bookkeeper, a read-only user
// of K and a bookkeeper of O only, route by route; a refusal changes
// nothing.
#include <gtest/gtest.h>

#include "support/multipart_form.hpp"
#include "world.hpp"

using namespace workbench_test;
using morvinta::harness::FormPart;

namespace {

// The outcome one caller should get from one route; an empty `error` leaves the error key
// unchecked, so just the status is compared.
struct Expect {
  int status;
  std::string error;  // "" when not looked at
};

// One row of the permission table. `expect` is read by position, so its four entries must keep the
// order of the `users` array in the test below; swapping either one alone would test the wrong
// person.
struct Route {
  std::string method, path;
  std::optional<Json> body;  // JSON body; none for a body-less request
  bool upload = false;
  std::array<Expect, 4> expect;  // klant, boek, reader, other
};

// Sends one table row as `user`. The company goes in the query, joined with "&" if the path
// already has a query. An upload row carries no JSON body, so `as` gets false and the multipart
// content type is added here together with a one-file form.
HttpResult call(World& w, const Route& route, const std::string& user, const std::string& query_company) {
  std::string path = route.path + (route.path.find('?') == std::string::npos ? "?" : "&") + "company_id=" + query_company;
  HeaderList headers = w.as(user, route.body.has_value());
  std::string body;
  if (route.body) body = route.body->dump();
  if (route.upload) {
    headers.emplace("content-type", morvinta::harness::multipart_content_type());
    body = morvinta::harness::multipart_body({FormPart{"file", "receipt", std::string("r.pdf")}});
  }
  return w.api.client().request(route.method, path, body, headers);
}

}  // namespace

TEST(WorkbenchAccess, EveryRouteByRole) {
  World w;
  // The routes below name booking 1 in their paths, so it has to exist, and it needs a question
  // thread before resolve and reopen can answer 200.
  w.booking("K", 1, "2024-03-01");
  ASSERT_EQ(w.post(w.boek, "/api/v1/transactions/1/questions?company_id=K", {{"company_id", "K"}, {"body", "?"}}).status,
            200);
  // Gives the DELETE row a real time entry to aim at. Its id is known only at run time, which is
  // why the route table is built after this call.
  const auto entry = w.post(w.boek, "/api/v1/time-entries?company_id=K",
                            {{"company_id", "K"}, {"action", "intake"}, {"minutes", 5}});
  ASSERT_EQ(entry.status, 200) << entry.body;
  const std::string entry_id = std::to_string(entry.json()["id"].get<std::int64_t>());

  // Two kinds of refusal: `denied` is a 400 with a permission key, `forbidden` a 403 whose key is
  // left open. The reader gets the first on the client pages and the second on writes.
  const Expect ok{200, ""}, denied{400, "error.permission_denied"}, forbidden{403, ""};
  const Expect client_cannot{403, "error.question.client_cannot_resolve"};
  const Json post_body = {{"company_id", "K"}, {"body", "Wat is dit?"}};
  const Json time_body = {{"company_id", "K"}, {"action", "controle"}, {"minutes", 30}};
  const Json workflow_body = {{"company_ids", {"K"}}, {"status", "intake"}};
  const Json zip_body = {{"company_ids", {"K"}}, {"fiscal_year", 2024}};
  const std::vector<Route> routes = {
      {"GET", "/api/v1/client/dashboard", {}, false, {ok, ok, denied, forbidden}},
      {"GET", "/api/v1/client/transactions", {}, false, {ok, ok, denied, forbidden}},
      {"POST", "/api/v1/client/transactions/1/toggle-private", {}, false, {ok, ok, forbidden, forbidden}},
      {"POST", "/api/v1/client/upload", {}, true, {ok, ok, forbidden, forbidden}},
      {"GET", "/api/v1/transactions/1/questions", {}, false, {ok, ok, ok, forbidden}},
      {"GET", "/api/v1/questions/threads", {}, false, {ok, ok, ok, forbidden}},
      {"POST", "/api/v1/transactions/1/questions", post_body, false, {ok, ok, forbidden, forbidden}},
      {"POST", "/api/v1/transactions/1/questions/resolve", {}, false, {client_cannot, ok, forbidden, forbidden}},
      {"POST", "/api/v1/transactions/1/questions/reopen", {}, false, {client_cannot, ok, forbidden, forbidden}},
      {"GET", "/api/v1/time-entries", {}, false, {ok, ok, ok, forbidden}},
      {"GET", "/api/v1/time-entries/summary", {}, false, {ok, ok, ok, forbidden}},
      {"POST", "/api/v1/time-entries", time_body, false, {denied, ok, forbidden, forbidden}},
      {"DELETE", "/api/v1/time-entries/" + entry_id, {}, false, {denied, ok, forbidden, forbidden}},
      {"POST", "/api/v1/workbench/bulk-workflow", workflow_body, false, {denied, ok, forbidden, forbidden}},
      {"POST", "/api/v1/workbench/bulk-jaarrekening", zip_body, false, {ok, ok, forbidden, forbidden}},
  };
  // Same order as `Route::expect`: index 0 is the client, 1 the bookkeeper, 2 the reader, 3 the
  // outsider.
  const std::array<std::string, 4> users = {w.klant, w.boek, w.reader, w.other};
  // The bookkeeper goes last, so the refusals meet the state it would change.
  for (const std::size_t u : {0u, 2u, 3u, 1u}) {
    for (const auto& route : routes) {
      // Taken anew for each call, because allowed calls in between, such as the client's toggle
      // and upload, change the state legitimately.
      const std::string before = w.state();
      // For routes with a JSON body the outsider puts its own company O in the query while the
      // body still says K. The refusal then has to come from the company in the body; with K in
      // the query it would prove nothing about the body.
      const auto r = call(w, route, users[u], u == 3 && route.body ? "O" : "K");
      const Expect& e = route.expect[u];
      EXPECT_EQ(r.status, e.status) << route.method << " " << route.path << " as " << users[u] << ": " << r.body;
      if (!e.error.empty()) {
        EXPECT_EQ(error_of(r), e.error) << route.path << " as " << users[u];
      }
      if (r.status != 200) {
        EXPECT_EQ(w.state(), before) << route.path << " as " << users[u];
      }
    }
  }
}

TEST(WorkbenchAccess, OnlyThePermissionInTheRequestedCompanyCounts) {
  World w;
  // A client of K who is tied to O as well, without a group there.
  const auto tied = w.api.add_user("tied", {{"K", "Klant"}}, {"K", "O"});
  // Being tied to O gets this user past the company check, so the answer is 400 for the missing
  // permission and not the 403 an outsider gets. The Klant group held in K must not carry over to
  // O.
  auto r = w.get(tied, "/api/v1/client/dashboard?company_id=O");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.permission_denied");
  r = w.get(tied, "/api/v1/client/dashboard?company_id=K");
  EXPECT_EQ(r.status, 200);
  // An API key reads no thread: the threads know sessions only.
  const auto key = w.api.add_api_key(w.boek, "K");
  // The key belongs to the bookkeeper, whose session may read this same list in the table above,
  // so the refusal comes from the kind of credential and not from the user's rights.
  r = w.api.client().get("/api/v1/questions/threads?company_id=K", {{"authorization", "Bearer " + key}});
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(error_of(r), "error.permission_denied");
}
