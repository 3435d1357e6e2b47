// Journals: listing, creation, change and deletion while empty.
#include <gtest/gtest.h>

#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

const std::string kJournals = "/api/v1/journals";

// Builds the full four-field body that both creation and change expect. The type is a
// case-sensitive word, with Memorial as the default here.
Json journal_body(const std::string& company, const std::string& id, const std::string& description,
             const std::string& type = "Memorial") {
  return Json{{"company_id", company}, {"id", id}, {"description", description}, {"journal_type", type}};
}

}  // namespace

TEST(JournalJournals, ListIsInTextOrderOfId) {
  // Starting without journals keeps the lists and row counts down to what the test itself creates.
  BooksWorld w{BooksWorld::Journals::None};
  EXPECT_EQ(w.get(kJournals).body, "[]");
  // Inserted out of order on purpose of the check below: as text "10" sorts before "9", because
  // '1' is less than '9', and digits sort before letters. Numeric order would swap the first two.
  for (const auto* id : {"MEMO", "9", "BANK", "10", "KAS"}) {
    const auto r = w.post(kJournals, journal_body("default", id, std::string("Dagboek ") + id));
    EXPECT_EQ(r.body, std::string(R"({"status":"created","id":")") + id + "\"}");
  }
  // Belongs to another company, so it must not appear in the next listing, which names no company
  // and gets that of default.
  w.post(kJournals, journal_body("acme", "VERK", "Verkoop", "Sales"));
  std::vector<std::string> ids;
  for (const auto& j : body_of(w.get(kJournals))) ids.push_back(j["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"10", "9", "BANK", "KAS", "MEMO"}));
  EXPECT_EQ(w.get(kJournals + "?company_id=acme").body,
            R"([{"company_id":"acme","id":"VERK","description":"Verkoop","journal_type":"Sales"}])");
}

TEST(JournalJournals, CreateRefusals) {
  BooksWorld w{BooksWorld::Journals::None};
  w.post(kJournals, journal_body("default", "MEMO", "Memoriaal"));
  struct Case {
    std::string name;
    Json body;
    int status;
    std::string key;  // for JSON errors; else the start of the plain-text refusal
  };
  // The two kinds of refusal differ in form. A body that cannot be read into a journal gives 422
  // with plain text, while a readable body that breaks a rule gives a JSON error key. The array
  // case fails on its length, three values where four fields are needed.
  const std::vector<Case> cases{
      {"duplicate id", journal_body("default", "MEMO", "Nog een"), 409, "error.already_exists"},
      // The administrator may act on any company, but this one does not exist.
      {"unknown company", journal_body("nowhere", "X", "X"), 400, "error.invalid_company_id"},
      {"type in lower case", journal_body("default", "Y", "Y", "memorial"), 422,
       "Failed to deserialize the JSON body into the target type: journal_type: unknown variant `memorial`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, `Cash`, `Memorial`"},
      {"missing description", Json{{"company_id", "default"}, {"id", "Z"}, {"journal_type", "Bank"}}, 422,
       "Failed to deserialize the JSON body into the target type: missing field `description`"},
      {"short array", Json::array({"default", "Q", "Q"}), 422,
       "Failed to deserialize the JSON body into the target type: invalid length 3, expected struct Journal with 4 elements"},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, so an unwanted write is blamed on the case that made it and not on
    // those after it.
    const auto before = w.books_state();
    const auto r = w.post(kJournals, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (c.status == 422) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // and any text after the expected part is accepted.
      EXPECT_EQ(r.body.rfind(c.key, 0), 0u) << c.name << ": " << r.body;
    } else {
      EXPECT_EQ(error_key(r), c.key) << c.name << ": " << r.body;
    }
    EXPECT_EQ(w.books_state(), before) << c.name;
  }
}

TEST(JournalJournals, ChangeNeverRenamesOrMoves) {
  BooksWorld w{BooksWorld::Journals::None};
  w.post(kJournals, journal_body("default", "MEMO", "Memoriaal"));
  // Company and id in the body select the row; only the description and type are overwritten.
  EXPECT_EQ(w.put(kJournals + "/update", journal_body("default", "MEMO", "Memoriaal 2", "Opening")).body,
            R"({"status":"updated"})");
  EXPECT_EQ(w.text("SELECT description || '/' || journal_type FROM journals WHERE id = 'MEMO'"), "Memoriaal 2/Opening");
  // A journal that is not there: nothing changes, and the answer says so.
  EXPECT_EQ(w.put(kJournals + "/update", journal_body("default", "NOPE", "x")).status, 404);
  // Still one row: a change to an unknown id must not create the journal.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals"), 1);
}

TEST(JournalJournals, DeleteOnlyWhileEmpty) {
  BooksWorld w{BooksWorld::Journals::None};
  w.post(kJournals, journal_body("default", "MEMO", "Memoriaal"));
  w.book(simple_booking("default", "2025-03-01", "1.00"));
  w.book(simple_booking("default", "2025-03-02", "2.00"));
  // No company is named, so the request acts on the default company. The refusal states the actual
  // number of transactions, here the two booked above.
  auto r = w.del(kJournals + "/delete?id=MEMO");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body_of(r)["error"], "Cannot delete journal 'MEMO': 2 transactions exist");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals"), 1);

  w.post(kJournals, journal_body("default", "KAS", "Kas", "Cash"));
  EXPECT_EQ(w.del(kJournals + "/delete?id=KAS").body, R"({"status":"deleted"})");
  EXPECT_EQ(w.del(kJournals + "/delete?id=KAS").status, 404);  // gone already
  // Leaving out the id is answered like an unknown journal, not as a malformed request.
  EXPECT_EQ(w.del(kJournals + "/delete").status, 404);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals"), 1);
  // The repeated parameter is refused while the query string is being read, before either id is
  // looked up. Hence the plain text instead of the JSON message about existing transactions.
  r = w.del(kJournals + "/delete?id=KAS&id=MEMO");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Failed to deserialize query string: duplicate field `id`");
}

TEST(JournalJournals, CompanyOfTheBodyDecides) {
  BooksWorld w{BooksWorld::Journals::None};
  // The keeper works for acme only, whatever the query string names.
  auto r = w.send("POST", kJournals + "?company_id=acme", journal_body("beta", "X", "X"), w.as(w.keeper));
  // The query names a company the keeper may use and the body one he may not. Going by the query
  // would have let this through.
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(body_of(r)["error"], "error.access_denied.company");
  // Company beta has no journal X, so 403 instead of 404 shows that access is checked before the
  // journal is looked up.
  r = w.send("PUT", kJournals + "/update?company_id=acme", journal_body("beta", "X", "X"), w.as(w.keeper));
  EXPECT_EQ(r.status, 403);
  // The same user succeeds once the body names acme, so the refusals above came from the company
  // and not from a missing right to create journals.
  r = w.send("POST", kJournals + "?company_id=acme", journal_body("acme", "INK", "Inkoop", "Purchase"), w.as(w.keeper));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme'"), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'beta'"), 0);
}
