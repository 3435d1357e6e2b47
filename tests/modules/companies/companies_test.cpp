// Company administration through a real server: creation, who sees which
// company, purge, demo data, and the two database downloads.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "storage-sqlite/audit_log.hpp"
#include "support/api_harness.hpp"
#include "support/auth_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// A server with the companies acme and beta beside "default", and an administrator in the Admin
// group of "default", who may act on every company. Each test builds its own, so what one changes
// does not reach another.
struct CompaniesWorld {
  ApiHarness api;
  std::string admin;
  CompaniesWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    admin = api.add_user("admin", {{"default", "Admin"}});
  }
  HeaderList as(const std::string& user) { return api.session_headers(user); }
  // Posts as the administrator unless a user is given; an empty user means the administrator, not
  // a request without a session.
  HttpResult post(const std::string& path, const Json& body, const std::string& user = "") {
    return api.client().post_json(path, body, as(user.empty() ? admin : user));
  }
  // Returns the ids in the order of the answer, so a caller that does not care about the order has
  // to sort them. A status other than 200 is recorded as a failure without ending the test.
  std::vector<std::string> listed(const std::string& path, const HeaderList& h) {
    const auto r = api.client().get(path, h);
    EXPECT_EQ(r.status, 200) << r.body;
    const Json j = r.json();
    std::vector<std::string> ids;
    for (const auto& c : j["items"]) ids.push_back(c["id"]);
    return ids;
  }
  // Counts a company's rows over the tables that have a company_id column, looked up in the schema
  // itself, so a table added later is counted without a change here. The audit log is left out
  // because its rows outlive a purge, and companies because the company's own record is not part
  // of its data.
  std::int64_t rows(const std::string& company) {
    auto lease = api.pool().acquire();
    std::int64_t n = 0;
    std::vector<std::string> tables;
    {
      // The block ends this statement before the counting starts, so the schema is no longer being
      // read by then.
      SQLite::Statement t(lease.db(),
                          "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name NOT IN "
                          "('companies', 'audit_log') AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) "
                          "WHERE name = 'company_id')");
      while (t.executeStep()) tables.push_back(t.getColumn(0).getString());
    }
    for (const auto& table : tables) {
      // A table name cannot be bound as a parameter, so it is put into the text in double quotes.
      // The names come from the schema. The company is bound as usual.
      SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = ?1");
      q.bind(1, company);
      q.executeStep();
      n += q.getColumn(0).getInt64();
    }
    return n;
  }
};

TEST(Companies, CreationWritesPeriodsGroupsAndMembershipsTogether) {
  CompaniesWorld w;
  // Set on "default" before the company is made, and the new company's periods follow it: creation
  // has to read the setting from there, as nova has none of its own.
  w.api.set_setting("default", "fiscal_year_start_month", "4");
  auto r = w.post("/api/v1/companies", {{"id", "nova"}, {"name", "Nova BV"}});
  ASSERT_EQ(r.body, R"({"status":"created","id":"nova"})");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'nova'"), 12);
  EXPECT_EQ(w.api.count("SELECT COUNT(DISTINCT fiscal_year) FROM fiscal_periods WHERE company_id = 'nova'"), 1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'nova' AND period_number = 1 "
                        "AND substr(start_date, 6) = '04-01'"),
            1);
  // With a year that starts in April, the last period ends on 31 March of the next calendar year.
  // For fiscal year 2025 that is 2026-03-31, which is why the end's year has to be one more than
  // fiscal_year.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'nova' AND period_number = 12 "
                        "AND substr(end_date, 6) = '03-31' AND CAST(substr(end_date, 1, 4) AS INTEGER) = fiscal_year + 1"),
            1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM groups WHERE company_id = 'nova'"), 5);
  // The join on both group and company makes sure the creator is in the new company's own Admin
  // group, and not linked to the group of the same name in another company.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.id = ug.group_id AND g.company_id = "
                        "ug.company_id WHERE ug.company_id = 'nova' AND ug.user_id = 'user-admin' AND g.name = 'Admin'"),
            1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM user_companies WHERE company_id = 'nova' AND user_id = 'user-admin'"), 1);

  struct Case {
    Json body;
    std::string key;
  };
  // These come after nova was made, so its second creation meets an existing company. The reserved
  // name is refused in capitals too, an id of blanks counts as missing, and an id of 65 characters
  // is too long.
  const std::vector<Case> refused{{{{"id", "SYSTEM"}, {"name", "x"}}, "error.company.reserved_system"},
                                  {{{"id", "  "}, {"name", "x"}}, "error.company.id_name_required"},
                                  {{{"id", "default"}, {"name", "x"}}, "error.company.exists"},
                                  {{{"id", "nova"}, {"name", "again"}}, "error.company.exists"},
                                  {{{"id", ".hidden"}, {"name", "x"}}, "error.company.invalid_id"},
                                  {{{"id", "a/b"}, {"name", "x"}}, "error.company.invalid_id"},
                                  {{{"id", std::string(65, 'a')}, {"name", "x"}}, "error.company.invalid_id"}};
  const auto before = w.api.count("SELECT COUNT(*) FROM companies");
  for (const auto& c : refused) {
    r = w.post("/api/v1/companies", c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(error_key(r), c.key) << c.body.dump();
  }
  // A refusal leaves nothing behind. The number of companies stays the same, and asking for nova
  // again did not give it a second set of groups.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies"), before);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM groups WHERE company_id = 'nova'"), 5);
}

