// The server process end to end: environment in, log file, database file and
// exit status out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/test_server.hpp"

namespace fs = std::filesystem;
using namespace morvinta::harness;
using namespace std::chrono_literals;

namespace {

// The timestamped line format: "2026-01-02T03:04:05.123456Z  INFO morvinta: ...".
const std::regex kLine(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) [\w:]+: .*$)");

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// A socket bound to 127.0.0.1 on an ephemeral port, held while it lives.
struct HeldPort {
  int fd = -1;
  std::uint16_t port = 0;
  HeldPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~HeldPort() { ::close(fd); }
};

std::uint16_t free_port() {
  HeldPort p;
  return p.port;
}

ProcessOptions in_dir(const TempDir& dir, std::map<std::string, std::string> env = {}) {
  ProcessOptions o;
  o.cwd = dir.path();
  o.env = std::move(env);
  return o;
}

}  // namespace

TEST(StartupProcess, EmptyDirectoryWithoutEnvironmentCreatesDatabaseAndLogsInOrder) {
  TempDir dir;
  ChildProcess child(in_dir(dir));
  ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "in your browser", &child)) << child.stderr_text();
  EXPECT_TRUE(fs::exists(dir / "data" / "morvinta.db"));

  const auto lines = lines_of(read_file(dir / "morvinta.log"));
  std::vector<std::string> messages;
  for (const auto& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    messages.push_back(line.substr(line.find(": ") + 2));
  }
  const std::vector<std::string> expected{"Morvinta v0.95.38 starting...", "Server listening on http://127.0.0.1:8080",
                                          "Open http://127.0.0.1:8080 in your browser"};
  std::size_t at = 0;
  for (const auto& m : messages) {
    if (at < expected.size() && m == expected[at]) ++at;
  }
  EXPECT_EQ(at, expected.size()) << read_file(dir / "morvinta.log");
  EXPECT_NE(lines.front().find("  INFO morvinta: Morvinta v0.95.38 starting..."), std::string::npos);
}

TEST(StartupProcess, PortVariable) {
  const std::uint16_t port = free_port();
  struct Case {
    std::string value;
    bool honoured;
  };
  for (const Case& c : {Case{"+" + std::to_string(port), true}, Case{std::to_string(port) + " ", false}}) {
    TempDir dir;
    ChildProcess child(in_dir(dir, {{"PORT", c.value}, {"DATABASE_URL", "sqlite:" + (dir / "m.db").string()}}));
    ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server listening", &child)) << child.stderr_text();
    const std::string expected = c.honoured ? std::to_string(port) : "8080";
    EXPECT_NE(read_file(dir / "morvinta.log").find("Server listening on http://127.0.0.1:" + expected), std::string::npos)
        << c.value;
  }
}

TEST(StartupProcess, FatalStepsEndWithStatus101AndTheirMessage) {
  HeldPort held;
  TempDir dir;
  fs::create_directories(dir / "locked");
  fs::create_directories(dir / "db-is-a-directory.db");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string message;
  };
  const std::vector<Case> cases{
      {"bind text", {{"MORVINTA_BIND", "localhost"}},
       "MORVINTA_BIND must be a valid IP address (e.g. 127.0.0.1 or 0.0.0.0)"},
      {"bind with blank", {{"MORVINTA_BIND", " 127.0.0.1"}},
       "MORVINTA_BIND must be a valid IP address (e.g. 127.0.0.1 or 0.0.0.0)"},
      {"port held", {{"PORT", std::to_string(held.port)}}, "Failed to bind address"},
      {"database", {{"DATABASE_URL", "sqlite:" + (dir / "db-is-a-directory.db").string()}},
       "Failed to connect to database"},
      {"database url", {{"DATABASE_URL", "postgres://x"}}, "Failed to connect to database"},
  };
  for (const auto& c : cases) {
    TempDir cwd;
    auto env = c.env;
    if (env.count("DATABASE_URL") == 0) env["DATABASE_URL"] = "sqlite:" + (cwd / "m.db").string();
    if (env.count("PORT") == 0) env["PORT"] = "0";
    const auto result = run_to_exit(in_dir(cwd, env));
    EXPECT_EQ(result.exit_code, 101) << c.name;
    EXPECT_NE(result.stderr_text.find(c.message + ": "), std::string::npos) << c.name << ": " << result.stderr_text;
    // A failed bind never leaves "listening" in the log.
    EXPECT_EQ(read_file(cwd / "m.log").find("Server listening"), std::string::npos);
    EXPECT_EQ(read_file(cwd / "morvinta.log").find("Server listening"), std::string::npos) << c.name;
  }
}

