// Every write of the booking routes checks its permission key in the
// company it acts on.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

// One write route with the permission key it must ask for. The test reads the expected outcome
// from key, so a wrong key here turns the check around for callers who hold one key and not the
// other.
struct Route {
  std::string name;
  std::string method;
  std::string path;
  std::string key;
  // The body for a fresh booking of acme with this number.
  std::function<Json(std::int64_t id, int serial)> body;
};

// A balanced booking in acme. Id 0 stands for a booking still to be numbered; the update route
// passes the number of a stored one. The description differs from the source booking's "bron", so
// an update really changes something.
Json acme_booking(std::int64_t id, const std::string& description) {
  auto b = simple_booking("acme", "2025-03-14", "10.00");
  b["id"] = id;
  b["description"] = description;
  return b;
}

// Built once, on the first call, and handed out by reference. Each body has to be good enough for
// a 200: a refused permission and a faulty body both answer 400, so a broken body would fail the
// callers who hold the key. Path and body both name acme.
const std::vector<Route>& permission_routes() {
  static const std::vector<Route> all{
      {"book", "POST", "/api/v1/journals/book?force=true&company_id=acme", "booking.create",
       [](std::int64_t, int) { return acme_booking(0, "nieuw"); }},
      {"batch", "POST", "/api/v1/journals/book-batch?company_id=acme", "booking.create",
       [](std::int64_t, int) {
         return Json{{"company_id", "acme"},
                     {"items", Json::array({Json{{"date", "2025-03-14"}, {"journal_id", "INK"}, {"description", "x"},
                                                 {"expense_account_id", "4000"}, {"counter_account_id", "1600"},
                                                 {"amount", "1.00"}}})}};
       }},
      {"import", "POST", "/api/v1/journals/import-entries?company_id=acme", "booking.create",
       [](std::int64_t, int) {
         return Json{{"company_id", "acme"},
                     {"entries", Json::array({Json{{"date", "2025-03-14"}, {"description", "x"},
                                                   {"lines", Json::array({Json{{"account_id", "4000"}, {"debit", "1"}},
                                                                          Json{{"account_id", "1100"}, {"credit", "1"}}})}}})}};
       }},
      {"quick-book", "POST", "/api/v1/transactions/quick-book?company_id=acme", "booking.create",
       [](std::int64_t, int) {
         // 12.10 at 21 % splits into 10.00 and 2.10.
         return Json{{"company_id", "acme"}, {"kind", "expense"}, {"amount_inc_vat", "12.10"}, {"vat_rate", 21},
                     {"date", "2025-03-14"}, {"category_account_id", "4000"}, {"payment_account_id", "1100"}};
       }},
      {"update", "PUT", "/api/v1/transactions/update?company_id=acme", "booking.update",
       [](std::int64_t id, int) { return acme_booking(id, "gewijzigd"); }},
      {"reverse", "POST", "/api/v1/transactions/reverse?company_id=acme", "booking.reverse",
       [](std::int64_t id, int) { return Json{{"company_id", "acme"}, {"id", id}}; }},
      {"review", "POST", "/api/v1/transactions/review?company_id=acme", "booking.review",
       [](std::int64_t id, int) { return Json{{"company_id", "acme"}, {"id", id}, {"status", "approved"}}; }},
      {"bulk review", "POST", "/api/v1/transactions/bulk?company_id=acme", "booking.review",
       [](std::int64_t id, int) {
         return Json{{"company_id", "acme"}, {"ids", Json::array({id})}, {"action", "question"}};
       }},
      {"journal create", "POST", "/api/v1/journals?company_id=acme", "journal.manage",
       [](std::int64_t, int serial) {
         // The serial gives each call a journal id of its own. It goes up once per caller and
         // route, and this is the ninth of ten routes, so the first caller makes J9 and the second
         // J19.
         return Json{{"company_id", "acme"}, {"id", "J" + std::to_string(serial)}, {"description", "d"},
                     {"journal_type", "Memorial"}};
       }},
      {"journal update", "PUT", "/api/v1/journals/update?company_id=acme", "journal.manage",
       [](std::int64_t, int) {
         // MEMO has to exist before this runs; the test inserts it as Memorial, and this body
         // makes it a Bank journal.
         return Json{{"company_id", "acme"}, {"id", "MEMO"}, {"description", "d"}, {"journal_type", "Bank"}};
       }},
  };
  return all;
}

}  // namespace

