// Real starts of the server on temporary databases: the schema, the seeds,
// the integrity report and the first administrator as the process leaves them.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "core/password.hpp"
#include "support/process.hpp"
#include "support/test_server.hpp"

namespace fs = std::filesystem;
using namespace morvinta::harness;

namespace {

// One start on `dir`/books.db until the server listens; the log of that start
// is moved to `log_name` so the next start writes a fresh one.
struct Start {
  std::string log;
  std::uint16_t port = 0;
};

Start start_once(const TempDir& dir, std::map<std::string, std::string> env, const std::string& log_name,
                 bool query_after = false) {
  ProcessOptions o;
  o.cwd = dir.path();
  o.env = std::move(env);
  o.env["DATABASE_URL"] = "sqlite:" + (dir / "books.db").string();
  o.env["PORT"] = "0";
  ChildProcess child(std::move(o));
  const bool up = wait_for_text(dir / "morvinta.log", "in your browser", &child);
  Start s;
  s.log = read_file(dir / "morvinta.log");
  EXPECT_TRUE(up) << child.stderr_text() << s.log;
  std::smatch m;
  if (std::regex_search(s.log, m, std::regex(R"(Server listening on http://127\.0\.0\.1:(\d+))"))) {
    s.port = static_cast<std::uint16_t>(std::stoi(m[1].str()));
  }
  if (query_after && s.port != 0) {
    // The server answers: any HTTP response will do.
    EXPECT_GT(HttpClient("127.0.0.1", s.port).get("/").status, 0);
  }
  child.kill();
  child.wait(std::chrono::seconds(10));
  fs::rename(dir / "morvinta.log", dir / log_name);
  return s;
}

// "LEVEL target: message" of every line of a log.
std::vector<std::string> messages(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 28 && line[26] == 'Z') out.push_back(line.substr(line.find_first_not_of(' ', 27)));
  }
  return out;
}

std::vector<std::string> rows(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement stmt(db, sql);
  std::vector<std::string> out;
  while (stmt.executeStep()) out.push_back(stmt.getColumn(0).isNull() ? "<null>" : stmt.getColumn(0).getString());
  return out;
}

const char* kSchema =
    "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
    "ORDER BY type, name";

TEST(SchemaAndSeedsProcess, AdministratorFromThePasswordAndAQuietSecondStart) {
  TempDir dir;
  const Start first = start_once(dir, {{"ADMIN_PASSWORD", "pw-secret"}}, "first.log");
  const std::string url = "sqlite:" + (dir / "books.db").string();
  const auto first_messages = messages(first.log);
  const std::vector<std::string> expected_admin{"INFO morvinta: Database initialized at " + url,
                                                "INFO morvinta: Admin account aangemaakt met het opgegeven wachtwoord"};
  EXPECT_NE(std::search(first_messages.begin(), first_messages.end(), expected_admin.begin(), expected_admin.end()),
            first_messages.end())
      << first.log;

  std::vector<std::string> schema;
  std::string hash;
  {
    SQLite::Database db((dir / "books.db").string(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    schema = rows(db, kSchema);
    EXPECT_EQ(rows(db, "SELECT username || '|' || display_name || '|' || role FROM users"),
              std::vector<std::string>{"admin|Administrator|Admin"});
    hash = db.execAndGet("SELECT password_hash FROM users").getString();
    EXPECT_EQ(hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u);
    EXPECT_TRUE(morvinta::core::verify_password("pw-secret", hash));
    EXPECT_EQ(rows(db, "SELECT g.company_id || ':' || g.name FROM user_groups ug JOIN groups g ON g.company_id = "
                       "ug.company_id AND g.id = ug.group_id"),
              std::vector<std::string>{"default:Admin"});
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM currencies")[0], "20");
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM bank_profiles")[0], "10");
    EXPECT_EQ(rows(db, "SELECT hex(delimiter) FROM bank_profiles WHERE id = 'abn'")[0], "09");
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM settings WHERE company_id = 'default' AND key <> "
                       "'integrations_master_key'")[0],
              "82");
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM permissions")[0], "27");
    EXPECT_EQ(rows(db, "SELECT group_concat(n, ',') FROM (SELECT COUNT(gp.permission_key) AS n FROM groups g LEFT "
                       "JOIN group_permissions gp ON gp.company_id = g.company_id AND gp.group_id = g.id "
                       "WHERE g.company_id = 'default' GROUP BY g.id ORDER BY n DESC)")[0],
              "27,21,6,5,2");
    db.exec("UPDATE settings SET value = '14' WHERE company_id = 'default' AND key = 'backup_keep_count'");
    db.exec("DELETE FROM settings WHERE company_id = 'default' AND key = 'smtp_tls'");
    db.exec("DELETE FROM currencies WHERE code = 'INR'");
    db.exec("DELETE FROM bank_profiles WHERE id = 'knab'");
    db.exec("DELETE FROM account_suggestion_rules WHERE prefix = '80'");
    db.exec("DELETE FROM group_permissions WHERE permission_key = 'report.export' AND group_id = (SELECT id FROM "
            "groups WHERE company_id = 'default' AND name = 'Readonly')");
  }

  const Start second = start_once(dir, {{"ADMIN_PASSWORD", "other"}, {"MORVINTA_LOG", "info"}}, "second.log");
  const auto second_messages = messages(second.log);
  for (const auto& m : second_messages) EXPECT_NE(m.rfind("ERROR", 0), 0u) << m;
  EXPECT_EQ(std::count(second_messages.begin(), second_messages.end(),
                       "INFO morvinta: Admin account aangemaakt met het opgegeven wachtwoord"),
            0);
  EXPECT_EQ(std::count(second_messages.begin(), second_messages.end(), "INFO morvinta: Database initialized at " + url),
            1);

  SQLite::Database db((dir / "books.db").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(rows(db, kSchema), schema);
  EXPECT_EQ(db.execAndGet("SELECT password_hash FROM users").getString(), hash);
  EXPECT_EQ(rows(db, "SELECT value FROM settings WHERE key = 'backup_keep_count'")[0], "14");
  EXPECT_EQ(rows(db, "SELECT value FROM settings WHERE key = 'smtp_tls'")[0], "starttls");
  // The seeds of the start-up come back; the rows the migration scripts
  // shipped were written once, by the first start, and stay as the user
  // left them.
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM bank_profiles")[0], "10");
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM group_permissions WHERE permission_key = 'report.export' AND group_id = "
                     "(SELECT id FROM groups WHERE company_id = 'default' AND name = 'Readonly')")[0],
            "1");
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM currencies")[0], "19");
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM account_suggestion_rules")[0], "34");
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM account_exclusion_rules")[0], "8");
}

