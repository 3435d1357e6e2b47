// What a running server answers outside the API, and what start-up keeps in
// the database between starts.
#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/test_server.hpp"

namespace fs = std::filesystem;
using namespace morvinta::harness;
using namespace std::chrono_literals;

namespace {

std::string stored_master_key(const fs::path& db) {
  SQLite::Database conn(db.string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(conn, "SELECT value FROM settings WHERE company_id = 'default' AND key = 'integrations_master_key'");
  return q.executeStep() ? q.getColumn(0).getString() : std::string();
}

ProcessOptions options_for(const TempDir& dir) {
  ProcessOptions o;
  o.cwd = dir.path();
  o.env = {{"DATABASE_URL", "sqlite:" + (dir / "m.db").string()}, {"PORT", "0"}};
  return o;
}

}  // namespace

TEST(Serving, FrontEndIndexWithPageHeaders) {
  TestServer server;
  write_file(server.static_dir() / "index.html", "<!doctype html><title>Morvinta</title>");
  const auto r = server.client().get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<!doctype html><title>Morvinta</title>");
  EXPECT_EQ(r.header("cache-control"), "public, max-age=300, must-revalidate");
  EXPECT_EQ(r.header("x-frame-options"), "DENY");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(r.header("referrer-policy"), "strict-origin-when-cross-origin");
  EXPECT_EQ(r.header("permissions-policy"), "camera=(self), microphone=(), geolocation=(), payment=()");
  EXPECT_EQ(r.header("content-security-policy").size(), 237u);
  EXPECT_FALSE(r.has_header("x-xss-protection"));
}

TEST(Serving, UnknownPathsFallToTheFrontEnd) {
  TestServer server;
  fs::create_directories(server.static_dir());
  write_file(server.dir() / "secret.txt", "outside");
  const auto client = server.client();

  const auto missing = client.get("/api/v1/nothing-here");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.header("cache-control"), "public, max-age=300, must-revalidate");

  const auto post = client.request("POST", "/no/such/path", "{}");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("allow"), "GET,HEAD");

  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/a/../../secret.txt", "/..%2fsecret.txt"}) {
    const auto r = client.get(path);
    EXPECT_NE(r.body, "outside") << path;
    EXPECT_NE(r.status, 200) << path;
  }
}

TEST(Serving, DocumentationIsNeverCached) {
  TestServer server;
  write_file(server.dir() / "docs" / "x.md", "# Handleiding");
  const auto r = server.client().get("/docs-raw/x.md");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "# Handleiding");
  EXPECT_EQ(r.header("cache-control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(r.header("permissions-policy"), "camera=(self), microphone=(), geolocation=(), payment=()");
}

TEST(Serving, MasterKeyIsCreatedOnceAndKept) {
  TempDir dir;
  std::string first;
  {
    ChildProcess child(options_for(dir));
    ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server listening", &child)) << child.stderr_text();
    first = stored_master_key(dir / "m.db");
  }
  ASSERT_EQ(first.size(), 44u);
  EXPECT_EQ(first.back(), '=');
  fs::rename(dir / "morvinta.log", dir / "first.log");
  {
    ChildProcess child(options_for(dir));
    ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Open http", &child)) << child.stderr_text();
  }
  EXPECT_EQ(stored_master_key(dir / "m.db"), first);
  EXPECT_EQ(read_file(dir / "morvinta.log").find(first), std::string::npos) << "the key must never be logged";
}

TEST(Serving, UnusableStoredMasterKeyEndsStartUp) {
  struct Case {
    std::string stored;
    std::string detail;
  };
  const std::vector<Case> cases{
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Crypto(\"base64 decode: "},     // 43 characters, no padding
      {"AAAAAAAAAAAAAAAAAAAAAA==", "Crypto(\"master-key has wrong length 16 (expected 32)\")"},
      {"", "Crypto(\"master-key has wrong length 0 (expected 32)\")"},
      {"not base64 at all!", "Crypto(\"base64 decode: "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    {
      ChildProcess child(options_for(dir));
      ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server listening", &child)) << child.stderr_text();
    }
    {
      SQLite::Database conn((dir / "m.db").string(), SQLite::OPEN_READWRITE);
      SQLite::Statement u(conn, "UPDATE settings SET value = ?1 WHERE key = 'integrations_master_key'");
      u.bind(1, c.stored);
      ASSERT_EQ(u.exec(), 1);
    }
    const auto result = run_to_exit(options_for(dir));
    EXPECT_EQ(result.exit_code, 101) << c.stored;
    EXPECT_NE(result.stderr_text.find("integraties: master-key initialisatie mislukt: " + c.detail), std::string::npos)
        << result.stderr_text;
  }
}

TEST(Serving, StoredMasterKeyWithSurroundingWhiteSpaceIsAccepted) {
  TempDir dir;
  std::string key;
  {
    ChildProcess child(options_for(dir));
    ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server listening", &child)) << child.stderr_text();
    key = stored_master_key(dir / "m.db");
  }
  {
    SQLite::Database conn((dir / "m.db").string(), SQLite::OPEN_READWRITE);
    SQLite::Statement u(conn, "UPDATE settings SET value = ?1 WHERE key = 'integrations_master_key'");
    u.bind(1, "  " + key + "\n");
    u.exec();
  }
  fs::remove(dir / "morvinta.log");
  ChildProcess child(options_for(dir));
  EXPECT_TRUE(wait_for_text(dir / "morvinta.log", "Open http", &child)) << child.stderr_text();
}
