// Time registration: recording with its checks, the list with its filters
// and limit, the summary and the deletion.
#include <gtest/gtest.h>

#include "world.hpp"

using namespace workbench_test;

namespace {

// The query names company K whatever the body says, so a body for company O reaches the route with
// the two in conflict. An empty user stands for w.boek.
HttpResult record(World& w, const Json& body, const std::string& user = "") {
  return w.post(user.empty() ? w.boek : user, "/api/v1/time-entries?company_id=K", body);
}

Json entry(const std::string& action, std::int64_t minutes, const std::string& date) {
  return {{"company_id", "K"}, {"action", action}, {"minutes", minutes}, {"entry_date", date}};
}

// Day i of a run of days from 2024-01-01, one entry a day.
std::string fmt_date(int i) {
  // Counts from i = 1 and gives each month 28 days, so every result is a real date and later i
  // sort later as text. i = 28 gives 2024-01-28, i = 29 gives 2024-02-01, i = 57 gives 2024-03-01
  // and i = 150 gives 2024-06-10.
  const int month = 1 + (i - 1) / 28, day = 1 + (i - 1) % 28;
  char buf[16];
  std::snprintf(buf, sizeof buf, "2024-%02d-%02d", month, day);
  return buf;
}

}  // namespace

TEST(TimeEntries, RecordingChecksInOrder) {
  World w;
  struct Case {
    Json body;
    int status;
    std::string error;
  };
  // Several bodies break two rules at once, to pin which check answers first: a blank action with
  // -5 minutes reports the action, and company O with 2000 minutes reports the access. 0 and 1440
  // are the accepted ends of the range. The 422 cases have the wrong shape (a fraction, a missing
  // action) and leave the error empty, which skips its comparison.
  const std::vector<Case> cases = {
      {entry("intake", 1440, "2024-05-01"), 200, ""},
      {entry("intake", 0, "2024-05-01"), 200, ""},
      {entry("intake", 1441, "2024-05-01"), 400, "error.time_entry.over_24h"},
      {entry("intake", -1, "2024-05-01"), 400, "error.time_entry.negative_minutes"},
      {entry("  ", -5, "2024-05-01"), 400, "error.time_entry.action_required"},
      {entry("\u3000\t", 10, "2024-05-01"), 400, "error.time_entry.action_required"},
      {entry("intake", 10, "01-05-2024"), 400, "error.time_entry.invalid_date"},
      {entry("intake", 10, ""), 400, "error.time_entry.invalid_date"},
      {entry("intake", 10, "2024-02-30"), 400, "error.time_entry.invalid_date"},
      {{{"company_id", "O"}, {"action", "intake"}, {"minutes", 2000}}, 403, "error.access_denied.company"},
      {{{"company_id", "K"}, {"action", "intake"}, {"minutes", 1.5}}, 422, ""},
      {{{"company_id", "K"}, {"minutes", 5}}, 422, ""},
  };
  for (const auto& c : cases) {
    // state() includes the number of time entries, so an entry written despite a refusal shows up
    // in the comparison below.
    const auto before = w.state();
    const auto r = record(w, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << ": " << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(r), c.error) << c.body.dump();
    }
    if (c.status != 200) {
      EXPECT_EQ(w.state(), before) << c.body.dump();
    }
  }
  // The two accepted cases are the two rows here, which is why the next recordings expect ids 3
  // and 4.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM time_entries"), 2);

  // Leaves out the date and pads the action: the answer must carry the trimmed action and a date
  // filled in by the route, of which just the length is checked because it isn't fixed.
  auto r = record(w, {{"company_id", "K"}, {"action", " intake "}, {"minutes", 15}, {"note", ""}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(R"({"status":"created","id":3,"company_id":"K","action":"intake","minutes":15,"entry_date":")"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(r.json()["entry_date"].get<std::string>().size(), 10u);
  // In SQL, joining NULL to a text gives NULL, so this also shows that the empty note was stored
  // as an empty text.
  EXPECT_EQ(w.text("SELECT note || '/' || user_id FROM time_entries WHERE id = 3"), "/" + w.boek);
  // An API key records without a user.
  const auto key = w.api.add_api_key(w.boek, "K");
  r = w.api.client().request("POST", "/api/v1/time-entries?company_id=K", entry("overig", 5, "2024-05-02").dump(),
                             {{"authorization", "Bearer " + key}, {"content-type", "application/json"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.text("SELECT user_id FROM time_entries WHERE id = 4"), "<null>");
}

TEST(TimeEntries, ListShowsTheNewestUpToItsLimitAndTheSummaryCountsAll) {
  World w;
  {
    // The lease and the transaction end with this block, before the requests below read the rows.
    // Without the commit, the transaction's destructor would roll all 150 back.
    auto lease = w.api.pool().acquire();
    SQLite::Transaction tx(lease.db());
    SQLite::Statement q(lease.db(),
                        "INSERT INTO time_entries (company_id, user_id, action, minutes, entry_date) VALUES ('K', ?1, "
                        "?2, ?3, ?4)");
    for (int i = 1; i <= 150; ++i) {
      q.bind(1, w.boek);
      q.bind(2, i % 3 == 0 ? "controle" : "boekingen");
      q.bind(3, i);
      q.bind(4, fmt_date(i));
      q.exec();
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      q.reset();
    }
    tx.commit();
  }
  // Company O's 99 minutes must appear in neither K's list nor its totals.
  w.api.exec("INSERT INTO time_entries (company_id, action, minutes, entry_date) VALUES ('O', 'intake', 99, '2024-01-01')");
  auto j = w.get(w.reader, "/api/v1/time-entries?company_id=K").json();
  // Without a limit in the query, 100 items come back.
  ASSERT_EQ(j["items"].size(), 100u);
  // Newest date first; within a date, the higher id first.
  EXPECT_EQ(j["items"][0]["id"], 150);
  EXPECT_EQ(j["items"][0]["user_name"], "boek");
  std::int64_t sum = 0;
  // Entry i has i minutes, so the newest hundred, 51 to 150, sum to 10050: the list's total covers
  // the items shown, not the 150 that match.
  for (int i = 51; i <= 150; ++i) sum += i;
  EXPECT_EQ(j["total_minutes"], sum);
  EXPECT_EQ(j["recommended_actions"].size(), 7u);

  struct Case {
    std::string query;
    std::size_t items;
  };
  // Limits below 1 are raised to 1. An empty value still filters: every date sorts at or after an
  // empty text, so "from=" keeps all 150, while "to=" and "action=" match none. Every third entry
  // is "controle", hence 50.
  for (const auto& c : std::vector<Case>{{"limit=0", 1},
                                         {"limit=-3", 1},
                                         {"limit=5000", 150},
                                         {"from=2024-03-01&to=2024-03-01&limit=1000", 1},
                                         {"action=controle&limit=1000", 50},
                                         {"from=&limit=1000", 150},
                                         {"to=", 0},
                                         {"action=", 0}}) {
    j = w.get(w.boek, "/api/v1/time-entries?company_id=K&" + c.query).json();
    EXPECT_EQ(j["items"].size(), c.items) << c.query;
  }
  for (const char* bad : {"limit=abc", "limit=", "limit=1&limit=2"}) {
    const auto r = w.get(w.boek, std::string("/api/v1/time-entries?company_id=K&") + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << r.body;
  }

  j = w.get(w.klant, "/api/v1/time-entries/summary?company_id=K").json();
  // 11325, the sum over all 150 entries, against 10050 in the list above.
  EXPECT_EQ(j["total_minutes"], 150 * 151 / 2);
  EXPECT_EQ(j["from"], nullptr);
  ASSERT_EQ(j["by_action"].size(), 2u);
  EXPECT_EQ(j["by_action"][0]["action"], "boekingen");
  EXPECT_EQ(j["by_action"][1]["entries"], 50);
  EXPECT_EQ(w.get(w.klant, "/api/v1/time-entries/summary?company_id=K&limit=x").status, 400);
}

TEST(TimeEntries, UserNamesAndDeletion) {
  World w;
  // Entry 2 names a user that doesn't exist, entry 1 has none, and entry 3 belongs to O. The dates
  // are equal, so entry 2 is listed first, with the bare user id as its name; entry 1 gets null.
  w.api.exec("INSERT INTO time_entries (id, company_id, user_id, action, minutes, entry_date) VALUES "
             "(1, 'K', NULL, 'a', 30, '2024-01-01'), (2, 'K', 'gone', 'a', 45, '2024-01-01'), "
             "(3, 'O', NULL, 'a', 1, '2024-01-01')");
  auto j = w.get(w.boek, "/api/v1/time-entries?company_id=K").json();
  EXPECT_EQ(j["items"][0]["user_name"], "gone");
  EXPECT_EQ(j["items"][1]["user_name"], nullptr);
  EXPECT_EQ(j["total_minutes"], 75);

  // Entry 3 exists but belongs to O, and asking for it through K gets the same 404 as an unknown
  // id. The count below shows it was left in place.
  auto r = w.del(w.boek, "/api/v1/time-entries/3?company_id=K");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["error_params"].dump(), R"({"entity":"TimeEntry","id":"3"})");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM time_entries WHERE id = 3"), 1);
  r = w.del(w.boek, "/api/v1/time-entries/1?company_id=K");
  EXPECT_EQ(r.body, R"({"status":"deleted","id":1})");
  EXPECT_EQ(w.del(w.boek, "/api/v1/time-entries/1?company_id=K").status, 404);
  EXPECT_EQ(w.del(w.boek, "/api/v1/time-entries/x?company_id=K").status, 400);
}