TEST(Companies, WhoSeesWhich) {
  CompaniesWorld w;
  const auto acme_admin = w.api.add_user("acme_admin", {{"acme", "Admin"}}, {"acme"});
  const auto linked = w.api.add_user("linked", {{"beta", "Boekhouder"}}, {"beta"});
  const auto unlinked = w.api.add_user("unlinked");
  // The key belongs to the installation administrator but was made for beta. Its list below holds
  // beta alone, so the key's company narrows what its owner may see.
  const auto key = w.api.add_api_key(w.admin, "beta");
  const HeaderList api_key{{"authorization", "Bearer " + key}};
  struct Case {
    std::string who;
    HeaderList headers;
    std::vector<std::string> list;
    std::map<std::string, int> details;  // company -> status of GET /:id
  };
  const std::vector<Case> cases{
      {"installation admin", w.as(w.admin), {"acme", "beta", "default"}, {{"acme", 200}, {"beta", 200}}},
      {"company admin", w.as(acme_admin), {"acme"}, {{"acme", 200}, {"beta", 403}}},
      {"linked", w.as(linked), {"beta"}, {{"acme", 403}, {"beta", 200}}},
      // A user in no company keeps their own account and sees no company, "default" neither.
      {"unlinked", w.as(unlinked), {}, {{"default", 403}, {"acme", 403}}},
      {"api key", api_key, {"beta"}, {{"beta", 200}}},  // as its owner, within its company
  };
  for (const auto& c : cases) {
    // A request with a key names the key's company in the query, while the users with a session
    // ask without one.
    const std::string query = c.who == "api key" ? "?company_id=beta" : "";
    auto list = w.listed("/api/v1/companies" + query, c.headers);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, c.list) << c.who;
    // The dashboard has to show the same companies as the plain list. It is a route of its own, so
    // a rule applied to one of them could be missed in the other.
    auto dashboard = w.listed("/api/v1/companies/dashboard" + query, c.headers);
    std::sort(dashboard.begin(), dashboard.end());
    EXPECT_EQ(dashboard, c.list) << c.who;
    for (const auto& [company, status] : c.details) {
      EXPECT_EQ(w.api.client().get("/api/v1/companies/" + company + "?company_id=" + company, c.headers).status, status)
          << c.who << " " << company;
    }
  }
}

