// Backups through a real server: made now (plain and sealed) under
// concurrent writes, pruned, listed, downloaded, deleted and staged for
// restore, and the monitor's view of them.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <chrono>
#include <set>
#include <filesystem>
#include <thread>

#include "core/dates.hpp"
#include "core/files.hpp"
#include "modules/settings/backup_format.hpp"
#include "modules/settings/backups.hpp"
#include "support/auth_world.hpp"
#include "support/captured_log.hpp"
#include "support/multipart_form.hpp"
#include "support/test_server.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A server world together with a backup folder of its own. The constructor points the backup_path
// setting at that folder before a test sends anything, so whatever a test finds in the folder was
// made by its own requests or seeded by file().
struct BackupsWorld {
  AuthWorld auth;
  TempDir backups;
  HeaderList admin;
  BackupsWorld() {
    auth.api().add_companies_with_groups({"acme"});
    auth.set_setting("backup_path", backups.path().string());
    admin = auth.admin_session();
  }
  // The target is appended to the settings prefix: "/" stores a setting from a key and value,
  // "/backup-now" reaches the backup route. Without a body an empty JSON object is sent.
  HttpResult post(const std::string& target, const Json& body = Json::object()) {
    return auth.client().post_json("/api/v1/settings" + target, body, admin);
  }
  HttpResult get(const std::string& target) { return auth.client().get("/api/v1/settings" + target, admin); }
  // The content is written to a work file in the backup folder and gets its real name only at
  // commit_as.
  void file(const std::string& name, const std::string& content) {
    core::WorkFile f(backups.path(), "seed", "");
    core::write_whole_file(f.path(), content);
    f.commit_as(backups.path() / name);
  }
  // A file made `ago` before now, as an earlier run left it.
  void file_made(const std::string& name, const std::string& content, std::chrono::seconds ago) {
    file(name, content);
    // Set after the write, because writing stamps the file with the present time. The age is
    // counted on the file clock, whose epoch need not be that of system_clock.
    fs::last_write_time(backups.path() / name, fs::file_time_type::clock::now() - ago);
  }
  // Returns the names in the order the server gives them, so comparing with a vector checks the
  // order as well as the contents. The status check is an EXPECT because a fatal ASSERT cannot be
  // used in a function that returns a value.
  std::vector<std::string> listed() {
    const auto list = get("/backup/list");
    EXPECT_EQ(list.status, 200) << list.body;
    std::vector<std::string> names;
    // Held in a variable so that the loop does not walk a part of a temporary that may be gone by
    // then.
    const Json items = list.json()["items"];
    for (const auto& item : items) names.push_back(item["filename"]);
    return names;
  }
};

// Returns the bytes of a small database with one companies row. It leaves image.db behind in the
// folder it is given, which a caller that counts files has to remove.
std::string sqlite_image(const fs::path& dir) {
  const fs::path path = dir / "image.db";
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE companies (id TEXT); INSERT INTO companies VALUES ('x')");
  }
  // Read only after the scope above has closed the connection, so the file holds everything that
  // was written.
  return core::read_whole_file(path);
}

}  // namespace

