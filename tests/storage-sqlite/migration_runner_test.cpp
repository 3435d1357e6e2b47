#include <cstdio>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "core/text.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/process.hpp"

using namespace morvinta;
using storage::split_sql_statements;

TEST(SplitSqlStatements, Cases) {
  using List = std::vector<std::string>;
  struct Case {
    std::string script;
    List expected;
  };
  const std::vector<Case> cases{
      {"", {}},
      {"CREATE TABLE a (x);\nCREATE TABLE b (y);\n", {"CREATE TABLE a (x);\n", "CREATE TABLE b (y);\n"}},
      {"CREATE TABLE a (\r\n  x TEXT\r\n);\r\n", {"CREATE TABLE a (\n  x TEXT\n);\n"}},
      {"-- header\nSELECT 1;\n  -- indented comment\n", {"SELECT 1;\n"}},
      {"INSERT INTO t VALUES\n(1),\n-- a comment in the middle\n(2);\n", {"INSERT INTO t VALUES\n(1),\n(2);\n"}},
      {"SELECT 1; SELECT 2;\n", {"SELECT 1; SELECT 2;\n"}},
      {"SELECT 1 -- note\nFROM x;", {"SELECT 1 -- note\nFROM x;\n"}},
      {"CREATE TABLE last (x)", {"CREATE TABLE last (x)\n"}},
      {"CREATE TRIGGER t BEFORE INSERT ON a\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND;\nSELECT 3;\n",
       {"CREATE TRIGGER t BEFORE INSERT ON a\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND;\n", "SELECT 3;\n"}},
      {"CREATE TRIGGER t AFTER DELETE ON a FOR EACH ROW BEGIN\n  SELECT 1;\nend;\n",
       {"CREATE TRIGGER t AFTER DELETE ON a FOR EACH ROW BEGIN\n  SELECT 1;\nend;\n"}},
      // "END ;" does not end a trigger body.
      {"CREATE TRIGGER t BEFORE INSERT ON a\nBEGIN\nSELECT 1;\nEND ;\nSELECT 2;\n",
       {"CREATE TRIGGER t BEFORE INSERT ON a\nBEGIN\nSELECT 1;\nEND ;\nSELECT 2;\n"}},
      {"SELECT 1;\n\n   \n", {"SELECT 1;\n"}},
      {"  \n\t\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_sql_statements(c.script), c.expected) << c.script;
}

TEST(AlreadyAppliedError, Phrases) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"duplicate column name: currency", true},
      {"table companies already exists", true},
      {"index idx_x ALREADY EXISTS", true},
      {"no such column: approver_role", true},
      {"No Such Table: x", true},
      {"no such index: idx_y", true},
      {"Duplicate entry", true},
      {"UNIQUE constraint failed: settings.company_id, settings.key", false},
      {"near \"CREAT\": syntax error", false},
      {"database is locked", false},
  };
  for (const auto& [text, applied] : cases) EXPECT_EQ(storage::is_already_applied_error(text), applied) << text;
}

