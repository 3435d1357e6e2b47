// The review flow and the bulk actions.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

const std::string kReview = "/api/v1/transactions/review";
const std::string kBulk = "/api/v1/transactions/bulk";

// Starts with seven bookings in "default", dated 1 to 7 May 2025, with amounts from 1.01 to 1.07.
// They are booked in date order into a new world, so the booking of day N has number N. The tests
// below lean on that, and on the total of seven.
struct ReviewWorld : BooksWorld {
  ReviewWorld() {
    // The day is pasted behind a fixed zero, so this works for one digit only: day 10 would give
    // "2025-05-010".
    for (int day = 1; day <= 7; ++day) book(simple_booking("default", "2025-05-0" + std::to_string(day), "1.0" + std::to_string(day)));
  }
  // Joins the four review fields of a "default" booking into one text, such as
  // "open|NULL|NULL|NULL". Without IFNULL a single NULL would make the whole result NULL. The time
  // comes last so that a caller can cut it off at the last bar.
  std::string review_row(int id) {
    return text("SELECT review_status || '|' || IFNULL(review_note, 'NULL') || '|' || IFNULL(reviewed_by, 'NULL') || "
                "'|' || IFNULL(reviewed_at, 'NULL') FROM transactions WHERE company_id = 'default' AND id = ?1",
                {std::to_string(id)});
  }
};

// Both ends are included, so ids_from(1, 500) holds exactly 500 numbers.
Json ids_from(int first, int last) {
  Json ids = Json::array();
  for (int i = first; i <= last; ++i) ids.push_back(i);
  return ids;
}

}  // namespace

TEST(TransactionReview, StatesMoveFreely) {
  ReviewWorld w;
  // Kept from before the first review, to show further down that reviewing does not count as
  // changing the booking.
  const auto updated_at = w.text("SELECT updated_at FROM transactions WHERE id = 1");
  auto r = w.post(kReview, Json{{"id", 1}, {"status", "approved"}, {"note", "zakelijk"}});
  EXPECT_EQ(r.body, R"({"status":"ok","review_status":"approved"})");
  const auto row = w.review_row(1);
  // Everything before the last bar is known in advance and compared exactly. The time is not, so
  // only its form is checked.
  EXPECT_EQ(row.substr(0, row.rfind('|')), "approved|zakelijk|user-admin");
  const auto stamp = row.substr(row.rfind('|') + 1);
  EXPECT_TRUE(morvinta::core::parse_rfc3339(stamp).has_value()) << stamp;
  // The time must be in UTC with the offset written out; an ending in "Z" would fail here.
  EXPECT_NE(stamp.find("+00:00"), std::string::npos) << stamp;
  // Back to open: reviewer, time and (without a note) the note are cleared.
  EXPECT_EQ(w.post(kReview, Json{{"id", 1}, {"status", "open"}}).status, 200);
  EXPECT_EQ(w.review_row(1), "open|NULL|NULL|NULL");
  // The query glues is_posted to the end of updated_at, so the added "1" checks in one go that the
  // time is unchanged and the booking still posted.
  EXPECT_EQ(w.text("SELECT updated_at || is_posted FROM transactions WHERE id = 1"), updated_at + "1");

  // A caller without a session (an API key) is recorded as "system".
  w.exec("INSERT INTO group_permissions (company_id, group_id, permission_key) "
         "SELECT 'acme', id, 'booking.review' FROM groups WHERE company_id = 'acme' AND name = 'Api'");
  // Numbers run per company: this is acme's number 1 although "default" already has one, which is
  // why the queries on it name the company.
  w.book(simple_booking("acme", "2025-05-01", "3.00"));
  r = w.send("POST", kReview + "?company_id=acme", Json{{"id", 1}, {"status", "question"}}, w.key_of(w.robot, "acme"));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.text("SELECT reviewed_by FROM transactions WHERE company_id = 'acme' AND id = 1"), "system");
}

TEST(TransactionReview, Refusals) {
  ReviewWorld w;
  w.book(simple_booking("acme", "2025-05-01", "3.00"));
  struct Case {
    Json body;
    int status;
    std::string error;
  };
  // The status is matched with its case, so "Approved" is refused. The other cases name a number
  // that the company asked for does not have.
  const std::vector<Case> cases{
      {Json{{"id", 1}, {"status", "Approved"}}, 400, "error.review.invalid_status"},
      {Json{{"id", 99}, {"status", "approved"}}, 404, "Transaction '99' not found"},
      {Json{{"id", 8}, {"status", "approved"}}, 404, "Transaction '8' not found"},  // acme's number 1 is not default's 8
      {Json{{"id", 1}, {"status", "approved"}, {"company_id", "nowhere"}}, 404, "Transaction '1' not found"},
  };
  for (const auto& c : cases) {
    const auto before = w.books_state();
    const auto r = w.post(kReview, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(body_of(r)["error"], c.error);
    EXPECT_EQ(w.books_state(), before);
  }
  // All four elements are required here: company, number and status without a note is refused
  // while the body is read. The array form of a reversal, by contrast, may drop its last element.
  const auto r = w.post(kReview, Json::array({nullptr, 1, "open"}));
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find("expected struct ReviewBody with 4 elements"), std::string::npos) << r.body;
}