TEST(Companies, PurgeTakesOneCompanyAndKeepsTheAuditTrail) {
  CompaniesWorld w;
  // Both companies get the same demo data, so beta shows that the purge stays within acme.
  for (const char* c : {"acme", "beta"}) {
    ASSERT_EQ(w.post("/api/v1/demo/seed", {{"company_id", c}}).status, 200);
  }
  // Puts a row of acme in the audit log that does not come from a request, so there is a trail to
  // keep whatever the requests write.
  storage::record_audit_event(w.api.pool(), "acme", "x", "y", "z", std::nullopt);
  const auto beta_rows = w.rows("beta");
  // Audit rows of requests are written after their answer. The counts taken here are a base for
  // later comparison, and without waiting a late row of the seeding would look like one made by
  // the purge.
  w.api.drain();
  const auto audit_rows = w.api.count("SELECT COUNT(*) FROM audit_log");
  const auto acme_audit_rows = w.api.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme'");
  ASSERT_GT(w.rows("acme"), 0);
  auto r = w.api.client().request("POST", "/api/v1/companies/purge?company_id=acme&confirm=YES", "", w.as(w.admin));
  ASSERT_EQ(r.status, 200) << r.body;
  // The whole object is compared, so a missing, extra or renamed key fails as well as a wrong
  // number. The numbers are those of one demo set: 9 bookings with 21 lines, 4 relations, 9
  // accounts and 4 journals.
  EXPECT_EQ(r.json()["deleted"],
            Json({{"relaties", 4}, {"rekeningen", 9}, {"boekingen", 9}, {"boekingsregels", 21}, {"dagboeken", 4},
                  {"btw_codes", 0}, {"documenten", 0}}));
  w.api.drain();
  EXPECT_EQ(w.rows("acme"), 0);
  EXPECT_EQ(w.rows("beta"), beta_rows);
  // Its rows stay, and the request's own row, stored with the transaction
  // that began the purge while the company still stood, joins them.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme'"), acme_audit_rows + 1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme' AND details LIKE "
                        "'POST /api/v1/companies/purge%'"),
            1);
  // The record of the purge itself is kept under "system", apart from the company it removed.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'system' AND action = 'purge' AND "
                        "details = 'Purged: 4 relations, 9 transactions'"),
            1);
  EXPECT_GE(w.api.count("SELECT COUNT(*) FROM audit_log"), audit_rows + 1);
  // The log still passes its own verification after the purge, which would be in doubt if rows of
  // the purged company had been removed or altered.
  EXPECT_EQ(w.api.client().get("/api/v1/audit/verify", w.as(w.admin)).json()["ok"], true);

  // Reserved companies are refused even with the right confirmation, and "System" shows that
  // capitals make no difference. The confirmation itself does depend on them: YES is accepted and
  // yes is not.
  for (const auto& [query, key] : std::vector<std::pair<std::string, std::string>>{
           {"company_id=default&confirm=YES", "error.company.reserved_default"},
           {"company_id=System&confirm=YES", "error.company.reserved_system"},
           {"company_id=beta&confirm=yes", "error.validation"}}) {
    r = w.api.client().request("POST", "/api/v1/companies/purge?" + query, "", w.as(w.admin));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_key(r), key);
  }
  EXPECT_EQ(w.rows("beta"), beta_rows);
}

// A purge naming no company (one never made, or one purged already) is not
// found, and changes nothing: no record of a purge, no audit row.
TEST(Companies, PurgeOfAnUnknownCompanyIsNotFoundAndChangesNothing) {
  CompaniesWorld w;
  // This first purge succeeds and turns acme into a company purged already, while "nobody" never
  // existed. Both are then asked for in the same way.
  auto r = w.api.client().request("POST", "/api/v1/companies/purge?company_id=acme&confirm=YES", "", w.as(w.admin));
  ASSERT_EQ(r.status, 200) << r.body;
  // The successful purge leaves audit rows that may arrive after its answer. They have to be in
  // before the base count is taken, or they would be taken for a change made by the refused
  // requests.
  w.api.drain();
  const auto audit_rows = w.api.count("SELECT COUNT(*) FROM audit_log");
  const auto companies = w.api.count("SELECT COUNT(*) FROM companies");
  for (const char* company : {"acme", "nobody"}) {
    SCOPED_TRACE(company);
    r = w.api.client().request("POST", std::string("/api/v1/companies/purge?company_id=") + company + "&confirm=YES",
                               "", w.as(w.admin));
    EXPECT_EQ(r.status, 404) << r.body;
    EXPECT_EQ(error_key(r), "error.not_found") << r.body;
    // Waits again, so that an audit row written late for the refused request would be seen by the
    // count below.
    w.api.drain();
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log"), audit_rows);
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies"), companies);
    // Neither table may keep a mark of a purge that was refused, nor one of the purge that
    // finished before it.
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies_being_purged"), 0);
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
  }
}

