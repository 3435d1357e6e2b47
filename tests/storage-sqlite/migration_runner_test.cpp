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

namespace {

// A table "t" with a CHECK that a later script widens by making the table
// anew, the way SQLite must: its schema statements would empty the table
// at every start if they ran again.
const std::string kMakeTable =
    "CREATE TABLE IF NOT EXISTS t (a TEXT NOT NULL, n INTEGER NOT NULL, CHECK (n BETWEEN 1 AND 12));\n"
    "CREATE INDEX IF NOT EXISTS idx_t_n ON t (n);\n";
std::string rebuild(const std::string& last_statement) {
  return "-- 002: wider n\n"
         "-- run once as a whole\n"
         "CREATE TABLE t_new (a TEXT NOT NULL, n INTEGER NOT NULL, CHECK (n BETWEEN 1 AND 23));\n"
         "INSERT INTO t_new (a, n) SELECT a, n FROM t;\n"
         "DROP TABLE t;\n"
         "ALTER TABLE t_new RENAME TO t;\n"
         "CREATE INDEX idx_t_n ON t (n);\n" +
         last_statement + "\n";
}

struct RunnerBooks {
  harness::TempDir dir;
  storage::PoolPtr pool = storage::Pool::connect("sqlite:" + (dir / "t.db").string());

  RunnerBooks() {
    core::log::install(*core::log::Filter::parse("morvinta_storage_sqlite=debug,warn"),
                       std::fopen((dir / "log").c_str(), "a"), true);
  }
  ~RunnerBooks() { core::log::install(core::log::Filter::default_filter(), nullptr, true); }
  std::string text(const std::string& sql) {
    auto conn = pool->acquire();
    SQLite::Statement q(conn.db(), sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<null>";
  }
  std::string rows() { return text("SELECT group_concat(a || n, ' ') FROM (SELECT a, n FROM t ORDER BY a)"); }
  std::string schema() {
    return text("SELECT group_concat(name || ': ' || sql, '; ') FROM (SELECT name, sql FROM sqlite_master WHERE "
                "name NOT LIKE 'sqlite_%' AND name <> 'schema_migrations' ORDER BY name)");
  }
  std::string recorded() { return text("SELECT group_concat(number, ' ') FROM schema_migrations"); }
  std::string log() {
    std::fflush(nullptr);
    return harness::read_file(dir / "log");
  }
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// A script marked to run once runs at one start, whole: its rows, schema
// and data statements act once and later starts leave the table (and rows
// written since) as they are.
TEST(MigrationRunner, AScriptMarkedToRunOnceRunsWholeAtOneStartOnly) {
  RunnerBooks b;
  const storage::MigrationScript table{1, "001_t.sql", kMakeTable};
  storage::run_scripts(*b.pool, {table});
  b.pool->acquire()->exec("INSERT INTO t (a, n) VALUES ('a', 1), ('b', 12)");
  const std::string once_text = rebuild("INSERT INTO t (a, n) VALUES ('rebuilt', 13);");
  const storage::MigrationScript once{2, "002_t.sql", once_text};
  EXPECT_TRUE(storage::runs_once_as_a_whole(once.text));
  EXPECT_FALSE(storage::runs_once_as_a_whole(kMakeTable));
  EXPECT_FALSE(storage::runs_once_as_a_whole("-- this does not run once as a whole\n"));

  storage::run_scripts(*b.pool, {table, once});
  EXPECT_EQ(b.rows(), "a1 b12 rebuilt13");
  EXPECT_EQ(b.recorded(), "1 2");
  const std::string widened = b.schema();
  EXPECT_NE(widened.find("CHECK (n BETWEEN 1 AND 23)"), std::string::npos) << widened;
  EXPECT_NE(widened.find("idx_t_n: CREATE INDEX idx_t_n ON t (n)"), std::string::npos) << widened;
  b.pool->acquire()->exec("INSERT INTO t (a, n) VALUES ('c', 23)");
  for (int start = 0; start < 2; ++start) {
    storage::run_scripts(*b.pool, {table, once});
    EXPECT_EQ(b.rows(), "a1 b12 c23 rebuilt13");
    EXPECT_EQ(b.schema(), widened);
    EXPECT_EQ(b.recorded(), "1 2");
  }
  EXPECT_EQ(b.log().find("ERROR"), std::string::npos) << b.log();
}

// A failing statement undoes the whole script, whatever its error says
// (an "already exists" or "no such table" counts as failed here): the table,
// its rows and the record are as before, the failure is logged, and the
// script runs again at the next start until it succeeds, then never again.
TEST(MigrationRunner, AScriptMarkedToRunOnceThatFailsLeavesNothingAndRunsAgain) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"INSERT INTO mended (x) VALUES (1);", "no such table: mended"},
      {"CREATE TABLE mended (x);", "table mended already exists"},
  };
  for (const auto& [last, error] : cases) {
    SCOPED_TRACE(last);
    RunnerBooks b;
    const storage::MigrationScript table{1, "001_t.sql", kMakeTable};
    const std::string once_text = rebuild(last);
    const storage::MigrationScript once{2, "002_t.sql", once_text};
    storage::run_scripts(*b.pool, {table});
    b.pool->acquire()->exec("INSERT INTO t (a, n) VALUES ('a', 1), ('b', 12)");
    // The second case fails because the table is there; the first because it is not.
    if (last.rfind("CREATE", 0) == 0) b.pool->acquire()->exec("CREATE TABLE mended (x)");
    const std::string before = b.schema();

    const std::string expected = "ERROR morvinta_storage_sqlite: Migration 002_t.sql FAILED and was undone whole; it "
                                 "runs again at the next start: " +
                                 error + "\n  statement: " + last + "\n";
    for (int start = 1; start <= 2; ++start) {
      storage::run_scripts(*b.pool, {table, once});
      EXPECT_EQ(b.rows(), "a1 b12");
      EXPECT_EQ(b.schema(), before);
      EXPECT_EQ(b.recorded(), "1");
      EXPECT_EQ(occurrences(b.log(), expected), static_cast<std::size_t>(start)) << b.log();
    }
    EXPECT_EQ(b.text("SELECT count(*) FROM sqlite_master WHERE name = 't_new'"), "0");
    // Once the cause is mended it runs, once.
    b.pool->acquire()->exec(last.rfind("CREATE", 0) == 0 ? "DROP TABLE mended" : "CREATE TABLE mended (x)");
    storage::run_scripts(*b.pool, {table, once});
    storage::run_scripts(*b.pool, {table, once});
    EXPECT_EQ(b.recorded(), "1 2");
    EXPECT_EQ(b.rows(), "a1 b12");
    EXPECT_NE(b.schema().find("CHECK (n BETWEEN 1 AND 23)"), std::string::npos);
    EXPECT_EQ(occurrences(b.log(), "FAILED"), 2u) << b.log();
  }
}