// A script's schema statements run at every start, its data statements
// once per database, and the script is recorded; one whose data statement
// failed otherwise than as already applied is not recorded and its data
// statements run again at the next start, the failure logged each time.
TEST(MigrationRunner, RunsEachScriptOnceSkipsWhatIsAppliedAndLogsWhatFails) {
  harness::TempDir dir;
  core::log::install(*core::log::Filter::parse("morvinta_storage_sqlite=debug,warn"), std::fopen((dir / "log").c_str(), "a"),
                     true);
  auto pool = storage::Pool::connect("sqlite:" + (dir / "t.db").string());
  const std::string long_tail(300, 'x');
  const std::string failing = "INSERT INTO t (missing_column) VALUES ('ééé" + long_tail + "');";
  const storage::MigrationScript table{1, "001_t.sql", "CREATE TABLE IF NOT EXISTS t (a TEXT);\nINSERT INTO t (a) VALUES ('once');\n"};
  const std::string second = "ALTER TABLE t ADD COLUMN b TEXT;\n" + failing + "\nINSERT INTO t (a) VALUES ('after');\n";
  const storage::MigrationScript failing_script{2, "002_t.sql", second};
  storage::run_scripts(*pool, {table});
  pool->acquire()->exec("ALTER TABLE t ADD COLUMN b TEXT");  // as an earlier, unrecorded run left it
  storage::run_scripts(*pool, {table, failing_script});
  storage::run_scripts(*pool, {table, failing_script});
  core::log::install(core::log::Filter::default_filter(), nullptr, true);

  const std::string log = harness::read_file(dir / "log");
  EXPECT_NE(log.find("DEBUG morvinta_storage_sqlite: Migration statement skipped (already applied): duplicate column "
                     "name: b"),
            std::string::npos)
      << log;
  const std::string expected_error =
      "ERROR morvinta_storage_sqlite: Migration statement FAILED (not an 'already applied' error — check the schema): "
      "table t has no column named missing_column\n  statement: " +
      morvinta::core::utf8_prefix(failing, 200) + "\n";
  const auto first = log.find(expected_error);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(expected_error, first + 1), std::string::npos) << "the failed script did not run again";
  auto conn = pool->acquire();
  // The first script ran once; the statement after the failure still ran,
  // once per run of its script.
  EXPECT_EQ(conn->execAndGet("SELECT count(*) FROM t WHERE a = 'once'").getInt(), 1);
  EXPECT_EQ(conn->execAndGet("SELECT count(*) FROM t WHERE a = 'after'").getInt(), 2);
  EXPECT_EQ(conn->execAndGet("SELECT group_concat(number || ' ' || file_name, ', ') FROM schema_migrations").getString(),
            "1 001_t.sql");
}

TEST(Pool, ConnectionsEnforceForeignKeysInWalMode) {
  harness::TempDir dir;
  auto pool = storage::Pool::connect("sqlite:" + (dir / "fk.db").string());
  auto conn = pool->acquire();
  EXPECT_EQ(conn->execAndGet("PRAGMA journal_mode").getString(), "wal");
  conn->exec("CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE c (p INTEGER REFERENCES p(id))");
  EXPECT_THROW(conn->exec("INSERT INTO c VALUES (7)"), SQLite::Exception);
}

TEST(Pool, AtMostFiveConnectionsAndATimeOut) {
  harness::TempDir dir;
  storage::PoolSettings settings;
  settings.acquire_timeout = std::chrono::milliseconds(50);
  auto pool = storage::Pool::connect("sqlite:" + (dir / "p.db").string(), settings);
  std::vector<storage::Lease> held;
  for (int i = 0; i < 5; ++i) held.push_back(pool->acquire());
  EXPECT_THROW(pool->acquire(), storage::PoolError);
  held.pop_back();
  EXPECT_NO_THROW(pool->acquire());
}

TEST(DatabaseUrl, FilePathAndOptions) {
  EXPECT_EQ(storage::database_file_path("sqlite:./data/morvinta.db"), "./data/morvinta.db");
  EXPECT_EQ(storage::database_file_path("sqlite://./data/x.db"), "//./data/x.db");
  EXPECT_EQ(storage::database_file_path("C:/data/books.db"), "C:/data/books.db");
  EXPECT_EQ(storage::parse_database_url("sqlite:./a%20b.db").path, "./a b.db");
  EXPECT_EQ(storage::parse_database_url("sqlite://./x.db").path, "./x.db");
  EXPECT_THROW(storage::parse_database_url("sqlite:x.db?foo=1"), storage::PoolError);
  EXPECT_THROW(storage::parse_database_url("postgres://x"), storage::PoolError);
  EXPECT_NO_THROW(storage::parse_database_url("sqlite:x.db?mode=ro&cache=shared"));
}