TEST(Backups, BackupNowHoldsEveryCommittedRowUnderConcurrentWrites) {
  BackupsWorld w;
  w.auth.api().exec("CREATE TABLE load_rows (n INTEGER)");
  std::atomic<bool> stop = false;
  std::atomic<int> committed = 0;
  // Inserts 0, 1, 2 and so on in order and raises the counter only once the insert has returned.
  // The counter can therefore lag behind the table but not run ahead of it.
  std::thread writer([&] {
    for (int n = 0; !stop; ++n) {
      w.auth.api().exec("INSERT INTO load_rows VALUES (" + std::to_string(n) + ")");
      committed = n + 1;
      // A writer that never pauses starves SQLite's other writers past their
      // busy timeout; real requests leave gaps.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (committed < 20) std::this_thread::yield();
  // Taken before the request, so these rows were committed before the backup began and must be in
  // it. Read afterwards, the count could include rows written after the copy was made.
  const int before = committed;
  const auto r = w.post("/backup-now");
  // The writer is stopped and joined before the first ASSERT: a failing ASSERT returns from the
  // test, and destroying a thread that is still joinable ends the whole process.
  stop = true;
  writer.join();
  ASSERT_EQ(r.status, 200) << r.body;
  const auto body = r.json();
  EXPECT_EQ(body["status"], "ok");
  EXPECT_FALSE(body["encrypted"].get<bool>());
  const fs::path file = body["file"].get<std::string>();
  EXPECT_EQ(file.parent_path(), w.backups.path());
  EXPECT_EQ(fs::file_size(file), body["bytes"].get<std::uint64_t>());
  SQLite::Database copy(file.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
  const int rows = copy.execAndGet("SELECT COUNT(*) FROM load_rows").getInt();
  EXPECT_GE(rows, before);
  // The rows were inserted in ascending order, so a copy of one moment holds exactly 0 to rows -
  // 1. With 23 rows the highest is 22; a row of 23 or above would mean that an earlier one is
  // missing.
  EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM load_rows WHERE n >= " + std::to_string(rows)).getInt(), 0);
  // Only the backup itself is left in the folder: no work files.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(w.backups.path())) ++entries;
  EXPECT_EQ(entries, 1u);
  // The outcome is also stored as a setting of the "default" company, apart from the route's
  // answer.
  EXPECT_EQ(w.auth.text("SELECT value FROM settings WHERE company_id = 'default' AND key = 'monitor.last_backup_status'"),
            "ok");
}

TEST(Backups, SealedWhenAPasswordIsSetAndPrunedToTheKeepCount) {
  BackupsWorld w;
  // Each file is a day younger than the one before it. The two foreign names are the youngest, so
  // they would take places among the three kept if they counted as backups.
  const std::pair<const char*, int> seeded[] = {{"morvinta_2020-01-01_10-00.db", 6},
                                                {"morvinta_2020-01-02_10-00.db.enc", 5},
                                                {"morvinta_2020-01-03_10-00.db", 4},
                                                {"morvinta_notes.db", 3},
                                                {"morvinta.db", 2},
                                                {"other.db", 1}};
  for (const auto& [name, days_ago] : seeded) w.file_made(name, "old", std::chrono::hours(24 * days_ago));
  ASSERT_EQ(w.post("/", {{"key", "backup_encryption_password"}, {"value", "geheim"}}).status, 200);
  // The value carries a plus sign on purpose: it is accepted and counts as 3, as the list below
  // shows.
  ASSERT_EQ(w.post("/", {{"key", "backup_keep_count"}, {"value", "+3"}}).status, 200);
  const auto r = w.post("/backup-now");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.json()["encrypted"].get<bool>());
  const fs::path file = r.json()["file"].get<std::string>();
  EXPECT_TRUE(file.string().ends_with(".db.enc"));
  const std::string sealed = core::read_whole_file(file);
  // Opening the file with the same password must give back a SQLite image, which shows that the
  // content is sealed with that password and not merely named .enc.
  const auto image = settings::decrypt_backup(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size(),
                                              "geheim");
  EXPECT_TRUE(settings::is_sqlite_image(std::string(image.begin(), image.end())));

  // The three newest stay, the new one among them, listed newest first;
  // foreign names are no backups.
  EXPECT_EQ(w.listed(), (std::vector<std::string>{file.filename().string(), "morvinta_notes.db",
                                                  "morvinta_2020-01-03_10-00.db"}));
  EXPECT_TRUE(fs::exists(w.backups.path() / "other.db"));

  // A keep count of 0 still keeps the backup just made.
  ASSERT_EQ(w.post("/", {{"key", "backup_keep_count"}, {"value", "0"}}).status, 200);
  // Leaves notes and 01-03 as the only older backups. The next run has to prune both and keep its
  // own file, which gives the single item expected below.
  fs::remove(file);
  const auto again = w.post("/backup-now");
  ASSERT_EQ(again.status, 200);
  EXPECT_TRUE(fs::exists(again.json()["file"].get<std::string>()));
  EXPECT_EQ(w.get("/backup/list").json()["items"].size(), 1u);
}

// Backups of one minute (restarts in quick succession, a manual one beside
// them) each keep a file of their own: the first has the minute's name,
// the later ones a number after it; none replaces another. The log says
// which kind each is.
TEST(Backups, EachBackupOfOneMinuteKeepsAFileOfItsOwnAndTheLogSaysItsKind) {
  BackupsWorld w;
  CapturedLog log;
  using settings::BackupKind;
  // Taken once and passed to each run, so the minute cannot turn between two backups and change
  // the expected names.
  const auto now = core::now();
  struct Made {
    BackupKind kind;
    bool sealed;
    std::string line;
  };
  // The plain backups come first because the password, once stored, stays set for the rest of the
  // test.
  const Made made[] = {
      {BackupKind::StartUp, false, "Start-up backup created: "},
      {BackupKind::StartUp, false, "Start-up backup created: "},
      {BackupKind::Manual, false, "Manual backup created: "},
      {BackupKind::Scheduled, false, "Backup created: "},
      {BackupKind::StartUp, true, "Encrypted start-up backup created: "},
      {BackupKind::StartUp, true, "Encrypted start-up backup created: "},
      {BackupKind::Scheduled, true, "Encrypted backup created: "},
  };
  std::vector<fs::path> files;
  unsigned plain = 0;
  unsigned sealed = 0;
  for (const auto& m : made) {
    if (m.sealed && sealed == 0) {
      ASSERT_EQ(w.post("/", {{"key", "backup_encryption_password"}, {"value", "geheim"}}).status, 200);
    }
    // The table is numbered by the files made so far, so backup i is the first to hold marker_i
    // and must lack marker_(i + 1). That tells the copies apart even though they share one minute.
    w.auth.api().exec("CREATE TABLE marker_" + std::to_string(files.size()) + " (n INTEGER)");
    const auto result = settings::run_backup(w.auth.api().pool(), now, m.kind);
    // Plain and sealed files are numbered separately. After four plain backups the first sealed
    // one is number 1 again, so files[4] has the bare minute's name with .db.enc.
    const unsigned n = m.sealed ? ++sealed : ++plain;
    EXPECT_EQ(result.file, w.backups.path() / settings::backup_file_name(now, m.sealed, n));
    // The newline is part of the search, so the path has to end there and a longer name cannot
    // match.
    EXPECT_NE(log.text().find(m.line + result.file.string() + "\n"), std::string::npos) << log.text();
    files.push_back(result.file);
  }
  EXPECT_EQ(files[0].filename().string(), "morvinta_" + core::local_file_stamp_minutes(now) + ".db");
  EXPECT_EQ(files[1].filename().string(), "morvinta_" + core::local_file_stamp_minutes(now) + "_2.db");
  EXPECT_EQ(files[4].filename().string(), "morvinta_" + core::local_file_stamp_minutes(now) + ".db.enc");
  EXPECT_EQ(log.text().find("Manual backup created: " + files[0].string()), std::string::npos);
  // Every file is still the backup it was made as: the plain ones hold the
  // tables made before them, and none after.
  for (std::size_t i = 0; i < 4; ++i) {
    SQLite::Database copy(files[i].string(), SQLite::OPEN_READONLY);
    EXPECT_TRUE(copy.tableExists("marker_" + std::to_string(i))) << files[i];
    EXPECT_FALSE(copy.tableExists("marker_" + std::to_string(i + 1))) << files[i];
  }
  // The sealed files cannot be opened as SQLite databases, so only their presence is checked.
  for (std::size_t i = 4; i < files.size(); ++i) EXPECT_TRUE(fs::exists(files[i])) << files[i];
  EXPECT_EQ(w.get("/backup/list").json()["items"].size(), files.size());
}

// Twelve backups, each holding a table made just before it: within one
// minute, and as the route makes them. Whatever the keep count, the newest
// made are the ones kept and listed, newest first; no name is given twice,
// and the name the route has just answered still names that backup once
// another has been made.
TEST(Backups, TheNewestMadeAreKeptAndListedNewestFirst) {
  struct Case {
    std::size_t keep;
    bool one_minute;  // else through the route, as the clock goes
  };
  // Twelve backups in one minute reach two-digit numbers, where sorting by name would go wrong:
  // "_10" sorts before "_9" as text though it was made later. The small keep counts free low
  // numbers while the run is still going on, which must not be given out again.
  const Case cases[] = {{2, true}, {7, true}, {10, true}, {2, false}, {7, false}, {10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.keep) + (c.one_minute ? " in one minute" : " through the route"));
    // A new world for each case, so that numbering and pruning start from an empty folder.
    BackupsWorld w;
    ASSERT_EQ(w.post("/", {{"key", "backup_keep_count"}, {"value", std::to_string(c.keep)}}).status, 200);
    const auto minute = core::now();
    std::vector<std::string> made;
    for (int i = 0; i < 12; ++i) {
      w.auth.api().exec("CREATE TABLE made_" + std::to_string(i) + " (n INTEGER)");
      fs::path file;
      if (c.one_minute) {
        file = settings::run_backup(w.auth.api().pool(), minute).file;
      } else {
        const auto r = w.post("/backup-now");
        ASSERT_EQ(r.status, 200) << r.body;
        // The name comes from the answer, since the minute may turn between two requests and the
        // test cannot predict it.
        file = r.json()["file"].get<std::string>();
      }
      made.push_back(file.filename().string());
      if (i > 0) {
        // The backup before the newest must still be there under the name it was answered with.
        // This needs a keep count of at least 2, the smallest among the cases.
        const auto restore = w.post("/backup/restore-from-list", {{"filename", made[i - 1]}});
        EXPECT_EQ(restore.status, 200) << made[i - 1] << " " << restore.body;
      }
    }
    EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size());
    // Walks back from the last one made: with a keep count of 2 this is made[11], then made[10].
    const std::vector<std::string> newest(made.rbegin(), made.rbegin() + static_cast<std::ptrdiff_t>(c.keep));
    EXPECT_EQ(w.listed(), newest);
    for (std::size_t i = made.size() - c.keep; i < made.size(); ++i) {
      SQLite::Database copy((w.backups.path() / made[i]).string(), SQLite::OPEN_READONLY);
      EXPECT_TRUE(copy.tableExists("made_" + std::to_string(i))) << made[i];
      // Together with the line above this pins the file to backup i, so a name that was taken over
      // by a later backup would show here.
      EXPECT_FALSE(copy.tableExists("made_" + std::to_string(i + 1))) << made[i];
    }
  }
}

// Files that an earlier run named with the first free number of their
// minute: they keep their age, stay readable, and the next backup of that
// minute takes the number after the highest.
TEST(Backups, FilesNamedByAnEarlierRunKeepTheirAge) {
  BackupsWorld w;
  ASSERT_EQ(w.post("/", {{"key", "backup_keep_count"}, {"value", "7"}}).status, 200);
  const auto now = core::now();
  // Number 1 stands for the bare minute's name, 2 and up for the names with a suffix.
  const auto name = [&](unsigned n) { return settings::backup_file_name(now, false, n); };
  const std::string image = sqlite_image(w.backups.path());
  fs::remove(w.backups.path() / "image.db");
  // The made order of the run before: 3 to 8, then the newest under the
  // number 2 that pruning had freed.
  for (unsigned n = 3; n <= 8; ++n) w.file_made(name(n), image, std::chrono::seconds(60 - n));
  w.file_made(name(2), image, std::chrono::seconds(30));
  const std::string made = settings::run_backup(w.auth.api().pool(), now).file.filename().string();
  // Number 1 is free, yet the new file gets 9, one above the highest present.
  EXPECT_EQ(made, name(9));
  // Eight files compete for seven places. By age they run 9, 2, 8, 7, 6, 5, 4, 3, so 3 is dropped;
  // ordering by number would have dropped 2 instead.
  const std::vector<std::string> expected{made, name(2), name(8), name(7), name(6), name(5), name(4)};
  EXPECT_EQ(w.listed(), expected);
  EXPECT_FALSE(fs::exists(w.backups.path() / name(3)));
  const auto restore = w.post("/backup/restore-from-list", {{"filename", name(2)}});
  EXPECT_EQ(restore.status, 200) << restore.body;
}

// Starts in quick succession, each making its start-up backup: the newest
// three are kept, whatever names their minute gave them.
TEST(Backups, TheNewestStartUpBackupsAreKept) {
  TempDir temp;
  TestServerOptions options;
  options.env = {{"TMPDIR", temp.path().string()}, {"MORVINTA_SINGLE_USER", "1"}};
  TestServer server(options);
  const auto login = server.client().post_json("/api/v1/auth/auto-login", Json::object());
  ASSERT_EQ(login.status, 200) << login.body;
  // This session is made before the restarts and used again after the last of them, so it has to
  // outlive them.
  const HeaderList session{{"x-session-id", login.json().value("session_id", "")}};
  for (const auto& [key, value] : {std::pair{"backup_enabled", "true"}, std::pair{"backup_keep_count", "3"}}) {
    const auto saved =
        server.client().post_json("/api/v1/settings?company_id=default", {{"key", key}, {"value", value}}, session);
    ASSERT_EQ(saved.status, 200) << saved.body;
  }
  constexpr std::string_view kCreated = "Start-up backup created: ";
  std::vector<std::string> made;
  for (int start = 1; start <= 7; ++start) {
    SCOPED_TRACE(start);
    server.restart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string log = server.log();
    // The start-up backup may not have been logged yet when restart() returns, so the log is
    // polled. The deadline is on the steady clock, which a change of the system time does not
    // move.
    while (log.find(kCreated) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      log = server.log();
    }
    // The first match is taken as this start's backup, which relies on log() holding only the
    // output since the restart. With older output in it, each round would find the first start's
    // name and the check for distinct names would fail.
    const auto at = log.find(kCreated);
    ASSERT_NE(at, std::string::npos) << log;
    const auto from = at + kCreated.size();
    made.push_back(fs::path(log.substr(from, log.find('\n', from) - from)).filename().string());
  }
  EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size());
  const auto list = server.client().get("/api/v1/settings/backup/list", session);
  ASSERT_EQ(list.status, 200) << list.body;
  std::vector<std::string> listed;
  const Json items = list.json()["items"];
  for (const auto& item : items) listed.push_back(item["filename"]);
  EXPECT_EQ(listed, (std::vector<std::string>{made[6], made[5], made[4]}));
  std::size_t files = 0;
  // No backup_path is set in this test, so the backups are in the "backups" folder under the
  // server's own directory. Counting the files there shows that the older ones are deleted and not
  // just left out of the list.
  for (const auto& entry : fs::directory_iterator(server.dir() / "backups")) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3u);
}

