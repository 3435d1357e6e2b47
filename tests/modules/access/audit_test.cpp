// The audit trail through a real server: the chain verification against
// rows changed behind the application's back, the paged list and the CSV.
#include <gtest/gtest.h>

#include "storage-sqlite/audit_log.hpp"
#include "support/api_harness.hpp"
#include "support/auth_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Starts a server with two companies and an installation administrator for one test. Events go
// straight into the log through the storage layer, while checks go over HTTP as that
// administrator, so a test compares what the server reports with rows it knows exactly.
struct AuditWorld {
  ApiHarness api;
  std::string admin;
  AuditWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    admin = api.add_user("admin", {{"default", "Admin"}});
  }
  // Row n of a fresh log gets entity_id n-1, and the company alternates starting with beta:
  // append(7) gives acme the entity ids 1, 3 and 5. The rows of both companies form one chain, so
  // the tests count them together.
  void append(int n) {
    for (int i = 0; i < n; ++i) {
      storage::record_audit_event(api.pool(), i % 2 ? "acme" : "beta", "act", "thing", std::to_string(i),
                                  std::nullopt);
    }
  }
  Json verify() {
    const auto r = api.client().get("/api/v1/audit/verify", api.session_headers(admin));
    // EXPECT rather than ASSERT, because googletest's fatal assertions only work in functions that
    // return void.
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // The append-only triggers stand in the way of a forger; a forger drops them.
  void forge(const std::string& sql) {
    // IF EXISTS lets a test forge more than once in the same world. The triggers stay dropped
    // afterwards, so later statements in that world run without them.
    api.exec("DROP TRIGGER IF EXISTS trg_audit_log_no_update");
    api.exec("DROP TRIGGER IF EXISTS trg_audit_log_no_delete");
    api.exec(sql);
  }
};

TEST(AuditChain, WorkedExampleHashesTheSeparatedTexts) {
  const std::string sep = "\x1e";
  // The hash is 64 characters long, and one trailing space in the last text is enough to change
  // it.
  EXPECT_EQ(storage::compute_audit_row_hash("", "default", "", "kor_enable", "settings", "kor", "", "T").size(), 64u);
  EXPECT_NE(storage::compute_audit_row_hash("", "default", "", "kor_enable", "settings", "kor", "", "T"),
            storage::compute_audit_row_hash("", "default", "", "kor_enable", "settings", "kor", "", "T "));
}