TEST(Companies, WorkflowStatus) {
  CompaniesWorld w;
  const auto h = w.as(w.admin);
  auto r = w.api.client().request("PUT", "/api/v1/companies/acme/workflow?company_id=acme",
                                  R"({"status":"in_progress","note":"n"})", [&] {
                                    // Copies the session headers and adds the content type in
                                    // place, since the shared ones are const.
                                    auto j = h;
                                    j.emplace("content-type", "application/json");
                                    return j;
                                  }());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["workflow_status"], "in_progress");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies WHERE id = 'acme' AND workflow_status_by = 'user-admin'"), 1);
  auto jh = h;
  jh.emplace("content-type", "application/json");
  // A refused status is named as it was sent, whatever it holds, in the
  // text and in error_params alike, and nothing changes.
  for (const std::string refused : {"a|b&c", "x%26y", "100%", "a=b", "%zz%2", "x&y=z%"}) {
    // The samples hold the characters that separate parts of the error text or of a query, and
    // percent signs both as valid and as broken escapes. If the value were split, decoded or
    // escaped along the way, it would come back changed.
    SCOPED_TRACE(refused);
    r = w.api.client().request("PUT", "/api/v1/companies/acme/workflow?company_id=acme",
                               Json{{"status", refused}}.dump(), jh);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["error_key"], "error.workflow.invalid_status");
    EXPECT_EQ(r.json()["error_params"], (Json{{"status", refused}}));
    // The text form is the key, a bar and the parameter as name and value, with the value
    // unescaped. For "a|b&c" it ends in "|status=a|b&c".
    EXPECT_EQ(r.json()["error"], "error.workflow.invalid_status|status=" + refused);
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies WHERE id = 'acme' AND workflow_status = 'in_progress'"), 1);
  }
  const auto klant = w.api.add_user("klant", {{"acme", "Klant"}}, {"acme"});
  auto kh = w.as(klant);
  kh.emplace("content-type", "application/json");
  // The user belongs to acme and the status is a valid-looking one, but the group Klant may not
  // set it. The stored status is read again because a refusal after the write would give the same
  // answer.
  r = w.api.client().request("PUT", "/api/v1/companies/acme/workflow?company_id=acme", R"({"status":"closed"})", kh);
  EXPECT_NE(r.status, 200);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies WHERE id = 'acme' AND workflow_status = 'in_progress'"), 1);
}

// A company that does not exist is not found, for the installation
// administrator (who may act on every company) as well, on every route
// that reads one; anyone else is refused it as any company not theirs.
TEST(Companies, ACompanyThatDoesNotExistIsNotFound) {
  CompaniesWorld w;
  // The clerk belongs to acme alone, so for them a company that does not exist gets the same 403
  // as one that is not theirs, where the administrator gets 404.
  const auto clerk = w.api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  for (const std::string path :
       {"/api/v1/relations?company_id=ghost", "/api/v1/reports/trial-balance?company_id=ghost&year=2025",
        "/api/v1/ledger?company_id=ghost", "/api/v1/journals?company_id=ghost",
        "/api/v1/transactions?company_id=ghost"}) {
    SCOPED_TRACE(path);
    auto r = w.api.client().get(path, w.as(w.admin));
    EXPECT_EQ(r.status, 404) << r.body;
    EXPECT_EQ(r.json()["error_key"], "error.not_found") << r.body;
    r = w.api.client().get(path, w.as(clerk));
    EXPECT_EQ(r.status, 403) << r.body;
    // The same routes answer a company that is there.
    std::string there = path;
    // Swaps the five letters of "ghost" for a company that exists and leaves the other parameters
    // as they are. This shows that the 404 came from the company and not from a wrong path.
    there.replace(there.find("ghost"), 5, "acme");
    EXPECT_EQ(w.api.client().get(there, w.as(w.admin)).status, 200) << there;
  }
}

