// A booking names a journal and relations of its company, or is refused
// naming them, whatever route books it: a journal the company lacks would
// drop the booking out of the year's audit file, a relation it lacks would
// break the file's references. And VAT that no rate of its codes explains
// is booked with a warning, for its invoice would be refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

// The case below uses this 36-character id both in the request and in the expected message, so the
// reply has to quote it whole, not cut short.
const std::string kLong(36, 'R');

// Sets the relation on each line, not on the booking itself. The body is taken by value, so the
// caller's own copy stays as it was.
Json on_relation(Json body, const std::string& relation) {
  for (auto& l : body["lines"]) l["relation_id"] = relation;
  return body;
}

// Each case builds its request in a new world, takes a snapshot of the books, sends the request,
// and then compares the status, part of the reply and the books. The last block books the same way
// with a relation that exists.
TEST(BookingReferences, EveryPostingRouteRefusesAJournalOrRelationTheCompanyLacks) {
  struct Case {
    std::string name, method, path;
    // A function and not a finished body, because some cases must first store a booking, journal
    // or template in the world that the request then names.
    std::function<Json(BooksWorld&)> body;
    // The batch and import cases expect 200 although the journal is refused: there the refusal
    // stands inside the reply, so the text and the unchanged books are what prove it.
    int status;
    std::string error;  // a part of the reply's body
  };
  const auto journal_of = [](const std::string& journal) {
    auto b = simple_booking("default", "2025-03-14", "10.00");
    b["journal_id"] = journal;
    return b;
  };
  const std::vector<Case> cases{
      {"book into a journal the company lacks", "POST", "/api/v1/journals/book?force=true",
       [&](BooksWorld&) { return journal_of("NOPE"); }, 404, "Journal 'NOPE' not found"},
      {"book into another company's journal", "POST", "/api/v1/journals/book?force=true",
       [&](BooksWorld& w) {
         // The journal does exist, but under acme, while the booking is for default. A lookup by
         // id without the company would find it and let the booking through.
         w.add_journal("acme", "ACME");
         return journal_of("ACME");
       },
       404, "Journal 'ACME' not found"},
      {"book onto a relation the company lacks", "POST", "/api/v1/journals/book?force=true",
       [](BooksWorld&) { return on_relation(simple_booking("default", "2025-03-14", "10.00"), "NOPE"); }, 404,
       "Relation 'NOPE' not found"},
      {"book onto a relation id no file carries", "POST", "/api/v1/journals/book?force=true",
       [](BooksWorld&) { return on_relation(simple_booking("default", "2025-03-14", "10.00"), kLong); }, 404,
       "Relation '" + kLong + "' not found"},
      {"change into a journal the company lacks", "PUT", "/api/v1/transactions/update",
       [&](BooksWorld& w) {
         auto body = journal_of("NOPE");
         // The change needs a stored booking to work on, so one is booked first in a journal that
         // is accepted. It is part of the snapshot, so the refused change must leave it untouched.
         body["id"] = w.book(simple_booking("default", "2025-03-14", "10.00"));
         return body;
       },
       404, "Journal 'NOPE' not found"},
      {"batch into a journal the company lacks", "POST", "/api/v1/journals/book-batch",
       [](BooksWorld&) {
         return Json{{"items", Json::array({Json{{"date", "2025-03-14"},
                                                 {"journal_id", "NOPE"},
                                                 {"description", "Inkoop"},
                                                 {"expense_account_id", "4000"},
                                                 {"counter_account_id", "1600"},
                                                 {"amount", "12.10"}}})}};
       },
       200, "Journal with id 'NOPE'"},
      {"import into a journal the company lacks", "POST", "/api/v1/journals/import-entries",
       [](BooksWorld&) {
         // Debit 1 and credit 1 balance, so the entry gives no cause for refusal on its totals and
         // the journal is what gets tested.
         return Json{{"entries", Json::array({Json{{"date", "2025-03-14"},
                                                   {"description", "x"},
                                                   {"journal_id", "NOPE"},
                                                   {"lines", Json::array({Json{{"account_id", "4000"}, {"debit", "1"}},
                                                                          Json{{"account_id", "1100"}, {"credit", "1"}}})}}})}};
       },
       200, "Journal with id 'NOPE'"},
      {"quick-book onto a relation the company lacks", "POST", "/api/v1/transactions/quick-book",
       [](BooksWorld&) {
         // This body has no lines, so the relation stands on the request itself and on_relation is
         // not used.
         return Json{{"kind", "expense"},    {"amount_inc_vat", "10.00"},   {"vat_rate", 0},
                     {"date", "2025-03-14"}, {"category_account_id", "4000"}, {"payment_account_id", "1100"},
                     {"relation_id", "NOPE"}};
       },
       404, "Relation 'NOPE' not found"},
      {"a template of a journal the company lacks", "POST", "/api/v1/templates/run-one",
       [](BooksWorld& w) {
         const Json lines = Json::array(
             {Json{{"account_id", "4000"}, {"description", "Huur"}, {"amount", "10.00"}, {"debit_credit", "Debit"}},
              Json{{"account_id", "1100"}, {"description", "Huur"}, {"amount", "10.00"}, {"debit_credit", "Credit"}}});
         const auto saved =
             w.post("/api/v1/templates/", Json{{"company_id", "default"}, {"name", "Huur"}, {"journal_id", "MEMO"},
                                               {"lines", lines}});
         // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not
         // compile in a lambda that returns Json.
         EXPECT_EQ(saved.status, 200) << saved.body;
         // Saved as an earlier build let it, in a journal the company lacks
         // (a save is refused such a journal now).
         w.exec("UPDATE booking_templates SET journal_id = 'NOPE'");
         return Json{{"company_id", "default"}, {"id", body_of(saved)["id"]}};
       },
       404, "Journal 'NOPE' not found"},
      // A booking an earlier build stored in a journal that is gone: its
      // reversal names the journal to make again.
      {"reverse a booking whose journal is gone", "POST", "/api/v1/transactions/reverse",
       [](BooksWorld& w) {
         const auto id = w.book(simple_booking("default", "2025-03-14", "10.00"));
         // Written straight to the table, since the booking route itself refuses a journal the
         // company lacks.
         w.exec("UPDATE transactions SET journal_id = 'GONE' WHERE id = " + std::to_string(id));
         return Json{{"company_id", "default"}, {"id", id}};
       },
       404, "Journal 'GONE' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BooksWorld w;
    // The body must be built before the snapshot on the next line: building it may write to the
    // books, and those writes would otherwise count as made by the refused request.
    const Json body = c.body(w);
    const auto before = w.books_state();
    const auto r = w.send(c.method, c.path, body, w.as_admin());
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(r.body.find(c.error), std::string::npos) << r.body;
    // Holds for the 200 replies too: a refused batch item or entry leaves nothing behind.
    EXPECT_EQ(w.books_state(), before);
  }
  // What the company has is taken.
  BooksWorld w;
  // Without this, the relation cases would also pass on a server that refused every relation.
  w.add_relation("default", "K1");
  const auto r = w.post("/api/v1/journals/book?force=true", on_relation(simple_booking("default", "2025-03-14", "10.00"), "K1"));
  EXPECT_EQ(r.status, 200) << r.body;
}

// Each case becomes one booking: a revenue line per net, one VAT line and one balancing debit. It
// must be stored either way; only the presence of the vat_rounding warning differs.
TEST(BookingReferences, VatNoRoundingExplainsIsBookedWithAWarning) {
  struct Case {
    std::string name;
    // Signed amounts, one revenue line each; none may be empty, as the first character is read for
    // the sign.
    std::vector<std::string> nets;
    std::string vat;
    bool warned;
    std::string taxable = "";  // the warning's, where checked
  };
  // Two lines of 1.25 give 0.2625 each, so 0.26 twice is 0.52, while 0.54 is 0.015 away from the
  // exact 0.525, more than two half cents. For 300 lines half a cent each would allow 1.50, so
  // 0.01, which is 1.25 below 1.26, is warned about only because of the limit of one unit.
  const std::vector<Case> cases{
      {"at the rate", {"100.00"}, "21.00", false},
      // A net starting with "-" is a debited revenue line: it lowers what is
      // taxed, 25.00 here, whose VAT is 5.25 and not the credits' 6.30.
      {"a debited revenue line lowers the taxable", {"10.00", "10.00", "10.00", "-5.00"}, "5.25", false},
      {"VAT on the credits alone", {"10.00", "10.00", "10.00", "-5.00"}, "6.30", true, "25.00"},
      {"rounded line by line", {"1.25", "1.25"}, "0.52", false},
      {"no rounding explains it", {"50000.00"}, "10503.00", true},
      {"more than half a cent a line", {"1.25", "1.25"}, "0.54", true},
      // 6.00 at 21 % is 1.26; its invoice's receivers take less than a unit
      // from it, however many lines rounding might explain.
      {"300 lines of 0.02 with VAT 0.01", std::vector<std::string>(300, "0.02"), "0.01", true},
      {"300 lines, a unit below", std::vector<std::string>(300, "0.02"), "0.26", true},
      {"300 lines, just within a unit below", std::vector<std::string>(300, "0.02"), "0.27", false},
      {"300 lines, just within a unit above", std::vector<std::string>(300, "0.02"), "2.25", false},
      {"300 lines, a unit above", std::vector<std::string>(300, "0.02"), "2.26", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BooksWorld w;
    // No VAT code is passed with the lines below; account 1500 is what ties the VAT line to this
    // code and its rate of 21.
    w.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
           "('default', 'H', 'Hoog', '21', '1500')");
    Json lines = Json::array();
    // Starts at the VAT and adds the signed nets, so it ends at the amount that balances the
    // booking: 5.25 + 30.00 - 5.00 = 30.25.
    morvinta::core::Decimal total = morvinta::core::Decimal::parse(c.vat);
    for (const auto& net : c.nets) {
      // The sign moves into the side: "-5.00" becomes a debit of 5.00.
      const bool debited = net.front() == '-';
      lines.push_back(line(static_cast<std::int64_t>(lines.size()) + 1, "8000", debited ? net.substr(1) : net,
                           debited ? "Debit" : "Credit"));
      total = total + morvinta::core::Decimal::parse(net);
    }
    lines.push_back(line(static_cast<std::int64_t>(lines.size()) + 1, "1500", c.vat, "Credit"));
    // Comes after the loop, when the total is complete. Debits of 5.00 and 30.25 then equal
    // credits of 30.00 and 5.25.
    lines.push_back(line(static_cast<std::int64_t>(lines.size()) + 1, "1100", total.to_string(), "Debit"));
    const auto r = w.post("/api/v1/journals/book?force=true", booking("default", "2025-03-14", 2025, 3, lines));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto warnings = body_of(r)["warnings"];
    bool warned = false;
    for (const auto& warning : warnings) {
      // Picked by check name, not by counting, so a warning from another check does not disturb
      // the result.
      if (warning["check_name"] == "vat_rounding") {
        warned = true;
        EXPECT_EQ(warning["message_key"], "warning.booking.vat_not_at_rate");
        EXPECT_EQ(warning["severity"], "warning");
        EXPECT_EQ(warning["params"]["vat"], c.vat);
        EXPECT_EQ(warning["params"]["rate"], "21");
        if (!c.taxable.empty()) EXPECT_EQ(warning["params"]["taxable"], c.taxable);
      }
    }
    // Checked in both directions: a warning where none is due fails as well as a missing one.
    EXPECT_EQ(warned, c.warned) << r.body;
  }
}

}  // namespace