// chained_rows counts the sound rows before the break, not all rows that carry a hash. Editing row
// 3 of 6 therefore gives 2, although rows 4 to 6 are untouched.
TEST(AuditChain, VerificationFindsTheFirstBrokenRow) {
  struct Case {
    std::string name;
    std::string forgery;
    Json want;
    int appended_after = 0;  // rows the application appends after the forgery
  };
  // Rows 1..6 chained; each forgery touches row 3 (or its place).
  const std::vector<Case> cases{
      {"intact", "", {{"ok", true}, {"chained_rows", 6}, {"legacy_rows", 0}, {"first_broken_id", nullptr}}},
      {"edited", "UPDATE audit_log SET details = 'x' WHERE id = 3",
       {{"ok", false}, {"chained_rows", 2}, {"legacy_rows", 0}, {"first_broken_id", 3}}},
      {"deleted", "DELETE FROM audit_log WHERE id = 3",
       {{"ok", false}, {"chained_rows", 2}, {"legacy_rows", 0}, {"first_broken_id", 4}}},
      {"inserted",
       "INSERT INTO audit_log (id, company_id, action, entity_type, entity_id, timestamp, prev_hash, row_hash) "
       "SELECT 100, company_id, 'fake', 'x', 'y', timestamp, row_hash, row_hash FROM audit_log WHERE id = 2; "
       "UPDATE audit_log SET id = 200 WHERE id = 6; UPDATE audit_log SET id = 6 WHERE id = 100",
       {{"ok", false}, {"chained_rows", 5}, {"legacy_rows", 0}, {"first_broken_id", 6}}},
      {"swapped",
       "UPDATE audit_log SET id = 100 WHERE id = 3; UPDATE audit_log SET id = 3 WHERE id = 4; "
       "UPDATE audit_log SET id = 4 WHERE id = 100",
       {{"ok", false}, {"chained_rows", 2}, {"legacy_rows", 0}, {"first_broken_id", 3}}},
      {"hash removed", "UPDATE audit_log SET row_hash = NULL WHERE id = 3",
       {{"ok", false}, {"chained_rows", 2}, {"legacy_rows", 0}, {"first_broken_id", 3}}},
      {"hash emptied", "UPDATE audit_log SET row_hash = '' WHERE id = 3",
       {{"ok", false}, {"chained_rows", 2}, {"legacy_rows", 0}, {"first_broken_id", 3}}},
      // The end of the chain: found against the chain's head.
      {"last row deleted", "DELETE FROM audit_log WHERE id = 6",
       {{"ok", false}, {"chained_rows", 5}, {"legacy_rows", 0}, {"first_broken_id", 6}}},
      {"last rows deleted", "DELETE FROM audit_log WHERE id >= 4",
       {{"ok", false}, {"chained_rows", 3}, {"legacy_rows", 0}, {"first_broken_id", 6}}},
      {"last hash removed", "UPDATE audit_log SET row_hash = NULL WHERE id = 6",
       {{"ok", false}, {"chained_rows", 5}, {"legacy_rows", 0}, {"first_broken_id", 6}}},
      {"row without hash added", "INSERT INTO audit_log (company_id, action, entity_type, entity_id) "
                                 "VALUES ('acme', 'forged', 'x', 'y')",
       {{"ok", false}, {"chained_rows", 6}, {"legacy_rows", 0}, {"first_broken_id", 7}}},
      {"every row deleted", "DELETE FROM audit_log",
       {{"ok", false}, {"chained_rows", 0}, {"legacy_rows", 0}, {"first_broken_id", 6}}},
      // The next append chains to what is left and moves the head; the ids
      // it skips give the removal away.
      {"last rows deleted, then a row appended", "DELETE FROM audit_log WHERE id >= 5",
       {{"ok", false}, {"chained_rows", 4}, {"legacy_rows", 0}, {"first_broken_id", 7}}, 1},
      {"every row deleted, then rows appended", "DELETE FROM audit_log",
       {{"ok", false}, {"chained_rows", 0}, {"legacy_rows", 0}, {"first_broken_id", 7}}, 2},
  };
  for (const auto& c : cases) {
    // Each case needs its own world: the expected ids assume numbering from 1, and a forgery
    // leaves the triggers dropped.
    AuditWorld w;
    // An empty log verifies as sound. This also shows that setting up the world and verifying add
    // no audit rows, which the exact counts rely on.
    EXPECT_EQ(w.verify(), Json({{"ok", true}, {"chained_rows", 0}, {"legacy_rows", 0}, {"first_broken_id", nullptr}}));
    w.append(6);
    if (!c.forgery.empty()) w.forge(c.forgery);
    w.append(c.appended_after);
    EXPECT_EQ(w.verify(), c.want) << c.name;
  }
}

TEST(AuditChain, LegacyRowsCountOnlyBeforeTheChainBegins) {
  AuditWorld w;
  const std::string legacy =
      "INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('acme', 'old', 'x', 'y')";
  // A plain insert leaves the hash empty, as in a legacy row. It needs no forge(), because the
  // dropped triggers guard only updates and deletes.
  w.api.exec(legacy);
  w.api.exec(legacy);
  w.append(3);
  EXPECT_EQ(w.verify(), Json({{"ok", true}, {"chained_rows", 3}, {"legacy_rows", 2}, {"first_broken_id", nullptr}}));
  // Behind the application's back, after the chain began: a break, also
  // when appends follow it.
  w.api.exec(legacy);
  // The rows are now 1-2 legacy, 3-5 chained, 6 without a hash and 7 appended. Counting stops at
  // row 6, so chained_rows stays 3 and row 6 is not added to the legacy rows.
  w.append(1);
  EXPECT_EQ(w.verify(), Json({{"ok", false}, {"chained_rows", 3}, {"legacy_rows", 2}, {"first_broken_id", 6}}));
}