TEST(Companies, DemoDataCountsWhatItAdds) {
  CompaniesWorld w;
  auto r = w.post("/api/v1/demo/seed", {{"company_id", "acme"}});
  // Compares the answer as text, so the order of the keys counts too.
  ASSERT_EQ(r.body,
            R"({"status":"seeded","company_id":"acme","accounts":9,"journals":4,"relations":4,"transactions":9,"templates":1})");
  r = w.post("/api/v1/demo/seed", {{"company_id", "acme"}});
  // Seeding a second time finds the accounts, journals, relations and template in place and adds
  // none, but books the nine transactions again, which makes 18.
  EXPECT_EQ(r.body,
            R"({"status":"seeded","company_id":"acme","accounts":0,"journals":0,"relations":0,"transactions":9,"templates":0})");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 18);
  // A wipe names its company.
  r = w.post("/api/v1/demo/seed", {{"wipe_existing", true}});
  // Without a company the wipe is refused rather than applied to some default, and the count after
  // it shows that acme kept its bookings.
  EXPECT_EQ(error_key(r), "error.demo.company_required");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 18);
  r = w.post("/api/v1/demo/seed", {{"company_id", "acme"}, {"wipe_existing", true}});
  EXPECT_EQ(r.json()["transactions"], 9);
  // Nine accounts are added anew, where the second seeding added none, so the wipe removed the
  // accounts as well as the bookings. Had it not removed the bookings, there would now be 27.
  EXPECT_EQ(r.json()["accounts"], 9);
  w.api.drain();
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 9);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'demo_wipe' AND company_id = 'acme'"), 1);
  const auto clerk = w.api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  // Being a member of the company is not enough: the clerk can work in acme but may not fill it
  // with demo data.
  EXPECT_EQ(w.post("/api/v1/demo/seed", {{"company_id", "acme"}}, clerk).status, 403);
}

