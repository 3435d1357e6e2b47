// A backup looked at without restoring it, through a real server: the
// preview beside the live books, and one of its companies restored as a
// scenario company. Both leave no work file behind and the refusals leave
// the live database as it was.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <cstdlib>
#include <filesystem>

#include "core/files.hpp"
#include "modules/settings/backup_format.hpp"
#include "support/auth_world.hpp"
#include "support/parallel.hpp"
#include "support/scoped_tmpdir.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A running server with two companies of like books, a directory for its backups and a temp
// directory of its own, so that files a request leaves behind can be counted. Names differ from
// ids ("Acme BV" for acme), which lets a test see which database a name was read from.
struct BackupReviewWorld {
  AuthWorld auth;
  TempDir backups;
  TempDir tmp;
  // Built from tmp.path(), so tmp has to stay declared before it. Members are destroyed in reverse
  // order, which ends this redirection before the directory it points to goes.
  ScopedTmpdir own_tmp{tmp.path()};
  HeaderList admin;

  // The companies come first because the journals and accounts below carry their ids, and
  // backup_path is set before a test can call backup_now().
  BackupReviewWorld() {
    auth.api().add_companies_with_groups({"acme", "gone"});
    auth.api().exec("UPDATE companies SET name = 'Acme BV' WHERE id = 'acme'");
    auth.api().exec("UPDATE companies SET name = 'Weg BV' WHERE id = 'gone'");
    auth.set_setting("backup_path", backups.path().string());
    admin = auth.admin_session();
    // Both companies get the same journal and account ids, so only company_id tells their rows
    // apart. A copy that forgot to filter on the company would count 4 ledger accounts or more
    // instead of 2.
    for (const char* company : {"acme", "gone"}) {
      const std::string c = company;
      auth.api().exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('" + c +
                      "', 'MEM', 'Memoriaal', 'Memorial')");
      auth.api().exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('" + c +
                      "', '1000', 'Kas', 'Balance'), ('" + c + "', '4000', 'Kosten', 'ProfitLoss')");
    }
  }
  // Sends the administrator's headers with each call. A request in another user's name has to go
  // through auth.client() itself.
  HttpResult post(const std::string& target, const Json& body = Json::object()) {
    return auth.client().post_json("/api/v1/settings" + target, body, admin);
  }
  // One booking: `debit` on 4000 against the same on 1000.
  void book(const std::string& company, int id, int year, const std::string& debit) {
    // The values are spliced into the SQL between single quotes, so neither company nor debit may
    // hold a quote. The debit goes in as text, which lets a test book " 25 " or words.
    const std::string c = "'" + company + "'";
    const std::string n = std::to_string(id);
    auth.api().exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                    "date) VALUES (" + c + ", " + n + ", 'MEM', 'Boeking', 1, " + std::to_string(year) + ", '" +
                    std::to_string(year) + "-01-15')");
    // Two lines per booking, equal on both sides: a test that books twice expects 4 more rows in
    // transaction_lines.
    auth.api().exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                    "description, amount, debit_credit) VALUES (" + c + ", " + n + ", 1, '4000', '" +
                    std::to_string(year) + "-01-15', 'Regel', '" + debit + "', 'Debit'), (" + c + ", " + n +
                    ", 2, '1000', '" + std::to_string(year) + "-01-15', 'Regel', '" + debit + "', 'Credit')");
  }
  // Gives the bare file name, since the backup routes take a name and refuse one with a path in
  // it. A helper that returns a value cannot use ASSERT_, so a failed backup is reported with
  // EXPECT_ and the lines after it still run.
  std::string backup_now() {
    const auto r = post("/backup-now");
    EXPECT_EQ(r.status, 200) << r.body;
    return fs::path(r.json()["file"].get<std::string>()).filename().string();
  }
  // Puts a file of any content among the backups; it is written under a work name and gets its
  // listed name from commit_as once the content is complete.
  void file(const std::string& name, const std::string& content) {
    core::WorkFile f(backups.path(), "seed", "");
    core::write_whole_file(f.path(), content);
    f.commit_as(backups.path() / name);
  }
  // Counts the direct entries of the temp directory; a subdirectory counts as one, whatever it
  // holds.
  std::size_t work_files_left() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path())) ++n;
    return n;
  }
  std::int64_t count(const std::string& sql, const std::vector<std::string>& params = {}) {
    return auth.count(sql, params);
  }
};