// The requests of a running server write the chain; a forger with the
// database file in hand removes its end, and the verification finds it.
TEST(AuditChain, ChangesThroughTheServerKeepTheHeadAndItsEndIsChecked) {
  AuditWorld w;
  const auto h = w.api.session_headers(w.admin);
  for (int i = 0; i < 4; ++i) {
    const auto r = w.api.client().post_json("/api/v1/settings", {{"key", "probe_" + std::to_string(i)}, {"value", "v"}}, h);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  w.api.drain();
  const auto intact = w.verify();
  ASSERT_TRUE(intact["ok"].get<bool>()) << intact;
  const auto rows = intact["chained_rows"].get<std::int64_t>();
  // A lower bound, since the server may log more than the four settings writes; the later check
  // uses the measured count.
  ASSERT_GE(rows, 4);
  EXPECT_EQ(w.api.count("SELECT last_id FROM audit_chain_head"), w.api.count("SELECT MAX(id) FROM audit_log"));
  // Nor can the head itself be removed through SQL while its guard stands.
  EXPECT_THROW(w.api.exec("DELETE FROM audit_chain_head"), std::exception);
  // forge() leaves the guard on the head in place, so the head still names the removed row, and
  // that is the id expected below.
  w.forge("DELETE FROM audit_log WHERE id = (SELECT MAX(id) FROM audit_log)");
  EXPECT_EQ(w.verify(), Json({{"ok", false}, {"chained_rows", rows - 1}, {"legacy_rows", 0},
                              {"first_broken_id", w.api.count("SELECT last_id FROM audit_chain_head")}}));
}

TEST(AuditList, PagesFiltersAndGuards) {
  AuditWorld w;
  w.append(7);
  const auto h = w.api.session_headers(w.admin);
  // Page 0 is answered as page 1. Of acme's three events the first page holds two, while total
  // counts them all.
  auto r = w.api.client().get("/api/v1/audit?company_id=acme&per_page=2&page=0", h);
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.json();
  EXPECT_EQ(j["total"], 3);
  EXPECT_EQ(j["page"], 1);
  EXPECT_EQ(j["items"].size(), 2u);
  // An oversized per_page is lowered to 500 rather than refused.
  EXPECT_EQ(w.api.client().get("/api/v1/audit?per_page=100000", h).json()["per_page"], 500);
  // The offset, 4294967294 * 500, does not fit in 32 bits. Wrapped, it would become -1000, which
  // SQLite treats as 0, and the first rows would come back instead of an empty page.
  r = w.api.client().get("/api/v1/audit?company_id=acme&page=4294967295&per_page=500", h);
  EXPECT_EQ(r.json()["items"].size(), 0u);
  EXPECT_EQ(w.api.client().get("/api/v1/audit?company_id=acme&entity_id=3", h).json()["total"], 1);
  // Being Admin of acme alone does not open the audit list; without a session the answer is 401
  // instead of 403.
  const auto clerk = w.api.add_user("clerk", {{"acme", "Admin"}}, {"acme"});
  r = w.api.client().get("/api/v1/audit", w.api.session_headers(clerk));
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(w.api.client().get("/api/v1/audit").status, 401);
}

TEST(AuditExport, QuotesGuardsFormulasAndIsLimited) {
  AuditWorld w;
  // One event covers the quoting rules: a formula, a separator, a negative number, and quotes with
  // a line break.
  storage::record_audit_event(w.api.pool(), "acme", "=HYPERLINK(\"x\")", "a;b", "-12.50", "say \"hi\"\nbye");
  storage::record_audit_event(w.api.pool(), "acme", "-", "t", "@x", std::nullopt);
  const auto h = w.api.session_headers(w.admin);
  // The request asks for xlsx, but the answer is CSV all the same.
  const auto r = w.api.client().get("/api/v1/audit/export?company_id=acme&format=xlsx", h);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.header("content-disposition"), "attachment; filename=\"audit_log.csv\"");
  // The text starts with the UTF-8 byte order mark. A hex escape takes in every hex digit that
  // follows, so this literal works only because the first column name starts with a letter that is
  // not one.
  const std::string header = "\xEF\xBB\xBFtimestamp;user_id;username;display_name;action;entity_type;entity_id;details\n";
  ASSERT_EQ(r.body.substr(0, header.size()), header);
  EXPECT_EQ(r.body.find('\r'), std::string::npos);
  // The events carry no user, so three empty fields follow the timestamp. A lone minus stays as it
  // is, @x gets an apostrophe, and absent details are written as a quoted empty text.
  EXPECT_NE(r.body.find(";;;;-;t;'@x;\"\"\n"), std::string::npos) << r.body;
  // The apostrophe goes inside the quotes, before the equals sign, and inner quotes are doubled.
  // -12.50 gets none, so it remains a number.
  EXPECT_NE(r.body.find(";;;;\"'=HYPERLINK(\"\"x\"\")\";\"a;b\";-12.50;\"say \"\"hi\"\"\nbye\"\n"), std::string::npos)
      << r.body;
  // Counting starts at 2 because the export above was the first; the twentieth still succeeds and
  // the twenty-first is refused.
  for (int i = 2; i <= 20; ++i) EXPECT_EQ(w.api.client().get("/api/v1/audit/export", h).status, 200);
  const auto limited = w.api.client().get("/api/v1/audit/export", h);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.json()["error"], "error.export.rate_limited");
}

}  // namespace
