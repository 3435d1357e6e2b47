#include <gtest/gtest.h>

#include "http/router.hpp"

using namespace morvinta::http;

namespace {

Handler says(std::string text) {
  return [text](RequestContext& ctx) {
    std::string body = text;
    for (const auto& name : {"id", "rest"}) {
      if (ctx.params.count(name) != 0) body += " " + std::string(name) + "=" + ctx.params.at(name);
    }
    return Response::text(200, body + " path=" + ctx.path);
  };
}

Response call(const Router& router, std::string method, std::string path) {
  Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  RequestContext ctx{request, nullptr, {}, request.path};
  return router.handle(ctx);
}

Middleware tag(std::string value) {
  return [value](RequestContext& ctx, const Next& next) {
    auto r = next(ctx);
    r.body += "|" + value;
    return r;
  };
}

}  // namespace

TEST(Router, MatchesMethodPathParametersNestingAndFallback) {
  Router journals;
  journals.get("/", says("list")).post("/book", says("book")).get("/:id", says("get")).del("/:id", says("delete"));
  Router files;
  files.get("/*rest", says("file"));
  Router root;
  root.nest("/api/v1/journals", journals).nest("/files", files).nest_service("/docs-raw", says("docs"));
  root.fallback(says("fallback"));

  struct Case {
    std::string method, path;
    int status;
    std::string body;
  };
  const std::vector<Case> cases{
      {"GET", "/api/v1/journals", 200, "list path=/"},
      {"POST", "/api/v1/journals/book", 200, "book path=/book"},
      {"GET", "/api/v1/journals/42", 200, "get id=42 path=/42"},
      {"GET", "/api/v1/journals/a%20b", 200, "get id=a b path=/a%20b"},
      {"HEAD", "/api/v1/journals/42", 200, "get id=42 path=/42"},
      {"DELETE", "/api/v1/journals/42", 200, "delete id=42 path=/42"},
      {"PUT", "/api/v1/journals/42", 405, ""},
      {"GET", "/api/v1/journals/42/x", 200, "fallback path=/api/v1/journals/42/x"},
      {"GET", "/files/a/b.txt", 200, "file rest=a/b.txt path=/a/b.txt"},
      {"POST", "/docs-raw/x.md", 200, "docs path=/x.md"},
      {"GET", "/docs-raw", 200, "docs path=/"},
      {"GET", "/docs-rawx", 200, "fallback path=/docs-rawx"},
      {"PATCH", "/", 200, "fallback path=/"},
  };
  for (const auto& c : cases) {
    const auto r = call(root, c.method, c.path);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
  }
  EXPECT_EQ(call(root, "PUT", "/api/v1/journals/42").headers.get("allow"), "GET,HEAD,DELETE");
}

TEST(Router, WithoutFallbackUnmatchedIs404) {
  Router r;
  r.get("/a", says("a"));
  EXPECT_EQ(call(r, "GET", "/b").status, 404);
}

TEST(Router, LayersWrapInOrderAndStayWithTheirRouter) {
  Router api;
  api.get("/api/x", says("x"));
  api.layer(tag("inner")).layer(tag("outer"));
  Router app;
  app.merge(api);
  app.fallback(says("front"));
  app.layer(tag("page"));

  EXPECT_EQ(call(app, "GET", "/api/x").body, "x path=/api/x|inner|outer|page");
  // The merged router's layers do not touch what it does not answer.
  EXPECT_EQ(call(app, "GET", "/other").body, "front path=/other|page");
  // A method refusal of a merged route still passes through its layers.
  EXPECT_EQ(call(app, "POST", "/api/x").body, "|inner|outer|page");
}

TEST(Router, TheMostSpecificRouteAnswersWhateverTheOrder) {
  Router bank;
  bank.get("/:id", says("statement")).get("/*rest", says("any"));
  Router rules;
  rules.get("/", says("rules")).get("/:id", says("rule"));
  Router transactions;
  transactions.get("/:id", says("booking")).get("/years", says("years"));
  Router root;
  root.nest("/api/v1/bank", bank).nest("/api/v1/transactions", transactions).nest("/api/v1/bank/match-rules", rules);

  EXPECT_EQ(call(root, "GET", "/api/v1/bank/7").body, "statement id=7 path=/7");
  EXPECT_EQ(call(root, "GET", "/api/v1/bank/match-rules").body, "rules path=/");
  EXPECT_EQ(call(root, "GET", "/api/v1/bank/match-rules/3").body, "rule id=3 path=/3");
  EXPECT_EQ(call(root, "GET", "/api/v1/bank/a/b").body, "any rest=a/b path=/a/b");
  EXPECT_EQ(call(root, "GET", "/api/v1/transactions/years").body, "years path=/years");
  EXPECT_EQ(call(root, "GET", "/api/v1/transactions/12").body, "booking id=12 path=/12");
}

// Each route says how it takes its body, also through nesting: uploads
// their own limit, spooled ones to a file, all others the JSON limit.
TEST(Router, BodyRulesFollowTheMatchedRoute) {
  Router files;
  files.upload("POST", "/small", 5000, says("small")).spooled_upload("POST", "/big", 1 << 30, says("big"));
  files.get("/big", says("read"));
  Router api;
  api.nest("/files", std::move(files));
  struct Case {
    const char* method;
    const char* path;
    std::uint64_t limit;
    bool spool;
  };
  const Case cases[] = {{"POST", "/files/small", 5000, false},
                        {"POST", "/files/big", 1 << 30, true},
                        {"GET", "/files/big", api.body_limit("GET", "/nowhere"), false},
                        {"POST", "/nowhere", api.body_limit("GET", "/nowhere"), false}};
  for (const auto& c : cases) {
    const auto rule = api.body_rule(c.method, c.path);
    EXPECT_EQ(rule.limit, c.limit) << c.method << " " << c.path;
    EXPECT_EQ(rule.spool, c.spool) << c.method << " " << c.path;
    EXPECT_EQ(api.body_limit(c.method, c.path), c.limit);
  }
  EXPECT_EQ(call(api, "POST", "/files/big").body, "big path=/big");
}