// Seals an image in memory and hands it back as a string, so that a test can cut it short or store
// it under a name that does not fit its content.
std::string sealed(const std::string& image, const std::string& password) {
  const auto bytes = settings::encrypt_backup(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(),
                                              password);
  return std::string(bytes.begin(), bytes.end());
}

// Finds a preview row by table name, not by position. For an unknown table it gives null, and
// null["backup"] is null again, so the comparison with a number fails without an exception.
Json table_row(const Json& preview, const std::string& table) {
  for (const auto& row : preview["tables"]) {
    if (row["table"] == table) return row;
  }
  return Json();
}

}  // namespace

// Three bookings are made before the backup and two after it, so each expected figure shows which
// side it was counted on.
TEST(BackupPreview, ComparesTheBackupWithTheLiveBooks) {
  BackupReviewWorld w;
  w.book("acme", 1, 2024, "100.50");
  // Spaces around the amount are meant: 2023 must still add up to 25.0, with the next booking,
  // also in 2023, adding nothing to it.
  w.book("acme", 2, 2023, " 25 ");
  w.book("gone", 1, 2023, "not a number");
  const std::string name = w.backup_now();
  // Booked after the backup, so these two belong to the live side only: 3 against 5 transactions,
  // and 7 + 0.25 = 7.25 for a year the backup does not have.
  w.book("acme", 3, 2025, "7");
  w.book("acme", 4, 2025, "0.25");

  const auto r = w.post("/backup/preview", {{"filename", name}});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json p = r.json();
  std::vector<std::string> keys;
  // nlohmann::json sorts its keys by name, so the order in which the server wrote them can only be
  // seen by parsing the body again as ordered_json.
  const auto in_order = nlohmann::ordered_json::parse(r.body);
  for (const auto& [key, value] : in_order.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "bytes", "modified", "tables", "fiscal_years_backup",
                                            "fiscal_years_current"}));
  EXPECT_EQ(p["filename"], name);
  EXPECT_EQ(p["bytes"], fs::file_size(w.backups.path() / name));
  EXPECT_TRUE(p["modified"].get<std::string>().ends_with("+00:00")) << p["modified"];
  ASSERT_EQ(p["tables"].size(), 10u);
  // The delta is live minus backup, 5 - 3 = 2; it would be negative for a table that has lost rows
  // since.
  EXPECT_EQ(p["tables"][0], (Json{{"table", "transactions"}, {"backup", 3}, {"current", 5}, {"delta", 2}}));
  EXPECT_EQ(p["tables"][1]["table"], "transaction_lines");
  EXPECT_EQ(p["tables"][1]["delta"], 4);
  EXPECT_EQ(p["tables"][9]["table"], "approval_requests");
  // Exact sums per year, written as numbers with a fraction; a text that is
  // no amount adds nothing, white space around one does not matter.
  EXPECT_NE(r.body.find(R"("fiscal_years_backup":[[2023,25.0],[2024,100.5]])"), std::string::npos) << r.body;
  // Looked up in the raw text because a parsed 25 equals 25.0. One side of a booking is summed:
  // adding debit and credit would make 2024 come to 201.0.
  EXPECT_NE(r.body.find(R"("fiscal_years_current":[[2023,25.0],[2024,100.5],[2025,7.25]])"), std::string::npos)
      << r.body;
  EXPECT_EQ(w.work_files_left(), 0u);
}

// Four requests open the same file at once. Work files that got in each other's way would be
// expected to show as a failed call, a wrong count or a leftover in the temp directory.
TEST(BackupPreview, PreviewsOfOneBackupAtTheSameTimeAllSucceed) {
  BackupReviewWorld w;
  w.book("acme", 1, 2024, "10");
  const std::string name = w.backup_now();
  const auto results =
      in_parallel(4, [&](std::size_t) { return w.post("/backup/preview", {{"filename", name}}); });
  EXPECT_EQ(count_status(results, 200), 4u);
  for (const auto& r : results) EXPECT_EQ(r.json()["tables"][0]["backup"], 1) << r.body;
  EXPECT_EQ(w.work_files_left(), 0u);
}