// Runs each caller against each route, six times ten requests, and takes the expected answer from
// whether the route's key is in the caller's set.
TEST(TransactionPermissions, EveryWriteChecksItsKeyInTheCompanyActedOn) {
  BooksWorld w{BooksWorld::Journals::None};
  // The journals the batch and quick-book book into.
  for (const char* journal : {"INK", "INKOOP"}) w.add_journal("acme", journal);
  // The journal the update route changes.
  w.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEMO', 'Memo', 'Memorial')");
  const auto acme_admin = w.api().add_user("acme-admin", {{"acme", "Admin"}}, {"acme"});
  // Holds the booking keys in "default" only, but works for acme.
  const auto elsewhere = w.api().add_user("elsewhere", {{"default", "Boekhouder"}}, {"acme"});
  struct Caller {
    std::string name;
    HeaderList headers;
    std::set<std::string> keys;  // what it may do in acme
  };
  // The keys used in permission_routes() taken together. A route with a new key needs that key
  // here too, or the admins and the bookkeeper would be expected to be refused.
  const std::set<std::string> everything{"booking.create", "booking.update", "booking.reverse", "booking.review",
                                         "journal.manage"};
  // The API key holds two of the five, so it splits the table: booking and updating pass, while
  // reversing, reviewing and managing journals are refused. The client and the user whose role is
  // in another company are refused everywhere.
  const std::vector<Caller> callers{
      {"installation admin", w.as_admin(), everything},
      {"company admin", w.as(acme_admin), everything},
      {"bookkeeper", w.as(w.keeper), everything},
      {"client portal", w.as(w.client), {}},
      {"api key", w.key_of(w.robot, "acme"), {"booking.create", "booking.update"}},
      {"keys in another company", w.as(elsewhere), {}},
  };
  int serial = 0;
  for (const auto& caller : callers) {
    for (const auto& route : permission_routes()) {
      // A fresh source booking for each pair, made without the caller's headers, so that a caller
      // without booking.create still has one to act on and no route meets a booking that an
      // earlier one changed or reversed.
      const auto id = w.book(acme_booking(0, "bron"));
      const auto body = route.body(id, ++serial);
      // Taken after the source booking is stored; taken before it, a refused request would look as
      // if it had changed the books.
      const auto before = w.books_state("acme");
      const auto r = w.send(route.method, route.path, body, caller.headers);
      if (caller.keys.count(route.key) != 0) {
        EXPECT_EQ(r.status, 200) << caller.name << " / " << route.name << ": " << r.body;
      } else {
        EXPECT_EQ(r.status, 400) << caller.name << " / " << route.name << ": " << r.body;
        // The status alone proves little, as other refusals of these routes are 400 as well; the
        // error text ties it to the permission. The delete of a booking answers a missing
        // permission with 403 and another key.
        EXPECT_EQ(body_of(r)["error"], "error.permission_denied") << caller.name << " / " << route.name;
        EXPECT_EQ(w.books_state("acme"), before) << caller.name << " / " << route.name;
      }
    }
  }
}

// Stands apart from the table because a delete has no body and needs a journal of its own to
// remove. The refused caller goes first, while the journal is still there, and the same request by
// the keeper then succeeds.
TEST(TransactionPermissions, JournalDeleteNeedsJournalManage) {
  BooksWorld w{BooksWorld::Journals::None};
  w.post("/api/v1/journals", Json{{"company_id", "acme"}, {"id", "OUD"}, {"description", "d"}, {"journal_type", "Cash"}});
  auto r = w.del("/api/v1/journals/delete?company_id=acme&id=OUD", w.as(w.client));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body_of(r)["error"], "error.permission_denied");
  // The exact count works because the world starts without journals in acme, leaving OUD as the
  // one row.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme'"), 1);
  r = w.del("/api/v1/journals/delete?company_id=acme&id=OUD", w.as(w.keeper));
  EXPECT_EQ(r.body, R"({"status":"deleted"})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme'"), 0);
}
