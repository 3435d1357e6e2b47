#include "http/static_files.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "http/compression.hpp"
#include "http/http_server.hpp"

namespace morvinta::http {
namespace {

namespace fs = std::filesystem;

// A served directory "root" with a secret file beside it, outside of it.
Response compress_response_then(RequestContext& ctx, const Handler& service) {
  return compression_layer()(ctx, service);
}

class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    base_ = fs::temp_directory_path() / ("morvinta-static-" + std::to_string(rd()) + std::to_string(rd()));
    root_ = base_ / "root";
    fs::create_directories(root_ / "sub");
    fs::create_directories(root_ / "css");
    fs::create_directories(root_ / "emptydir");
    fs::create_directories(root_ / "evil.example");
    write(root_ / "index.html", "<h1>home</h1>");
    write(root_ / "sub" / "index.html", "<h1>sub</h1>");
    write(root_ / "css" / "app.css", "body{}");
    write(root_ / "hello world.txt", "hi");
    write(root_ / "notes.md", "# notes");
    write(base_ / "secret.txt", "top secret");
    write(base_ / "root-secret.txt", "top secret");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  static void write(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

  Response call(const Handler& service, const std::string& method, const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    request_ = Request{};
    request_.method = method;
    request_.target = path;
    request_.path = path;
    for (const auto& [k, v] : headers) request_.headers.add(k, v);
    RequestContext ctx{request_, nullptr, {}, path};
    return service(ctx);
  }
  Response get(const std::string& path) { return call(static_file_service(root_), "GET", path); }

  fs::path base_;
  fs::path root_;
  Request request_;
};

TEST_F(StaticFiles, RootServesIndexHtml) {
  const auto r = get("/");
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(r.file.has_value());
  EXPECT_EQ(fs::canonical(*r.file), fs::canonical(root_ / "index.html"));
  EXPECT_EQ(r.file_size, 13u);
  EXPECT_EQ(r.headers.get("content-type"), "text/html; charset=utf-8");
  EXPECT_TRUE(r.headers.has("last-modified"));
}

TEST_F(StaticFiles, ServesFilesBelowTheRoot) {
  const auto css = get("/css/app.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.headers.get("content-type"), "text/css; charset=utf-8");
  EXPECT_EQ(fs::canonical(*css.file), fs::canonical(root_ / "css" / "app.css"));

  const auto spaced = get("/hello%20world.txt");
  EXPECT_EQ(spaced.status, 200);
  EXPECT_EQ(spaced.file_size, 2u);

  EXPECT_EQ(get("//css///app.css").status, 200);
  EXPECT_EQ(get("/./css/./app.css").status, 200);
}

TEST_F(StaticFiles, DirectoryServesItsIndexAndIsRedirectedToTheSlashForm) {
  const auto sub = get("/sub/");
  EXPECT_EQ(sub.status, 200);
  EXPECT_EQ(fs::canonical(*sub.file), fs::canonical(root_ / "sub" / "index.html"));

  const auto bare = call(static_file_service(root_), "GET", "/sub");
  EXPECT_EQ(bare.status, 307);
  EXPECT_EQ(bare.headers.get("location"), "/sub/");

  // Never a link to another host.
  EXPECT_EQ(get("//evil.example").headers.get("location"), "/evil.example/");
  EXPECT_EQ(get("/\\evil.example").headers.get("location"), "/evil.example/");
}

TEST_F(StaticFiles, WhatNamesNoFileIs404) {
  for (const char* path : {"/missing.js", "/emptydir/", "/sub/missing", "/index.html/", "/css/app.css/x"}) {
    const auto r = get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_FALSE(r.file.has_value()) << path;
  }
}

TEST_F(StaticFiles, OnlyGetAndHead) {
  const auto head = call(static_file_service(root_), "HEAD", "/notes.md");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.get("content-type"), "text/markdown; charset=utf-8");
  EXPECT_EQ(head.file_size, 7u);
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "OPTIONS", "TRACE", "get"}) {
    const auto r = call(static_file_service(root_), method, "/index.html");
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(r.headers.get("allow"), "GET,HEAD") << method;
    EXPECT_FALSE(r.file.has_value()) << method;
  }
}

TEST_F(StaticFiles, AMissingRootAnswers404) {
  const auto service = static_file_service(base_ / "does-not-exist");
  for (const char* path : {"/", "/index.html", "/sub/"}) {
    EXPECT_EQ(call(service, "GET", path).status, 404) << path;
  }
  // A file where the directory should be is no root either.
  EXPECT_EQ(call(static_file_service(base_ / "secret.txt"), "GET", "/").status, 404);
}