// Names and contents are crossed on purpose: the first bytes of a file decide how it is opened,
// not its extension.
TEST(BackupPreview, OpensSealedBackupsByContentAndRefusesWhatItCannotRead) {
  BackupReviewWorld w;
  w.book("acme", 1, 2024, "10");
  const std::string plain = w.backup_now();
  // The whole database as bytes, from which the sealed, cut and misnamed files below are made.
  const std::string image = core::read_whole_file(w.backups.path() / plain);
  w.file("morvinta_2024-01-01_10-00.db.enc", sealed(image, "goed"));
  w.file("morvinta_2024-01-02_10-00.db", sealed(image, "goed"));      // sealed under a plain name
  w.file("morvinta_2024-01-03_10-00.db.enc", image);                  // plain under a sealed name
  // A sealed file carries 64 bytes besides its image, so 63 is one byte less than even an empty
  // image would take.
  w.file("morvinta_2024-01-04_10-00.db.enc", sealed(image, "goed").substr(0, 63));
  // Shorter than the 16 bytes with which an SQLite database starts; the next one is long enough
  // but does not start with them.
  w.file("morvinta_2024-01-05_10-00.db", "SQLite");
  w.file("morvinta_2024-01-06_10-00.db", std::string(4096, 'x'));
  // Decrypts without error, and only then turns out to hold no database. That is why the table
  // below expects error.validation for it, not a password or decrypt error.
  w.file("morvinta_2024-01-07_10-00.db.enc", sealed("no database at all", "goed"));

  // One request and its expected answer; msg is compared only in the rows that fill it in.
  struct Case {
    Json body;
    int status;
    std::string error;  // "" for success
    std::string msg = {};
  };
  // These have to run before a password is stored: the first row is refused here, and the same
  // request succeeds further down once the setting exists. An empty password counts as none, and
  // one given for a plain file is ignored.
  const Case before_setting[] = {
      {{{"filename", "morvinta_2024-01-01_10-00.db.enc"}}, 400, "error.backup.password_required"},
      {{{"filename", "morvinta_2024-01-01_10-00.db.enc"}, {"password", ""}}, 400, "error.backup.password_required"},
      {{{"filename", "morvinta_2024-01-01_10-00.db.enc"}, {"password", "goed"}}, 200, ""},
      {{{"filename", "morvinta_2024-01-02_10-00.db"}, {"password", "goed"}}, 200, ""},
      {{{"filename", "morvinta_2024-01-03_10-00.db.enc"}, {"password", "ignored"}}, 200, ""},
      {{{"filename", "morvinta_2024-01-04_10-00.db.enc"}, {"password", "goed"}}, 400, "error.backup.decrypt_failed",
       "Backup-bestand is te kort om geldig te zijn"},
      {{{"filename", "morvinta_2024-01-05_10-00.db"}}, 400, "error.validation"},
      {{{"filename", "morvinta_2024-01-06_10-00.db"}}, 400, "error.validation"},
      {{{"filename", "morvinta_2024-01-07_10-00.db.enc"}, {"password", "goed"}}, 400, "error.validation"},
      {{{"filename", "morvinta_missing.db"}}, 404, "error.not_found"},
      {{{"filename", "../morvinta_x.db"}}, 400, "error.backup.invalid_filename"},
  };
  for (const auto& c : before_setting) {
    const auto r = w.post("/backup/preview", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_key(r), c.error) << c.body.dump();
    }
    if (!c.msg.empty()) {
      EXPECT_EQ(r.json()["error_params"]["msg"], c.msg);
    }
  }
  const auto opened = w.post("/backup/preview", {{"filename", "morvinta_2024-01-01_10-00.db.enc"}, {"password", "goed"}});
  // The size reported is that of the database inside, so 64 less than the sealed file on disk.
  EXPECT_EQ(opened.json()["bytes"], fs::file_size(w.backups.path() / "morvinta_2024-01-01_10-00.db.enc") - 64);
  EXPECT_EQ(table_row(opened.json(), "transactions")["backup"], 1);

  // The stored password serves when the body has none; a body password is
  // the only one tried when given.
  ASSERT_EQ(w.post("/", {{"key", "backup_encryption_password"}, {"value", "goed"}}).status, 200);
  EXPECT_EQ(w.post("/backup/preview", {{"filename", "morvinta_2024-01-01_10-00.db.enc"}}).status, 200);
  // The right password is stored by now, so falling back on it after "fout" would answer 200 and
  // fail this check.
  EXPECT_EQ(error_key(w.post("/backup/preview", {{"filename", "morvinta_2024-01-01_10-00.db.enc"},
                                                  {"password", "fout"}})),
            "error.backup.wrong_password");
  EXPECT_EQ(w.work_files_left(), 0u);

  // Only the installation administrator previews.
  const auto owner = w.auth.add_user("owner", "Welkom123!", {{"acme", "Admin"}}, {"acme"});
  // Goes round post(), which would send the administrator's headers. The owner is Admin of acme
  // and still gets 403.
  EXPECT_EQ(w.auth.client()
                .post_json("/api/v1/settings/backup/preview", {{"filename", plain}}, w.auth.session_of(owner))
                .status,
            403);
}