// A database made before the record: a script marked to run once is no
// evidence of what ran (it never runs without a record). It is taken as
// run when a later script's objects are there, and else runs, once.
TEST(MigrationRunner, AScriptMarkedToRunOnceOnADatabaseFromBeforeTheRecord) {
  const storage::MigrationScript table{1, "001_t.sql", kMakeTable};
  const std::string once_text = rebuild("INSERT INTO t (a, n) VALUES ('rebuilt', 13);");
  const storage::MigrationScript once{2, "002_t.sql", once_text};
  const storage::MigrationScript later{3, "003_u.sql", "CREATE TABLE IF NOT EXISTS u (x);\n"};
  struct Case {
    std::vector<storage::MigrationScript> release;
    std::string rows;  // after the next two starts
  };
  const std::vector<Case> cases{
      {{table}, "a1 rebuilt13"},
      {{table, once, later}, "a1 rebuilt13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release.size());
    RunnerBooks b;
    storage::run_scripts(*b.pool, c.release);
    b.pool->acquire()->exec("INSERT INTO t (a, n) VALUES ('a', 1)");
    b.pool->acquire()->exec("DROP TABLE schema_migrations");
    storage::run_scripts(*b.pool, {table, once, later});
    storage::run_scripts(*b.pool, {table, once, later});
    EXPECT_EQ(b.rows(), c.rows);
    EXPECT_EQ(b.recorded(), "1 2 3");
    EXPECT_NE(b.log().find("Migration record started on an existing database: scripts up to " +
                           std::to_string(c.release.back().number) + " had run"),
              std::string::npos)
        << b.log();
  }
}

// Without a record (a database opened read-only that has none) a script
// marked to run once cannot be known to have run: it does not run, and
// says so; the other scripts run as they always did.
TEST(MigrationRunner, AScriptMarkedToRunOnceWaitsForARecord) {
  RunnerBooks b;
  const storage::MigrationScript table{1, "001_t.sql", kMakeTable};
  const std::string once_text = rebuild("INSERT INTO t (a, n) VALUES ('rebuilt', 13);");
  const storage::MigrationScript once{2, "002_t.sql", once_text};
  storage::run_scripts(*b.pool, {table});
  b.pool->acquire()->exec("INSERT INTO t (a, n) VALUES ('a', 1); DROP TABLE schema_migrations");
  const std::string before = b.schema();
  b.pool = storage::Pool::connect("sqlite:" + (b.dir / "t.db").string() + "?mode=ro");
  storage::run_scripts(*b.pool, {table, once});
  EXPECT_EQ(b.rows(), "a1");
  EXPECT_EQ(b.schema(), before);
  EXPECT_NE(b.log().find("WARN morvinta_storage_sqlite: Migration 002_t.sql not run: it runs once, and the record is "
                         "not available"),
            std::string::npos)
      << b.log();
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