TEST(Backups, RestoreStagesASoundImageAndRefusesTheRest) {
  BackupsWorld w;
  const std::string image = sqlite_image(w.backups.path());
  w.file("morvinta_2024-05-01_10-00.db", image);
  const auto ok = w.post("/backup/restore-from-list", {{"filename", "morvinta_2024-05-01_10-00.db"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["status"], "pending");
  EXPECT_EQ(ok.json()["bytes"], image.size());
  const fs::path pending = ok.json()["pending_path"].get<std::string>();
  EXPECT_EQ(core::read_whole_file(pending), image);

  const auto sealed = settings::encrypt_backup(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "pw");
  w.file("morvinta_2024-05-02_10-00.db.enc", std::string(sealed.begin(), sealed.end()));
  // Sealing adds 64 bytes, so a file of 63 is too short to hold even that. It is refused although
  // the password given is right.
  w.file("morvinta_2024-05-03_10-00.db.enc", std::string(sealed.begin(), sealed.begin() + 63));
  // Keeps the 16 bytes that mark a SQLite file and fills the rest with junk, so a look at the
  // header alone would accept it.
  std::string torn = image.substr(0, 16) + std::string(4000, 'x');
  w.file("morvinta_2024-05-04_10-00.db", torn);
  struct Case {
    Json body;
    int status;
    std::string error;
  };
  // A name of the wrong form gets 400, a well-formed name without a file 404. The sealed file
  // shows that a missing password and a wrong one have separate error keys.
  const Case cases[] = {
      {{{"filename", "morvinta_2024-05-02_10-00.db.enc"}}, 400, "error.backup.password_required"},
      {{{"filename", "morvinta_2024-05-02_10-00.db.enc"}, {"password", "nope"}}, 400, "error.backup.wrong_password"},
      {{{"filename", "morvinta_2024-05-03_10-00.db.enc"}, {"password", "pw"}}, 400, "error.backup.decrypt_failed"},
      {{{"filename", "morvinta_2024-05-04_10-00.db"}}, 400, "error.validation"},
      {{{"filename", "../morvinta_x.db"}}, 400, "error.backup.invalid_filename"},
      {{{"filename", "morvinta_x.sqlite"}}, 400, "error.backup.invalid_filename"},
      {{{"filename", "morvinta_missing.db"}}, 404, "error.not_found"},
  };
  for (const auto& c : cases) {
    const auto r = w.post("/backup/restore-from-list", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(error_key(r), c.error) << c.body.dump() << " " << r.body;
    EXPECT_EQ(core::read_whole_file(pending), image) << "an earlier pending restore stays";
  }
  EXPECT_EQ(w.post("/backup/restore-from-list", {{"filename", "morvinta_2024-05-03_10-00.db.enc"}, {"password", "pw"}})
                .json()["error_params"]["msg"],
            "Backup-bestand is te kort om geldig te zijn");
  // Comes after the refusals because a success stages anew, and the loop above checks that the
  // first staging is still in place.
  const auto opened =
      w.post("/backup/restore-from-list", {{"filename", "morvinta_2024-05-02_10-00.db.enc"}, {"password", "pw"}});
  EXPECT_EQ(opened.status, 200);
  EXPECT_EQ(opened.json()["bytes"], sealed.size() - 64);
}

// The restore upload is spooled to disk and staged from the file: a plain
// image several MiB large, a sealed one with its password part, and the
// refusals, each leaving the earlier pending file as it was.
TEST(Backups, RestoreUploadStagesFromTheSpooledFile) {
  BackupsWorld w;
  const fs::path big = w.backups.path() / "big.db";
  {
    SQLite::Database db(big.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE companies (id TEXT, pad BLOB); INSERT INTO companies VALUES ('x', zeroblob(3000000))");
  }
  const std::string image = core::read_whole_file(big);
  // Makes sure that the upload really is several MB, since the test is about a large body.
  ASSERT_GT(image.size(), 3'000'000u);
  const auto sealed_bytes =
      settings::encrypt_backup(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "pw");
  const std::string sealed(sealed_bytes.begin(), sealed_bytes.end());
  auto upload = [&](const std::vector<FormPart>& parts) {
    // A copy, so that the content type of the form does not end up in the admin headers other
    // requests use.
    HeaderList headers = w.admin;
    headers.emplace("content-type", multipart_content_type());
    return w.auth.client().request("POST", "/api/v1/settings/backup/restore", multipart_body(parts), headers);
  };

  const auto ok = upload({{"file", image, std::string("morvinta_big.db")}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["filename"], "morvinta_big.db");
  EXPECT_EQ(ok.json()["bytes"], image.size());
  const fs::path pending = ok.json()["pending_path"].get<std::string>();
  EXPECT_EQ(core::read_whole_file(pending), image);

  struct Case {
    std::vector<FormPart> parts;
    std::string error;
  };
  const std::vector<Case> cases{
      {{{"file", sealed, std::string("b.db.enc")}, {"password", "nope"}}, "error.backup.wrong_password"},
      {{{"file", sealed.substr(0, 63), std::string("b.db.enc")}, {"password", "pw"}}, "error.backup.decrypt_failed"},
      {{{"file", image.substr(0, 16) + std::string(4000, 'x'), std::string("t.db")}}, "error.validation"},
      {{{"file", "", std::string("e.db")}}, "error.validation"},
  };
  for (const auto& c : cases) {
    const auto r = upload(c.parts);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(error_key(r), c.error) << r.body;
    EXPECT_EQ(core::read_whole_file(pending), image) << "an earlier pending restore stays";
  }
  // Here the password part comes before the file, in the cases above after it: the order of the
  // parts must not matter.
  const auto opened = upload({{"password", "pw"}, {"file", sealed, std::string("b.db.enc")}});
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.json()["bytes"], sealed.size() - 64);
  // The sealed upload is staged decrypted, at the same path as the first one: the pending file
  // equals the plain image.
  EXPECT_EQ(core::read_whole_file(pending), image);
}

TEST(Backups, DownloadAndDelete) {
  BackupsWorld w;
  // Without a filename the live database is sent. No password is set yet, so the body is a plain
  // SQLite image.
  const auto live = w.get("/backup/download");
  ASSERT_EQ(live.status, 200);
  EXPECT_TRUE(settings::is_sqlite_image(live.body));
  EXPECT_TRUE(live.header("content-disposition").starts_with("attachment; filename=\"morvinta_live_"));
  EXPECT_TRUE(live.header("content-disposition").ends_with(".db\""));

  w.file("morvinta_2024-01-01_10-00.db", sqlite_image(w.backups.path()));
  w.file("secret.txt", "not a backup");
  EXPECT_EQ(w.get("/backup/download?filename=secret.txt").status, 400);
  // The %2F decodes to a slash, so this asks for a file outside the folder and is refused by its
  // name.
  EXPECT_EQ(w.get("/backup/download?filename=..%2Fmorvinta.db").status, 400);

  ASSERT_EQ(w.post("/", {{"key", "backup_encryption_password"}, {"value", "pw"}}).status, 200);
  // The file was stored plain, but with a password set it is sealed on the way out and its name
  // gains .enc. The copy on disk stays plain, as the last check of this group shows.
  const auto sealed = w.get("/backup/download?filename=morvinta_2024-01-01_10-00.db");
  ASSERT_EQ(sealed.status, 200);
  EXPECT_TRUE(settings::is_sealed_backup(sealed.body));
  EXPECT_EQ(sealed.header("content-disposition"), "attachment; filename=\"morvinta_2024-01-01_10-00.db.enc\"");
  EXPECT_TRUE(settings::is_sqlite_image(core::read_whole_file(w.backups.path() / "morvinta_2024-01-01_10-00.db")));

  EXPECT_EQ(w.post("/backup/delete", {{"filename", "morvinta_2024-01-01_10-00.db"}}).json(),
            (Json{{"status", "deleted"}, {"filename", "morvinta_2024-01-01_10-00.db"}}));
  EXPECT_EQ(w.post("/backup/delete", {{"filename", "morvinta_2024-01-01_10-00.db"}}).status, 404);
  // secret.txt does exist, so the 400 is about its name; a backup that is already gone gives 404
  // instead.
  EXPECT_EQ(w.post("/backup/delete", {{"filename", "secret.txt"}}).status, 400);
  EXPECT_TRUE(fs::exists(w.backups.path() / "secret.txt"));
}

TEST(Backups, OnlyTheInstallationAdministratorReachesThem) {
  BackupsWorld w;
  // An Admin of the company acme, which is not enough: these routes answer 403 to a company's
  // administrator too.
  const auto owner = w.auth.add_user("owner", "Welkom123!", {{"acme", "Admin"}}, {"acme"});
  const auto as_owner = w.auth.session_of(owner);
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/api/v1/settings/backup-now"},
           {"GET", "/api/v1/settings/backup/list"},
           {"GET", "/api/v1/settings/backup/download"},
           {"GET", "/api/v1/monitor/status"}}) {
    const auto r = w.auth.client().request(method, target, "", as_owner);
    EXPECT_EQ(r.status, 403) << target;
  }
  // The refused backup-now must not have written anything before the answer.
  EXPECT_TRUE(fs::is_empty(w.backups.path()));
}

TEST(Monitor, ReportsTheBackupFiguresAndTheTables) {
  BackupsWorld w;
  auto status = w.auth.client().get("/api/v1/monitor/status", w.admin).json();
  // Before the first backup the time is null while the size is 0 and the sealed flag false, so a
  // reader has to tell "none yet" by the time.
  EXPECT_TRUE(status["backup"]["last_at"].is_null());
  EXPECT_EQ(status["backup"]["last_bytes"], 0);
  EXPECT_FALSE(status["backup"]["last_encrypted"].get<bool>());
  // The version and the number of tables are fixed values, to be changed here whenever the
  // server's own change.
  EXPECT_EQ(status["version"], "0.95.38");
  EXPECT_EQ(status["database"]["tables"].size(), 14u);
  EXPECT_EQ(status["database"]["tables"][0]["table"], "transactions");
  EXPECT_EQ(status["process"]["cpu_pct"], 0.0);
  EXPECT_GT(status["process"]["rss_bytes"].get<std::int64_t>(), 0);
  ASSERT_EQ(w.post("/backup-now").status, 200);
  status = w.auth.client().get("/api/v1/monitor/status", w.admin).json();
  EXPECT_EQ(status["backup"]["last_status"], "ok");
  EXPECT_GT(status["backup"]["last_bytes"].get<std::int64_t>(), 0);
  EXPECT_GT(status["database"]["db_bytes"].get<std::int64_t>(), 0);
}