// The live books are changed after the backup, so that a value copied from the backup cannot be
// mistaken for one read from the live database.
TEST(BackupRestoreAsScenario, CopiesOneCompanyBesideItsLiveParent) {
  BackupReviewWorld w;
  w.book("acme", 1, 2024, "100");
  w.book("acme", 2, 2024, "50");
  w.book("gone", 1, 2024, "9");
  const std::string name = w.backup_now();
  // Leaves one live booking against two in the backup; together with the new name below this shows
  // that the scenario's rows and name come from the file.
  w.auth.api().exec("DELETE FROM transactions WHERE company_id = 'acme' AND id = 2");
  w.auth.api().exec("UPDATE companies SET name = 'Acme Nieuw' WHERE id = 'acme'");
  const auto companies_before = w.count("SELECT COUNT(*) FROM companies");

  const auto r = w.post("/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "acme"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json out = r.json();
  std::vector<std::string> keys;
  const auto in_order = nlohmann::ordered_json::parse(r.body);
  for (const auto& [key, value] : in_order.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "scenario_id", "parent_company_id", "label",
                                            "source_company_in_backup", "rows_copied"}));
  EXPECT_EQ(out["status"], "created");
  const std::string id = out["scenario_id"];
  EXPECT_TRUE(id.starts_with("acme__bak_")) << id;
  // Parent id, "__bak_", then date and time to the second: 10 + 15 = 25 characters for acme when
  // no other scenario has taken the id.
  EXPECT_EQ(id.size(), std::string("acme__bak_20240101_101010").size());
  EXPECT_EQ(out["parent_company_id"], "acme");
  EXPECT_EQ(out["label"], "Backup " + name);
  EXPECT_EQ(out["source_company_in_backup"], "acme");
  EXPECT_EQ(out["rows_copied"].size(), 15u);
  // Two, not three: the booking of "gone" is in the same backup and has to stay out.
  EXPECT_EQ(out["rows_copied"]["transactions"], 2);
  EXPECT_EQ(out["rows_copied"]["transaction_lines"], 4);
  EXPECT_EQ(out["rows_copied"]["ledger_accounts"], 2);

  // Just one row more, as the parent is still there and needs no row of its own.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies"), companies_before + 1);
  // "Acme BV" is the name in the backup; the live company is called "Acme Nieuw" by now.
  EXPECT_EQ(w.auth.text("SELECT name FROM companies WHERE id = ?1", {id}), "Acme BV \u2014 Backup " + name);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies WHERE id = ?1 AND is_scenario = 1 AND parent_company_id = 'acme' "
                    "AND scenario_note = ?2",
                    {id, "Ge\u00efmporteerd uit backup-bestand " + name}),
            1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1", {id}), 2);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 1) << "the live books stay";
  // The scenario's access follows its parent's groups.
  EXPECT_GT(w.count("SELECT COUNT(*) FROM groups WHERE company_id = ?1", {id}), 0);
  // The check for more than none comes first, since two companies without groups would be equal as
  // well.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM groups WHERE company_id = ?1", {id}),
            w.count("SELECT COUNT(*) FROM groups WHERE company_id = 'acme'"));
  // Audited in the administrator's name.
  w.auth.api().drain();
  // Read before the further restores below, which would add rows with the same action.
  EXPECT_EQ(w.auth.text("SELECT user_id FROM audit_log WHERE action = 'backup_restore_as_scenario'"), w.auth.admin());
  EXPECT_EQ(w.auth.text("SELECT details FROM audit_log WHERE action = 'backup_restore_as_scenario'"),
            "from=" + name + " src_company=acme");

  // Without a source company the backup's "default" is restored.
  const auto d = w.post("/backup/restore-as-scenario", {{"filename", name}});
  ASSERT_EQ(d.status, 200) << d.body;
  EXPECT_TRUE(d.json()["scenario_id"].get<std::string>().starts_with("default__bak_"));

  // A company that is gone from the live books gets its parent row back.
  w.auth.api().exec("DELETE FROM companies WHERE id = 'gone'");
  // The backup was made before the delete, so the file still holds the company's name and its one
  // booking.
  const auto g = w.post("/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "gone"}});
  ASSERT_EQ(g.status, 200) << g.body;
  EXPECT_EQ(w.auth.text("SELECT name FROM companies WHERE id = 'gone'"), "Weg BV");
  EXPECT_EQ(g.json()["rows_copied"]["transactions"], 1);
  EXPECT_EQ(w.work_files_left(), 0u);
}