TEST(StartupProcess, AnyAddressLogsOnlyTheExposureWarning) {
  TempDir dir;
  ChildProcess child(in_dir(dir, {{"MORVINTA_BIND", "0.0.0.0"}, {"PORT", "0"}}));
  ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server bound on", &child)) << child.stderr_text();
  const std::string log = read_file(dir / "morvinta.log");
  EXPECT_NE(log.find(" WARN morvinta: Server bound on 0.0.0.0:"), std::string::npos) << log;
  EXPECT_NE(log.find("(not loopback) — exposed to network. Use a reverse proxy with TLS for remote access. Set "
                     "MORVINTA_BIND=127.0.0.1 to restrict to localhost-only."),
            std::string::npos);
  EXPECT_EQ(log.find("Server listening"), std::string::npos);
  EXPECT_EQ(log.find("in your browser"), std::string::npos);
}

TEST(StartupProcess, ConfigFileSetsEnvironment) {
  // config.env in the working directory overrides the inherited environment.
  TempDir dir;
  write_file(dir / "config.env",
             "# comment\r\n  DATABASE_URL = sqlite:" + (dir / "from-file.db").string() + "  \r\nPORT=0\r\nnoequals\r\n");
  ChildProcess child(in_dir(dir, {{"DATABASE_URL", "sqlite:" + (dir / "from-env.db").string()}}));
  ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server listening", &child)) << child.stderr_text();
  EXPECT_TRUE(fs::exists(dir / "from-file.db"));
  EXPECT_FALSE(fs::exists(dir / "from-env.db"));
}

TEST(StartupProcess, ConfigFileBesideTheExecutableWinsEvenWhenUnreadable) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "work");
  fs::copy_file(morvinta_binary(), dir / "bin" / "morvinta");
  write_file(dir / "bin" / "config.env", "DATABASE_URL=sqlite:" + (dir / "beside.db").string() + "\nPORT=0\n");
  write_file(dir / "work" / "config.env", "DATABASE_URL=sqlite:" + (dir / "cwd.db").string() + "\nPORT=0\n");
  {
    ProcessOptions o = in_dir(dir);
    o.cwd = dir / "work";
    o.binary = dir / "bin" / "morvinta";
    ChildProcess child(o);
    ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server listening", &child)) << child.stderr_text();
    EXPECT_TRUE(fs::exists(dir / "beside.db"));
    EXPECT_FALSE(fs::exists(dir / "cwd.db"));
  }
  // A non-UTF-8 file beside the executable loads nothing, and the working
  // directory's file is not tried instead.
  write_file(dir / "bin" / "config.env", "DATABASE_URL=sqlite:" + (dir / "latin1-\xe9.db").string() + "\n");
  ProcessOptions o = in_dir(dir, {{"PORT", "0"}});
  o.cwd = dir / "work";
  o.binary = dir / "bin" / "morvinta";
  ChildProcess child(o);
  ASSERT_TRUE(wait_for_text(dir / "work" / "morvinta.log", "Server listening", &child)) << child.stderr_text();
  EXPECT_TRUE(fs::exists(dir / "work" / "data" / "morvinta.db"));
  EXPECT_FALSE(fs::exists(dir / "cwd.db"));
}