TEST(SchemaAndSeedsProcess, SingleUserSwitchAndTheFirstRunLine) {
  struct Case {
    std::string value;
    bool on;
  };
  const std::string first_run =
      "INFO morvinta: Geen ADMIN_PASSWORD gezet en geen users — de first-run setup-wizard verschijnt bij het openen "
      "van de loginpagina";
  for (const auto& c : {Case{" yes ", true}, Case{"Yes", false}, Case{"TRUE", false}, Case{"2", false}}) {
    TempDir dir;
    const auto m = messages(start_once(dir, {{"MORVINTA_SINGLE_USER", c.value}}, "run.log").log);
    const auto has = [&](const std::string& text) { return std::find(m.begin(), m.end(), text) != m.end(); };
    EXPECT_EQ(has("INFO morvinta: Single-user kiosk: lokale admin aangemaakt (willekeurig wachtwoord)"), c.on)
        << c.value;
    EXPECT_EQ(has("INFO morvinta: Single-user mode enabled (MORVINTA_SINGLE_USER): login screen will be bypassed"),
              c.on)
        << c.value;
    EXPECT_EQ(has(first_run), !c.on) << c.value;
    SQLite::Database db((dir / "books.db").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM users").getInt(), c.on ? 1 : 0) << c.value;
  }
}

TEST(SchemaAndSeedsProcess, AnUnexpectedMigrationFailureIsLoggedAndTheServerStillServes) {
  TempDir dir;
  {
    SQLite::Database db((dir / "books.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE currencies (code TEXT PRIMARY KEY, name TEXT NOT NULL)");
  }
  const Start s = start_once(dir, {}, "run.log", true);
  EXPECT_NE(s.port, 0);
  const auto m = messages(s.log);
  std::vector<std::string> errors;
  for (const auto& line : m) {
    if (line.rfind("ERROR", 0) == 0) errors.push_back(line);
  }
  EXPECT_EQ(errors, std::vector<std::string>{
                        "ERROR morvinta_storage_sqlite: Migration statement FAILED (not an 'already applied' error — "
                        "check the schema): table currencies has no column named symbol"})
      << s.log;
  const auto at = s.log.find("  statement: INSERT OR IGNORE INTO currencies (code, name, symbol, decimals, active)");
  ASSERT_NE(at, std::string::npos) << s.log;
  // The statement is cut after 200 characters, the euro sign counting as one.
  const std::string after = s.log.substr(at + 13);
  const std::string cut = after.substr(0, after.find("\n2"));
  std::size_t characters = 0;
  for (unsigned char c : cut) characters += (c & 0xC0) != 0x80;
  EXPECT_EQ(characters, 200u) << cut;
}

TEST(SchemaAndSeedsProcess, OrphanedRowsAreReportedAtStartUp) {
  TempDir dir;
  start_once(dir, {}, "first.log");
  {
    SQLite::Database db((dir / "books.db").string(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO companies (id, name) VALUES ('gone', 'Gone')");
    db.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('gone', 'M', 'M', 'Memorial'), "
            "('gone', 'B', 'B', 'Bank')");
    db.exec("DELETE FROM companies WHERE id = 'gone'");
  }
  const auto m = messages(start_once(dir, {}, "second.log").log);
  const std::vector<std::string> expected{
      "WARN morvinta_storage_sqlite: company_id integrity: 2 orphan rows in table 'journals' (company_id not in "
      "companies)",
      "WARN morvinta: Found 2 rows with a company_id that no longer matches any company. Review the warnings above.",
  };
  EXPECT_NE(std::search(m.begin(), m.end(), expected.begin(), expected.end()), m.end());
}

}  // namespace