// A backup restored in the same second as an earlier one that was deleted
// since gets an id of its own: the retried delete of the old id finds
// nothing and leaves the new scenario.
TEST(BackupRestoreAsScenario, AnIdOfADeletedScenarioIsNeverGivenAgain) {
  // One booking is enough: whether it is still there tells if the retried delete touched the new
  // scenario.
  BackupReviewWorld w;
  w.book("acme", 1, 2024, "100");
  const std::string name = w.backup_now();
  const auto restore = [&] {
    const auto r = w.post("/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "acme"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["scenario_id"].get<std::string>();
  };
  const auto del = [&](const std::string& id) {
    return w.auth.client().request("DELETE", "/api/v1/scenarios/" + id, "", w.admin);
  };
  // The length of an id up to its seconds. Two ids that agree this far were given in the same
  // second, whatever follows.
  const std::size_t stem = std::string("acme__bak_20240101_101010").size();
  bool same_second = false;
  // A restore, a delete and a second restore may cross into the next second, which does not show
  // the case meant. So it is tried up to 20 times until both fall in one second; the checks inside
  // hold for either outcome.
  for (int attempt = 0; attempt < 20 && !same_second; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string a = restore();
    ASSERT_EQ(del(a).status, 200);
    const std::string b = restore();
    same_second = a.substr(0, stem) == b.substr(0, stem);
    EXPECT_NE(a, b);
    EXPECT_EQ(del(a).status, 404);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1", {b}), 1);
  }
  // Without this the test would pass on a slow machine without having met the case it is for.
  EXPECT_TRUE(same_second) << "no two restores fell in one second";
}

// Each refusal is followed by a count of the live rows, so a restore that stops halfway and keeps
// part of its work is noticed.
TEST(BackupRestoreAsScenario, ARefusalOrAFailedCopyLeavesTheLiveDatabaseAsItWas) {
  BackupReviewWorld w;
  w.book("gone", 1, 2024, "9");
  const std::string name = w.backup_now();
  // An older backup: one table missing; and a row the live table refuses.
  const fs::path edited = w.backups.path() / "morvinta_2024-02-01_10-00.db";
  fs::copy_file(w.backups.path() / name, edited);
  {
    SQLite::Database db(edited.string(), SQLite::OPEN_READWRITE);
    // With a rollback journal the edits end up in the file itself, whichever journal mode the
    // backup was written in.
    db.exec("PRAGMA journal_mode = DELETE");
    db.exec("DROP TABLE budgets");
    // Without this the edited file would refuse the bad account type too, and the row could not be
    // made. The live table still has its check, which is where the restore has to fail.
    db.exec("PRAGMA ignore_check_constraints = ON");
    // The bad row belongs to acme, so restoring acme from this file fails while restoring "gone"
    // from the same file succeeds further down.
    db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
            "('acme', '9999', 'Fout', 'Nonsense')");
  }
  // With its live row gone, a restore of this company has to write a parent row first, so the
  // count of companies shows if a refusal left one.
  w.auth.api().exec("DELETE FROM companies WHERE id = 'gone'");
  const auto count_all = [&] {
    return std::vector<std::int64_t>{w.count("SELECT COUNT(*) FROM companies"),
                                     w.count("SELECT COUNT(*) FROM transactions"),
                                     w.count("SELECT COUNT(*) FROM ledger_accounts"),
                                     w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'backup_restore_as_scenario'")};
  };
  const auto before = count_all();

  struct Case {
    Json body;
    int status;
    std::string error;
  };
  // The last two files both do not exist. "other.db" gets 400 and not 404, so the name is judged
  // before the file is looked for.
  const Case cases[] = {
      {{{"filename", name}, {"source_company_id", "nobody"}}, 400, "error.backup.source_company_not_in_backup"},
      {{{"filename", "morvinta_2024-02-01_10-00.db"}, {"source_company_id", "acme"}}, 400, "error.check_constraint"},
      {{{"filename", "morvinta_none.db"}, {"source_company_id", "gone"}}, 404, "error.not_found"},
      {{{"filename", "other.db"}, {"source_company_id", "gone"}}, 400, "error.backup.invalid_filename"},
  };
  for (const auto& c : cases) {
    const auto r = w.post("/backup/restore-as-scenario", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    EXPECT_EQ(error_key(r), c.error) << r.body;
    // Audit rows are among the counts, so pending work is drained before they are compared.
    w.auth.api().drain();
    EXPECT_EQ(count_all(), before) << c.body.dump();
    EXPECT_EQ(w.work_files_left(), 0u) << c.body.dump();
  }
  EXPECT_EQ(w.post("/backup/restore-as-scenario", cases[0].body).json()["error_params"]["company"], "nobody");

  // The failed copy left no parent row behind either: "gone" comes back
  // only with a restore that succeeds, and a missing table counts 0.
  const auto ok = w.post("/backup/restore-as-scenario",
                         {{"filename", "morvinta_2024-02-01_10-00.db"}, {"source_company_id", "gone"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["rows_copied"]["budgets"], 0);
  EXPECT_EQ(ok.json()["rows_copied"]["transactions"], 1);

  // Restoring the same company twice within one second collides on the id
  // and leaves nothing of the second attempt.
  const auto companies = w.count("SELECT COUNT(*) FROM companies");
  const auto again = w.post("/backup/restore-as-scenario",
                            {{"filename", "morvinta_2024-02-01_10-00.db"}, {"source_company_id", "gone"}});
  // A second restore that succeeds is accepted as well, for instance when the clock has moved on;
  // the status and the unchanged count are checked only when it is refused.
  if (again.status != 200) {
    EXPECT_EQ(again.status, 409) << again.body;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies"), companies);
  }
  EXPECT_EQ(w.work_files_left(), 0u);
}

// A single quote ends an SQL string, so a work file's path put into a statement unescaped would
// break it in such a directory.
TEST(BackupRestoreAsScenario, WorksFromADirectoryWhoseNameHoldsAQuote) {
  BackupReviewWorld w;
  w.book("acme", 1, 2024, "1");
  const std::string name = w.backup_now();
  const fs::path quoted = w.tmp.path() / "it's";
  fs::create_directory(quoted);
  // Takes over from the world's own temp directory until the end of the test; the backup was
  // already made before the switch.
  ScopedTmpdir inside(quoted);
  const auto r = w.post("/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "acme"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["rows_copied"]["transactions"], 1);
  // work_files_left() would count the quoted directory itself as one, so its content is checked
  // instead.
  EXPECT_TRUE(fs::is_empty(quoted));
}