TEST(TransactionBulk, LimitsComeFirst) {
  ReviewWorld w;
  struct Case {
    Json body;
    std::string key;
    Json params;
  };
  // The first case is wrong in two ways, an empty list and an unknown action, and must report the
  // list; that fixes the order of the checks. In the last, "approved" is a review status while the
  // action is called "approve". The limit is passed as the text "500", not as a number.
  const std::vector<Case> cases{
      {Json{{"ids", Json::array()}, {"action", "nonsense"}}, "error.bulk.no_ids", Json::object()},
      {Json{{"ids", ids_from(1, 501)}, {"action", "approve"}}, "error.bulk.too_many", Json{{"max", "500"}}},
      {Json{{"ids", Json::array({1})}, {"action", "approved"}}, "error.bulk.invalid_action", Json::object()},
  };
  for (const auto& c : cases) {
    const auto before = w.books_state();
    const auto r = w.post(kBulk, c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_key(r), c.key);
    EXPECT_EQ(body_of(r)["error_params"], c.params);
    EXPECT_EQ(w.books_state(), before);
  }
  // Exactly 500 numbers are still accepted. Bookings 1 to 7 exist, so the other 493 fail one by
  // one without failing the request.
  const auto r = body_of(w.post(kBulk, Json{{"ids", ids_from(1, 500)}, {"action", "open"}}));
  EXPECT_EQ(r["succeeded_count"], 7);
  EXPECT_EQ(r["failed_count"], 493);
}

TEST(TransactionBulk, ReviewActions) {
  ReviewWorld w;
  // Numbers are not made unique first: 5 is reviewed twice, listed twice and counted twice.
  const auto r = w.post(kBulk, Json{{"ids", Json::array({5, 5, 999999})}, {"action", "approve"}, {"note", "ok"}});
  EXPECT_EQ(r.body, R"({"status":"ok","action":"approve","succeeded":[5,5],"failed":[{"id":999999,"error":"not_found"}],)"
                    R"("succeeded_count":2,"failed_count":1})");
  // The first 22 characters are everything before the time: 8 for the status, 2 for the note, 10
  // for the user and 2 bars.
  EXPECT_EQ(w.review_row(5).substr(0, 22), "approved|ok|user-admin");
  const auto q = body_of(w.post(kBulk, Json{{"ids", Json::array({1, 2})}, {"action", "question"}}));
  EXPECT_EQ(q["succeeded"], Json::array({1, 2}));
  // Bookings reviewed in one request share one time.
  EXPECT_EQ(w.text("SELECT reviewed_at FROM transactions WHERE id = 1"),
            w.text("SELECT reviewed_at FROM transactions WHERE id = 2"));
  EXPECT_EQ(w.text("SELECT review_status FROM transactions WHERE id = 2"), "question");
  // Without a note, "open" also wipes the "ok" stored above, as it does in a single review.
  w.post(kBulk, Json{{"ids", Json::array({1, 5})}, {"action", "open"}});
  EXPECT_EQ(w.review_row(5), "open|NULL|NULL|NULL");
}

TEST(TransactionBulk, DatabaseFailuresShowOnlyTheirKey) {
  ReviewWorld w;
  // Makes the update fail for booking 3 alone, with a text that must not reach the caller. In
  // SQLite, ABORT undoes the failing statement but leaves an open transaction in place.
  w.exec("CREATE TRIGGER no_review BEFORE UPDATE OF review_status ON transactions WHEN NEW.id = 3 "
         "BEGIN SELECT RAISE(ABORT, 'secret constraint text'); END");
  // The failing number stands in the middle, so the success of 4 shows that the run goes on after
  // an error.
  const auto r = w.post(kBulk, Json{{"ids", Json::array({2, 3, 4})}, {"action", "approve"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("secret"), std::string::npos) << r.body;
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping and would
  // split the macro's arguments at the commas.
  EXPECT_EQ(body_of(r)["failed"], (Json::array({Json{{"id", 3}, {"error", "error.storage"}}})));
  EXPECT_EQ(body_of(r)["succeeded"], Json::array({2, 4}));
}

TEST(TransactionBulk, DeleteNeedsThePermissionAndSkipsClosedPeriods) {
  ReviewWorld w;
  // A closed period holding the first three days of May, which booking 2
  // names, in a year that holds an open period too.
  w.add_period("default", 2025, 50, "2025-05-01", "2025-05-03", true);
  w.add_period("default", 2025, 51, "2025-05-04", "2025-05-31");
  // Only booking 2 is moved into the closed period. Bookings 1 and 3 have dates inside it too, but
  // the delete below does not name them.
  w.exec("UPDATE transactions SET period_number = 50 WHERE company_id = 'default' AND id = 2");
  auto r = w.send("POST", kBulk + "?company_id=acme", Json{{"company_id", "acme"}, {"ids", Json::array({7})}, {"action", "delete"}}, w.as(w.keeper));
  // Deleting is the installation's right ("booking.delete" in "default").
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(body_of(r)["error"], "error.access_denied.admin_only");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 7);

  // The numbers are handled in the order given. The first 7 is deleted, so the second finds
  // nothing, and 6 is still deleted although 2 before it was refused.
  r = w.post(kBulk, Json{{"ids", Json::array({7, 7, 2, 6, 42})}, {"action", "delete"}});
  // The second 7 and 42 name no booking: they fail as a review of one does.
  EXPECT_EQ(r.body, R"({"status":"ok","action":"delete","succeeded":[7,6],)"
                    R"("failed":[{"id":7,"error":"not_found"},)"
                    R"({"id":2,"error":"Period 50 of year 2025 is closed - no mutations allowed"},)"
                    R"({"id":42,"error":"not_found"}],"succeeded_count":2,"failed_count":3})");
  // Seven bookings less 7 and 6 leaves five; the refused booking 2 is still there.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 5);
}