TEST(StartupProcess, PendingRestoreBecomesTheLiveDatabase) {
  TempDir dir;
  const auto db = dir / "m.db";
  {
    SQLite::Database live(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    live.exec("CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('old')");
    SQLite::Database pending((dir / "pending_restore.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    pending.exec("CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('restored')");
  }
  ChildProcess child(in_dir(dir, {{"DATABASE_URL", "sqlite:" + db.string()}, {"PORT", "0"}}));
  ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server listening", &child)) << child.stderr_text();

  EXPECT_FALSE(fs::exists(dir / "pending_restore.db"));
  SQLite::Database live(db.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(live.execAndGet("SELECT v FROM marker").getString(), "restored");
  fs::path copy;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const auto name = e.path().filename().string();
    if (name.rfind("pre_restore_", 0) == 0 && name.size() == std::string("pre_restore_2026-01-01_00-00-00.db").size()) {
      copy = e.path();
    }
  }
  ASSERT_FALSE(copy.empty());
  SQLite::Database previous(copy.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(previous.execAndGet("SELECT v FROM marker").getString(), "old");
  const std::string log = read_file(dir / "morvinta.log");
  EXPECT_NE(log.find(" INFO morvinta: Huidige database bewaard als " + copy.string()), std::string::npos) << log;
  EXPECT_NE(log.find(" INFO morvinta: Pending restore geactiveerd — nieuwe live database: " + db.string()),
            std::string::npos);
}

// The copy of the live database keeps a name of its own: an earlier
// restore's copy of the same second stays as it was.
TEST(StartupProcess, PendingRestoreKeepsAnEarlierCopyOfTheSameSecond) {
  TempDir dir;
  const auto db = dir / "m.db";
  {
    SQLite::Database live(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    live.exec("CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('old')");
    SQLite::Database pending((dir / "pending_restore.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    pending.exec("CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('restored')");
  }
  // An earlier copy at every name of the next minute.
  std::vector<fs::path> earlier;
  const std::time_t now = std::time(nullptr);
  for (int s = -2; s < 60; ++s) {
    const std::time_t t = now + s;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
    earlier.push_back(dir / ("pre_restore_" + std::string(stamp) + ".db"));
    write_file(earlier.back(), "earlier");
  }
  ChildProcess child(in_dir(dir, {{"DATABASE_URL", "sqlite:" + db.string()}, {"PORT", "0"}}));
  ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server listening", &child)) << child.stderr_text();

  SQLite::Database live(db.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(live.execAndGet("SELECT v FROM marker").getString(), "restored");
  for (const auto& file : earlier) EXPECT_EQ(read_file(file), "earlier") << file;
  fs::path copy;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const auto name = e.path().filename().string();
    if (name.rfind("pre_restore_", 0) == 0 && name.ends_with("_2.db")) copy = e.path();
  }
  ASSERT_FALSE(copy.empty()) << read_file(dir / "morvinta.log");
  SQLite::Database previous(copy.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(previous.execAndGet("SELECT v FROM marker").getString(), "old");
}

TEST(StartupProcess, LiveFileThatCannotBeMovedAsideKeepsThePendingFile) {
  TempDir dir;
  const auto db = dir / "m.db";
  {
    SQLite::Database live(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    live.exec("CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('live')");
    SQLite::Database pending((dir / "pending_restore.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    pending.exec("CREATE TABLE marker (v TEXT); INSERT INTO marker VALUES ('pending')");
  }
  // Non-empty directories at every name the copy could get in the next
  // minute: the live file cannot be renamed onto any of them.
  const std::time_t now = std::time(nullptr);
  for (int s = -2; s < 60; ++s) {
    const std::time_t t = now + s;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
    write_file(dir / ("pre_restore_" + std::string(stamp) + ".db") / "occupied", "x");
  }
  ChildProcess child(in_dir(dir, {{"DATABASE_URL", "sqlite:" + db.string()}, {"PORT", "0"}}));
  ASSERT_TRUE(wait_for_text(dir / "morvinta.log", "Server listening", &child)) << child.stderr_text();

  EXPECT_TRUE(fs::exists(dir / "pending_restore.db"));
  SQLite::Database live(db.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(live.execAndGet("SELECT v FROM marker").getString(), "live");
  const std::string log = read_file(dir / "morvinta.log");
  EXPECT_NE(log.find("ERROR morvinta: Kon huidige database niet opzij zetten: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Pending restore geactiveerd"), std::string::npos);
}

namespace {

// Every row of every table, by table: equal when nothing was changed.
std::string database_rows(const fs::path& file) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  db.setBusyTimeout(10000);
  std::vector<std::string> tables;
  SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                              "ORDER BY name");
  while (names.executeStep()) tables.push_back(names.getColumn(0).getString());
  std::string out;
  for (const auto& table : tables) {
    SQLite::Statement q(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
    out += table + "\n";
    while (q.executeStep()) {
      for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
      out += "\n";
    }
  }
  return out;
}

}  // namespace

// A second server started on a database that a running server has open is
// refused before it reads or changes anything; the first one serves on.
TEST(StartupProcess, ASecondServerOnAnOpenDatabaseIsRefusedAndChangesNothing) {
  TestServer first;
  ASSERT_EQ(first.client().get("/api/v1/auth/mode").status, 200);
  const std::string before = database_rows(first.db_path());

  TempDir elsewhere;
  const auto second = run_to_exit(
      in_dir(elsewhere, {{"DATABASE_URL", "sqlite:" + first.db_path().string()}, {"PORT", "0"}}));
  EXPECT_EQ(second.exit_code, 101);
  EXPECT_NE(second.stderr_text.find("Another Morvinta server uses this database; stop it first: "), std::string::npos)
      << second.stderr_text;
  EXPECT_NE(second.stderr_text.find(first.db_path().string()), std::string::npos) << second.stderr_text;
  // Its log goes beside the database, after the first one's.
  const std::string log = first.log();
  EXPECT_NE(log.find("ERROR morvinta: Not starting: another server has the database"), std::string::npos) << log;
  EXPECT_EQ(log.find("Server listening"), log.rfind("Server listening")) << log;

  EXPECT_EQ(database_rows(first.db_path()), before);
  EXPECT_EQ(first.client().get("/api/v1/auth/mode").status, 200);
  // Once the first has stopped, the database is free again.
  first.stop();
  first.restart();
  EXPECT_EQ(first.client().get("/api/v1/auth/mode").status, 200);
}

// Every name of the database a running server has open meets its lock: a
// symbolic link, a path through "..", a hard link. The second server is
// refused before it reads or changes anything.
TEST(StartupProcess, ASecondServerUnderAnotherNameOfTheDatabaseIsRefused) {
  TestServer first;
  ASSERT_EQ(first.client().get("/api/v1/auth/mode").status, 200);
  const fs::path db = first.db_path();
  const std::string before = database_rows(db);

  TempDir elsewhere;
  fs::create_directories(db.parent_path() / "sub");
  fs::create_symlink(db, elsewhere / "link.db");
  fs::create_hard_link(db, elsewhere / "hard.db");
  struct Name {
    const char* kind;
    std::string url;
  };
  const Name names[] = {
      {"symbolic link", "sqlite:" + (elsewhere / "link.db").string()},
      {"relative symbolic link", "sqlite:link.db"},
      {"path through ..", "sqlite:" + (db.parent_path() / "sub" / ".." / db.filename()).string()},
      {"hard link", "sqlite:" + (elsewhere / "hard.db").string()},
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name.kind);
    const auto second = run_to_exit(in_dir(elsewhere, {{"DATABASE_URL", name.url}, {"PORT", "0"}}));
    EXPECT_EQ(second.exit_code, 101);
    EXPECT_NE(second.stderr_text.find("Another Morvinta server uses this database; stop it first: "),
              std::string::npos)
        << second.stderr_text;
    EXPECT_EQ(database_rows(db), before);
  }
  EXPECT_EQ(first.client().get("/api/v1/auth/mode").status, 200);
}

// A copy of the database taken while a journal batch runs holds part of the
// batch and its record of unfinished writes. A server started on the copy,
// while the server that runs the batch still lives, takes that part back
// and says so; the batch itself goes on to its end in the first database.
TEST(StartupProcess, AWriteLeftUnfinishedInACopyOfTheDatabaseIsTakenBackAtItsStart) {
  constexpr int kItems = 4000;
  TestServerOptions options;
  options.env["MORVINTA_SINGLE_USER"] = "1";
  TestServer first(options);
  {
    SQLite::Database db(first.db_path().string(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(30000);
    db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
            "('default', '4000', 'Kosten', 'ProfitLoss'), ('default', '1100', 'Bank', 'Balance')");
    db.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
            "('default', 'MEMO', 'Memoriaal', 'Memorial')");
  }
  const auto client = first.client();
  const auto login = client.post_json("/api/v1/auth/auto-login", nlohmann::json::object());
  ASSERT_EQ(login.status, 200) << login.body;
  const HeaderList session{{"x-session-id", login.json().value("session_id", "")}};
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < kItems; ++i) {
    items.push_back({{"date", "2025-03-14"}, {"journal_id", "MEMO"}, {"description", "Lang " + std::to_string(i)},
                     {"expense_account_id", "4000"}, {"counter_account_id", "1100"}, {"amount", "12.50"}});
  }
  int batch_status = 0;
  std::thread batch([&] {
    batch_status = client.post_json("/api/v1/journals/book-batch", {{"items", items}}, session).status;
  });

  // The copy, taken as a backup takes it (one read of the whole file),
  // once the batch has stored a part.
  TempDir elsewhere;
  const auto copy = elsewhere / "copy.db";
  std::int64_t copied = 0;
  {
    SQLite::Database live(first.db_path().string(), SQLite::OPEN_READONLY);
    live.setBusyTimeout(30000);
    const auto lang = [](SQLite::Database& db) {
      return db.execAndGet("SELECT COUNT(*) FROM transactions WHERE description LIKE 'Lang %'").getInt64();
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (lang(live) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    SQLite::Database target(copy.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    SQLite::Backup backup(target, live);
    backup.executeStep(-1);
    copied = lang(target);
    ASSERT_EQ(target.execAndGet("SELECT COUNT(*) FROM unfinished_long_writes").getInt64(), 1)
        << "the batch ended before the copy";
  }
  ASSERT_GT(copied, 0);
  ASSERT_LT(copied, kItems);

  ChildProcess second(in_dir(elsewhere, {{"DATABASE_URL", "sqlite:" + copy.string()}, {"PORT", "0"}}));
  ASSERT_TRUE(wait_for_text(elsewhere / "morvinta.log", "Server listening", &second)) << second.stderr_text();
  batch.join();
  EXPECT_EQ(batch_status, 200);
  const std::string log = read_file(elsewhere / "morvinta.log");
  EXPECT_NE(log.find("WARN morvinta: An interrupted journal batch of company default (begun "), std::string::npos)
      << log;
  EXPECT_NE(log.find(") was taken back: " + std::to_string(copied) + " bookings"), std::string::npos) << log;
  second.kill();
  second.wait(10s);
  {
    SQLite::Database taken_back(copy.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(taken_back.execAndGet("SELECT COUNT(*) FROM transactions WHERE description LIKE 'Lang %'").getInt64(),
              0);
    EXPECT_EQ(taken_back.execAndGet("SELECT COUNT(*) FROM unfinished_long_writes").getInt64(), 0);
    SQLite::Database live(first.db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(live.execAndGet("SELECT COUNT(*) FROM transactions WHERE description LIKE 'Lang %'").getInt64(),
              kItems);
  }
}