class Traversal : public StaticFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(Traversal, NeverLeavesTheRoot) {
  const auto r = get(GetParam());
  EXPECT_EQ(r.status, 404) << GetParam();
  EXPECT_FALSE(r.file.has_value()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Table, Traversal,
                         ::testing::Values("/../secret.txt", "/..", "/../", "/sub/../../secret.txt",
                                           "/%2e%2e/secret.txt", "/%2E%2E/secret.txt", "/.%2e/secret.txt",
                                           "/%2e./secret.txt", "/..%2fsecret.txt", "/..%2Fsecret.txt",
                                           "/..%5csecret.txt", "/..\\secret.txt", "\\..\\secret.txt",
                                           "/sub/%2e%2e/%2e%2e/secret.txt", "/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
                                           "/../../../../../../etc/passwd", "//../secret.txt",
                                           "/../root-secret.txt", "/%252e%252e/secret.txt",
                                           "/index.html%00.png", "/%00", "/sub/../index.html"));

TEST_F(StaticFiles, IfModifiedSinceAnswers304) {
  const auto service = static_file_service(root_);
  const auto first = call(service, "GET", "/notes.md");
  const auto stamp = first.headers.get("last-modified");
  ASSERT_FALSE(stamp.empty());
  const auto again = call(service, "GET", "/notes.md", {{"If-Modified-Since", stamp}});
  EXPECT_EQ(again.status, 304);
  EXPECT_FALSE(again.file.has_value());
  EXPECT_EQ(again.headers.get("last-modified"), stamp);

  const auto old = call(service, "GET", "/notes.md", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}});
  EXPECT_EQ(old.status, 200);
  const auto garbage = call(service, "GET", "/notes.md", {{"If-Modified-Since", "yesterday"}});
  EXPECT_EQ(garbage.status, 200);
  // An entity-tag condition takes precedence; none are sent, so it never matches.
  const auto tagged = call(service, "GET", "/notes.md", {{"If-Modified-Since", stamp}, {"If-None-Match", "\"x\""}});
  EXPECT_EQ(tagged.status, 200);
}

TEST_F(StaticFiles, ServedThroughTheServerWithCompression) {
  // As the application wires it: a nested documentation service and the
  // front end as the fallback, each wrapped in compression.
  std::string script(300000, '\0');
  std::mt19937 rng(3);
  for (auto& c : script) c = "abcdefgh ;(){}\n"[rng() % 15];
  write(root_ / "app.js", script);
  write(root_ / "logo.png", std::string(5000, 'p'));

  Router app;
  app.nest_service("/docs-raw", [service = static_file_service(root_ / "sub")](RequestContext& ctx) {
    return compress_response_then(ctx, service);
  });
  app.fallback([service = static_file_service(root_)](RequestContext& ctx) {
    return compress_response_then(ctx, service);
  });
  HttpServer::Options options;
  options.io_threads = 2;
  options.worker_threads = 2;
  HttpServer server(
      [&](Request& req) {
        RequestContext ctx{req, nullptr, {}, ""};
        return app.handle(ctx);
      },
      options);
  server.bind("127.0.0.1", 0);
  std::thread runner([&] { server.run(); });

  httplib::Client client("127.0.0.1", server.port());
  client.set_decompress(false);
  auto plain = client.Get("/app.js", {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_TRUE(plain->body == script);
  EXPECT_EQ(plain->get_header_value("vary"), "accept-encoding");

  client.set_decompress(true);
  auto gz = client.Get("/app.js", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->get_header_value("content-encoding"), "gzip");
  EXPECT_TRUE(gz->body == script);

  client.set_decompress(false);
  auto png = client.Get("/logo.png", {{"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(png);
  EXPECT_FALSE(png->has_header("content-encoding"));
  EXPECT_EQ(png->body.size(), 5000u);

  auto doc = client.Get("/docs-raw/");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->body, "<h1>sub</h1>");
  auto head = client.Head("/index.html");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("content-length"), "13");
  EXPECT_TRUE(head->body.empty());
  auto post = client.Post("/index.html", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("allow"), "GET,HEAD");
  auto escape = client.Get("/%2e%2e/secret.txt");
  ASSERT_TRUE(escape);
  EXPECT_EQ(escape->status, 404);

  server.stop();
  runner.join();
}

TEST(StaticFileTypes, ByExtension) {
  const std::vector<std::pair<const char*, const char*>> table = {
      {"a.html", "text/html; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.js", "text/javascript; charset=utf-8"},
      {"a.mjs", "text/javascript; charset=utf-8"},
      {"a.json", "application/json"},
      {"a.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.JPEG", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"favicon.ico", "image/x-icon"},
      {"a.woff", "font/woff"},
      {"a.woff2", "font/woff2"},
      {"a.ttf", "font/ttf"},
      {"a.txt", "text/plain; charset=utf-8"},
      {"README.md", "text/markdown; charset=utf-8"},
      {"a.pdf", "application/pdf"},
      {"a.wasm", "application/wasm"},
      {"app.js.map", "application/json"},
      {"archive.tar.gz", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
      {".hidden", "application/octet-stream"},
  };
  for (const auto& [name, type] : table) EXPECT_EQ(content_type_for(name), type) << name;
}

TEST(StaticFileSegments, SplitsAndRefuses) {
  EXPECT_EQ(safe_segments("/a/b%20c/./d/"), (std::vector<std::string>{"a", "b c", "d"}));
  EXPECT_EQ(safe_segments("/"), std::vector<std::string>{});
  EXPECT_EQ(safe_segments(""), std::vector<std::string>{});
  EXPECT_EQ(safe_segments("/a\\b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(safe_segments("/...").value(), std::vector<std::string>{"..."});
  EXPECT_FALSE(safe_segments("/a/../b").has_value());
  EXPECT_FALSE(safe_segments("/a/%2e%2E/b").has_value());
  EXPECT_FALSE(safe_segments("/a%00b").has_value());
}

}  // namespace
}  // namespace morvinta::http
