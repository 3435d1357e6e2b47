// Changing and deleting one booking, under a period lock that looks at the
// stored booking's periods and the new ones, by the period named and by
// the period the date falls in.
#include <gtest/gtest.h>

#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

const std::string kUpdate = "/api/v1/transactions/update";

// Builds a whole replacement body that is sound by itself: both lines carry the same amount, so it
// balances, and a refusal case then breaks one thing in it. Accounts 4100 and 1200 differ from
// those of the stored bookings, which tells new lines from old ones. Year and period are given
// apart from the date, so a case can name one period and be dated in another. The id in the body
// names the booking to change.
Json changed(std::int64_t id, const std::string& date, int year, int period, const std::string& amount = "20.00") {
  auto b = booking("default", date, year, period,
                   Json::array({line(1, "4100", amount, "Debit", date, "nieuw"),
                                line(2, "1200", amount, "Credit", date, "nieuw")}),
                   "Gewijzigd");
  b["id"] = id;
  return b;
}

}  // namespace

// The stored booking has three lines and the new body two, so a line left over from the old
// booking would show in the count and in the list of accounts.
TEST(TransactionChange, UpdateReplacesHeaderAndLines) {
  BooksWorld w;
  const auto id = w.book(booking("default", "2025-03-14", 2025, 3,
                                 Json::array({line(1, "4000", "10.00", "Debit"), line(2, "4001", "5.00", "Debit"),
                                              line(3, "1100", "15.00", "Credit")})));
  // A dismissal belongs to the booking as it was, so the update has to drop it; the count of 0 at
  // the end rests on this row being there first. The literal id 1 holds because the booking above
  // is the first one in a fresh world.
  w.exec("INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type) VALUES ('default', 1, 'outlier')");
  auto body = changed(id, "2025-04-02", 2025, 4);
  // A gap in the numbering shows that line numbers are stored as sent: the lines come back as 1
  // and 7, not as 1 and 2.
  body["lines"][1]["line_nr"] = 7;
  const auto r = w.put(kUpdate, body);
  EXPECT_EQ(r.body, R"({"status":"updated","approval":{"count":0,"hard_locked":false},"warnings":[]})");
  // In SQLite a NULL joined with || makes the whole text NULL, so the empty rate has to be turned
  // into a word first. The body names no currency and EUR is what gets stored.
  EXPECT_EQ(w.text("SELECT description || '|' || date || '|' || fiscal_year || '|' || period_number || '|' || currency "
                   "|| '|' || IFNULL(exchange_rate, 'NULL') FROM transactions WHERE id = 1"),
            "Gewijzigd|2025-04-02|2025|4|EUR|NULL");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE transaction_id = 1"), 2);
  // The inner query sorts by line number so that group_concat joins the lines in that order and
  // the text can be compared as a whole.
  EXPECT_EQ(w.text("SELECT group_concat(line_nr || ':' || account_id, ',') FROM (SELECT * FROM transaction_lines "
                   "WHERE transaction_id = 1 ORDER BY line_nr)"),
            "1:4100,7:1200");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM anomaly_dismissals"), 0);
}