TEST(Companies, SqlDumpLoadsIntoAnEmptyDatabase) {
  CompaniesWorld w;
  w.api.exec("CREATE TABLE odd (t TEXT, b BLOB, r REAL, h REAL)");
  // Values that are easily lost in a text dump: a quote, a blob with a zero byte, a whole number
  // stored as a real, text whose first byte is not valid UTF-8, and NULLs.
  w.api.exec("INSERT INTO odd VALUES ('O''Brien', X'00AB', 3.0, 0.5), (CAST(X'FF41' AS TEXT), NULL, NULL, NULL)");
  w.post("/api/v1/demo/seed", {{"company_id", "acme"}});
  w.api.drain();  // the seed's audit row is written after the answer
  const auto r = w.api.client().get("/api/v1/companies/backup-sql", w.as(w.admin));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/sql; charset=utf-8");
  // The real 3.0 is written as 3. That loses nothing, because the column has REAL affinity and
  // SQLite turns the number back into a real when the dump is loaded.
  EXPECT_NE(r.body.find("VALUES ('O''Brien', X'00AB', 3, 0.5);"), std::string::npos);
  // Text that is not valid UTF-8 goes out as hexadecimal bytes with a cast, which keeps the dump
  // itself readable as UTF-8 and the value a text instead of a blob.
  EXPECT_NE(r.body.find("VALUES (CAST(X'FF41' AS TEXT), NULL, NULL, NULL);"), std::string::npos);
  EXPECT_EQ(r.body.find("INSERT INTO \"sessions\""), std::string::npos);

  TempDir dir;
  const auto path = (dir.path() / "loaded.db").string();
  {
    // The dump has to create its own tables, as it is run on a new and empty file. The block
    // closes this connection before the file is opened again for reading.
    SQLite::Database empty(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    empty.exec(r.body);
  }
  SQLite::Database loaded(path);
  for (const char* table : {"companies", "transactions", "transaction_lines", "groups", "audit_log", "odd"}) {
    // The audit log is among the tables compared, so a row written after the dump was taken would
    // break the equality. The wait before the download prevents that.
    EXPECT_EQ(loaded.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64(),
              w.api.count(std::string("SELECT COUNT(*) FROM ") + table))
        << table;
  }
  // Compares the bytes rather than the text, since FF is not valid UTF-8 and could be changed on
  // its way through a string.
  EXPECT_EQ(loaded.execAndGet("SELECT hex(t) FROM odd WHERE b IS NULL").getString(), "FF41");
}

TEST(Companies, FileCopyHoldsEveryCommitAndNoSessions) {
  CompaniesWorld w;
  // Makes sure there is a session to leave out, so that the count of zero in the copy means
  // something.
  w.api.add_session(w.admin);
  std::atomic<bool> stop{false};
  std::atomic<int> committed{0};
  std::thread writer([&] {
    // Writes while the copy is being made, one commit per row. The limit of 2000 ends the thread
    // even if the stop comes late.
    for (int i = 0; !stop && i < 2000; ++i) {
      w.api.exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', 'k" + std::to_string(i) + "', 'v')");
      // Raised after the insert has returned, so the counter is never ahead of the rows stored. A
      // test may thus rely on at least that many being there.
      ++committed;
    }
  });
  while (committed < 20) std::this_thread::yield();
  // Read before the request is sent: these rows were committed before the copy began and have to
  // be in it. Rows added during the copy may or may not be, hence "at least" below.
  const int before = committed;
  const auto r = w.api.client().get("/api/v1/companies/backup", w.as(w.admin));
  stop = true;
  // Joined before the first ASSERT. That macro returns from the test on failure, and destroying a
  // thread that is still joinable ends the whole program.
  writer.join();
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/x-sqlite3");
  TempDir dir;
  const auto path = dir.path() / "copy.db";
  // Written in binary mode, so no byte is translated. The stream is a temporary that closes at the
  // end of the statement, so the file is complete before SQLite opens it.
  std::ofstream(path, std::ios::binary) << r.body;
  SQLite::Database copy(path.string());
  EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
  EXPECT_GE(copy.execAndGet("SELECT COUNT(*) FROM settings WHERE company_id = 'acme' AND key LIKE 'k%'").getInt64(),
            before);
  EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM sessions").getInt64(), 0);
  // The users are still in the copy, so leaving out the sessions did not empty the tables around
  // them.
  EXPECT_GT(copy.execAndGet("SELECT COUNT(*) FROM users").getInt64(), 0);
}

}  // namespace

// A company's countries are stored as the codes invoices and audit files
// carry; a name for one is refused and changes nothing.
TEST(Companies, CountriesAreStoredAsCodes) {
  CompaniesWorld w;
  const auto put = [&](const Json& body) {
    return w.api.client().request("PUT", "/api/v1/companies/acme?company_id=acme", body.dump(),
                                  w.api.session_headers(w.admin, true));
  };
  // Lower case and surrounding blanks are accepted and put right before storing: "nl" becomes NL
  // and " be " becomes BE.
  const auto r = put({{"name", "Acme BV"}, {"country", "nl"}, {"tax_registration_country", " be "}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies WHERE id = 'acme' AND country = 'NL' AND "
                        "tax_registration_country = 'BE'"),
            1);
  // One field per request, so each of the two is shown to be checked by itself.
  for (const Json& body : {Json{{"country", "Nederland"}}, Json{{"tax_registration_country", "Belgie"}}}) {
    const auto refused = put(body);
    EXPECT_EQ(refused.status, 400) << body.dump() << ": " << refused.body;
    EXPECT_NE(refused.json()["error"].get<std::string>().find("is not an ISO 3166-1 alpha-2 country code"),
              std::string::npos)
        << refused.body;
  }
  // A blank one changes nothing, as for the other details.
  EXPECT_EQ(put({{"country", "  "}}).status, 200);
  // The same count as after the first request. It covers the refused names as well as the blank
  // one, since none of them may have touched either code.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies WHERE id = 'acme' AND country = 'NL' AND "
                        "tax_registration_country = 'BE'"),
            1);
}