// The refusals share one world. That works because each case must leave the books as they were, so
// in_may is still a May booking when the accepted updates at the end begin.
TEST(TransactionChange, UpdateRefusalsChangeNothing) {
  BooksWorld w;
  w.add_calendar_year("default", 2025);
  const auto in_march = w.book(simple_booking("default", "2025-03-14", "10.00"));
  const auto in_may = w.book(simple_booking("default", "2025-05-14", "10.00"));
  // A booking that names open June but is dated in March.
  const auto misnamed = w.book(booking("default", "2025-03-20", 2025, 6,
                                       Json::array({line(1, "4000", "1.00", "Debit"), line(2, "1100", "1.00", "Credit")})));
  // March is closed after the bookings are stored, so that a booking of a closed period exists for
  // the lock to find.
  w.close_period("default", 2025, 3);
  struct Case {
    std::string name;
    Json body;
    int status;
    std::string key;
    Json params;
  };
  // One case is stored in March and moves to open April, the other is stored in May and moves to
  // closed March: either side alone is enough to refuse with 403. The remaining cases name open
  // May on both sides, so the lock passes and the answer comes from the check on the body.
  const std::vector<Case> cases{
      {"stored booking in a closed period", changed(in_march, "2025-04-01", 2025, 4), 403, "error.period_closed",
       Json{{"year", 2025}, {"period", 3}}},
      {"moved into a closed period", changed(in_may, "2025-03-02", 2025, 3), 403, "error.period_closed",
       Json{{"year", 2025}, {"period", 3}}},
      {"unbalanced", [&] {
         auto b = changed(in_may, "2025-05-01", 2025, 5);
         // Lowers the credit line alone: debit stays 20.00 against credit 10.00, the two sums the
         // error has to report.
         b["lines"][1]["amount"] = "10.00";
         return b;
       }(), 400, "error.not_balanced", Json{{"debit", "20.00"}, {"credit", "10.00"}}},
      {"no lines", [&] {
         auto b = changed(in_may, "2025-05-01", 2025, 5);
         b["lines"] = Json::array();
         return b;
       }(), 400, "error.validation", Json::object()},
      {"booking of no such number", changed(99, "2025-05-01", 2025, 5), 400, "error.invalid_reference", Json::object()},
      {"missing rate", [&] {
         auto b = changed(in_may, "2025-05-01", 2025, 5);
         // No exchange_rate goes with the currency, so a rate for the booking's date is needed and
         // none is found; the error names both currency and date.
         b["currency"] = "USD";
         return b;
       }(), 400, "error.currency.rate_not_found", Json{{"currency", "USD"}, {"date", "2025-05-01"}}},
  };
  for (const auto& c : cases) {
    const auto before = w.books_state();
    const auto r = w.put(kUpdate, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(error_key(r), c.key) << c.name;
    EXPECT_EQ(body_of(r)["error_params"], c.params) << c.name;
    EXPECT_EQ(w.books_state(), before) << c.name;
  }
  // The lock looks at the periods named, stored and new, not at the dates:
  // named into open May, dated in closed March; named June, dated in
  // March, and changed: both taken.
  EXPECT_EQ(w.put(kUpdate, changed(in_may, "2025-03-02", 2025, 5)).status, 200);
  EXPECT_EQ(w.put(kUpdate, changed(misnamed, "2025-06-01", 2025, 6)).status, 200);
  // An open period that has no row at all does not block.
  EXPECT_EQ(w.put(kUpdate, changed(in_may, "2026-01-05", 2026, 1)).status, 200);
}

// Three bookings are stored and two of them deleted; the one in closed March has to be left at the
// end.
TEST(TransactionChange, DeleteNeedsThePermissionAndAnOpenPeriod) {
  BooksWorld w;
  w.add_calendar_year("default", 2025);
  const auto open_one = w.book(simple_booking("default", "2025-05-14", "10.00"));
  const auto closed_one = w.book(simple_booking("default", "2025-03-14", "10.00"));
  const auto misnamed = w.book(booking("default", "2025-03-20", 2025, 6,
                                       Json::array({line(1, "4000", "1.00", "Debit"), line(2, "1100", "1.00", "Credit")})));
  w.close_period("default", 2025, 3);
  const auto boekhouder = w.api().add_user("bk", {{"default", "Boekhouder"}});
  struct Case {
    std::string name;
    std::string target;
    HeaderList headers;
    int status;
    std::string key;
  };
  // The first two cases aim at the booking in open May, so the refusal can come from the caller
  // alone and not from the lock.
  const std::vector<Case> cases{
      {"no session", "/api/v1/transactions/delete?id=" + std::to_string(open_one), {}, 401, ""},
      {"without booking.delete", "/api/v1/transactions/delete?id=" + std::to_string(open_one), w.as(boekhouder), 403,
       "error.access_denied"},
      {"stored period closed", "/api/v1/transactions/delete?id=" + std::to_string(closed_one), w.as_admin(), 403,
       "error.period_closed"},
  };
  for (const auto& c : cases) {
    const auto before = w.books_state();
    const auto r = w.del(c.target, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    // An empty key marks an answer whose error key is not compared, here the 401 without a
    // session.
    if (!c.key.empty()) {
      EXPECT_EQ(error_key(r), c.key) << c.name;
    }
    EXPECT_EQ(w.books_state(), before) << c.name;
  }
  EXPECT_EQ(body_of(w.del("/api/v1/transactions/delete?id=" + std::to_string(closed_one)))["error"],
            "Period 3 of year 2025 is closed");
  // Named into open June, dated in closed March: the lock looks at the
  // period named.
  EXPECT_EQ(w.del("/api/v1/transactions/delete?id=" + std::to_string(misnamed)).body, R"({"status":"deleted"})");
  EXPECT_EQ(w.del("/api/v1/transactions/delete?id=" + std::to_string(open_one)).body, R"({"status":"deleted"})");
  // The lines must go with their booking; a delete of the header alone would leave two rows here.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE transaction_id = ?1", {std::to_string(open_one)}), 0);
  // No such booking, or no id at all: nothing to delete, and the answer says so.
  EXPECT_EQ(w.del("/api/v1/transactions/delete?id=999").status, 404);
  // A missing id is answered like an unknown number, with 404, not as a malformed request.
  EXPECT_EQ(w.del("/api/v1/transactions/delete").status, 404);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 1);
}
