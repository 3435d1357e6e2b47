// The read side: lists with filters, search, sorting and paging; the detail
// with its review state; the years.
#include <gtest/gtest.h>

#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

const std::string kList = "/api/v1/transactions";

// Keeps the order of the answer, so comparing the result with a list checks sorting and filtering
// at once.
std::vector<std::int64_t> ids_of(const HttpResult& r) {
  std::vector<std::int64_t> ids;
  const auto body = body_of(r);
  for (const auto& t : body["items"]) ids.push_back(t["id"]);
  return ids;
}

// Bookings 1..5: dates, journals and descriptions that sort differently.
struct ListWorld : BooksWorld {
  // The bookings get the numbers 1 to 5 in the order of the rows, and the tests below name them by
  // those numbers: a new row belongs at the end. By date they run 2, 5, 3, 1, 4, so a sort by date
  // can't be mistaken for one by number.
  ListWorld() {
    const struct {
      const char* date;
      const char* journal;
      const char* description;
    } rows[] = {
        {"2025-03-01", "MEMO", "Huur maart"},      {"2023-06-30", "BANK", "Korting 50% actie"},
        {"2025-01-15", "KAS", "aankoop 500 pennen"}, {"2025-03-20", "", "Zonder dagboek"},
        {"2024-12-31", "MEMO", "Afsluiting"},
    };
    // A booking without journal as an earlier build stored it: its journal
    // of no name is on the company's list, so the route takes it.
    for (const char* journal : {"BANK", "KAS", ""}) add_journal("default", journal);
    for (const auto& row : rows) {
      auto b = simple_booking("default", row.date, "10.00");
      b["journal_id"] = row.journal;
      b["description"] = row.description;
      book(b);
    }
  }
};

}  // namespace

// With nothing stored the defaults still show, page 1 and 50 per page, and the bounds of the years
// are null instead of 0.
TEST(TransactionList, EmptyCompany) {
  BooksWorld w;
  EXPECT_EQ(w.get(kList).body, R"({"items":[],"total":0,"page":1,"per_page":50})");
  EXPECT_EQ(w.get(kList + "/years").body, R"({"years":[],"min":null,"max":null})");
}

TEST(TransactionList, FiltersSortingAndPaging) {
  ListWorld w;
  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;
    // Counts the matches before paging: page 2 of two per page holds bookings 3 and 2, yet the
    // total is 5.
    std::int64_t total;
  };
  // Without sort_dir the order is descending, and "asc" turns it around in lower case alone: "ASC"
  // still gives 5 to 1. A refused column falls back to the number but keeps the direction, so
  // "Date" with asc gives 1 to 5. An empty journal_id is a real filter that finds booking 4, while
  // an empty search filters nothing. The search "50%" finds "Korting 50% actie" and must not find
  // "aankoop 500 pennen".
  const std::vector<Case> cases{
      {"", {5, 4, 3, 2, 1}, 5},
      {"?sort_by=date&sort_dir=asc", {2, 5, 3, 1, 4}, 5},
      {"?sort_by=date", {4, 1, 3, 5, 2}, 5},
      {"?sort_by=description&sort_dir=asc", {5, 1, 2, 4, 3}, 5},  // byte order: capitals first
      {"?sort_by=journal_id&sort_dir=asc&fiscal_year=2025", {4, 3, 1}, 3},
      // Outside the allow-list, the sort is by number, newest first.
      {"?sort_by=amount", {5, 4, 3, 2, 1}, 5},
      {"?sort_by=Date&sort_dir=asc", {1, 2, 3, 4, 5}, 5},
      {"?sort_by=t.date%3B%20DROP%20TABLE%20transactions&sort_dir=asc", {1, 2, 3, 4, 5}, 5},
      {"?sort_dir=ASC", {5, 4, 3, 2, 1}, 5},
      {"?journal_id=MEMO", {5, 1}, 2},
      {"?journal_id=", {4}, 1},
      {"?fiscal_year=2025&period_number=3", {4, 1}, 2},
      {"?period_number=12", {5}, 1},
      {"?search=50%25", {2}, 1},  // "%" in the search is itself, no wildcard
      {"?search=huur", {1}, 1},
      {"?search=", {5, 4, 3, 2, 1}, 5},
      {"?per_page=2&page=2", {3, 2}, 5},
      {"?per_page=2&page=9", {}, 5},
      {"?per_page=0", {}, 5},
      {"?date_from=2025-01-01", {5, 4, 3, 2, 1}, 5},  // unknown keys are ignored
  };
  for (const auto& c : cases) {
    const auto r = w.get(kList + c.query);
    // Stops here on an error answer, since the checks below read items and total, which belong to
    // a good one.
    ASSERT_EQ(r.status, 200) << c.query << ": " << r.body;
    EXPECT_EQ(ids_of(r), c.ids) << c.query;
    EXPECT_EQ(body_of(r)["total"], c.total) << c.query;
  }
  // One of the sort_by values above carries a DROP TABLE statement; the five bookings must still
  // be there after it.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 5);
  // Five bookings at two per page end on page 3. A page past the end is not pulled back: the
  // answer repeats the 9 that was asked for, with an empty list.
  const auto page = body_of(w.get(kList + "?per_page=2&page=9"));
  EXPECT_EQ(page["page"], 9);
  EXPECT_EQ(page["per_page"], 2);
}

TEST(TransactionList, QueryRefusals) {
  ListWorld w;
  // These come from reading the query string, so the answer is plain text and not a body with an
  // error key. 256 is one past the largest unsigned 8-bit number, and "-1" fails on its sign. The
  // same company named twice gets as far as this reading, unlike two different companies below.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"?fiscal_year=abc", "invalid digit found in string"},
      {"?period_number=256", "number too large to fit in target type"},
      {"?page=-1", "invalid digit found in string"},
      {"?per_page=", "cannot parse integer from empty string"},
      {"?page=1&page=2", "duplicate field `page`"},
      {"?company_id=default&company_id=default", "duplicate field `company_id`"},
  };
  for (const auto& [query, reason] : cases) {
    const auto r = w.get(kList + query);
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_EQ(r.body, "Failed to deserialize query string: " + reason) << query;
  }
  // Two different companies are refused before the handler.
  EXPECT_EQ(w.get(kList + "?company_id=default&company_id=acme", w.as(w.keeper)).status, 403);
  // An id that is no number is refused with 400; an id left out counts as 0 and gives 404, as the
  // detail test shows.
  EXPECT_EQ(w.get("/api/v1/transactions/get?id=x").status, 400);
}

TEST(TransactionList, OtherCompaniesAreNotSeen) {
  ListWorld w;
  w.book(simple_booking("acme", "2025-03-01", "1.00"));
  EXPECT_EQ(body_of(w.get(kList + "?company_id=acme"))["total"], 1);
  EXPECT_EQ(w.get(kList + "?company_id=acme", w.as(w.keeper)).status, 200);
  EXPECT_EQ(w.get(kList, w.as(w.keeper)).status, 403);  // "default" is not the keeper's
  // Both companies have a booking number 1, so the number alone does not pick a booking: the
  // company in the answer shows whose it is.
  const auto r = w.get("/api/v1/transactions/get?id=1&company_id=acme");
  EXPECT_EQ(body_of(r)["company_id"], "acme");
  EXPECT_EQ(w.get("/api/v1/transactions/get?id=6").status, 404);  // acme's number, asked in default
}

TEST(TransactionList, DetailAndItsReviewState) {
  ListWorld w;
  auto r = w.get("/api/v1/transactions/get");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, R"({"error":"Transaction '0' not found","error_key":"error.not_found","error_params":{"entity":"Transaction","id":"0"}})");

  // Gives the reviewer a display name, so that reviewed_by and reviewed_by_name differ and can't
  // be swapped unnoticed.
  w.exec("UPDATE users SET display_name = 'Karin Keeper' WHERE id = 'user-keeper'");
  w.exec("UPDATE transactions SET review_status = 'question', review_note = 'privé?', "
         "reviewed_at = '2025-03-01T10:00:00+00:00', reviewed_by = 'user-keeper' WHERE id = 1");
  // No user has this id, so the name falls back to the id itself. Note and time are left unset,
  // yet their keys must still be in the answer.
  w.exec("UPDATE transactions SET review_status = 'approved', reviewed_by = 'user-gone' WHERE id = 2");
  const auto one = body_of(w.get("/api/v1/transactions/get?id=1"));
  EXPECT_EQ(one["review_status"], "question");
  EXPECT_EQ(one["review_note"], "privé?");
  EXPECT_EQ(one["reviewed_at"], "2025-03-01T10:00:00+00:00");
  EXPECT_EQ(one["reviewed_by"], "user-keeper");
  EXPECT_EQ(one["reviewed_by_name"], "Karin Keeper");
  const auto two = body_of(w.get("/api/v1/transactions/get?id=2"));
  EXPECT_EQ(two["reviewed_by_name"], "user-gone");
  // The review fields come last, after the booking's own keys.
  std::vector<std::string> keys;
  // Walks the keys in the order the Json object holds them. The expected list is not alphabetical,
  // so this needs a Json type that keeps the order of the body.
  for (auto it = two.begin(); it != two.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"company_id", "id", "journal_id", "description", "period_number",
                                            "fiscal_year", "date", "lines", "review_status", "review_note",
                                            "reviewed_at", "reviewed_by", "reviewed_by_name"}));
}

// Foreign currency adds keys to a booking and to its lines: 10.00 USD at 0.9 gives a base amount
// of 9.00. A booking sent with EUR gets none of them. A missing relation is different: its key
// stays, with null.
TEST(TransactionList, CurrencyAndReversalKeysOnlyWhenPresent) {
  BooksWorld w;
  auto usd = simple_booking("default", "2025-03-01", "10.00");
  usd["currency"] = "USD";
  usd["exchange_rate"] = "0.9";
  w.book(usd);
  auto eur = simple_booking("default", "2025-03-02", "10.00");
  eur["currency"] = "EUR";
  w.book(eur);
  // Ascending by number, so items[0] is the USD booking and items[1] the EUR one.
  const auto items = body_of(w.get(kList + "?sort_dir=asc"))["items"];
  EXPECT_EQ(items[0]["currency"], "USD");
  EXPECT_EQ(items[0]["exchange_rate"], "0.9");
  EXPECT_EQ(items[0]["lines"][0]["base_amount"], "9.00");
  EXPECT_FALSE(items[1].contains("currency"));
  EXPECT_FALSE(items[1].contains("exchange_rate"));
  EXPECT_FALSE(items[1].contains("reverses_id"));
  EXPECT_FALSE(items[1]["lines"][0].contains("base_amount"));
  EXPECT_TRUE(items[1]["lines"][0]["relation_id"].is_null());
}

TEST(TransactionList, Years) {
  BooksWorld w;
  w.book(simple_booking("default", "2025-03-01", "1.00"));
  w.book(simple_booking("default", "2023-03-01", "1.00"));
  w.book(simple_booking("default", "2025-04-01", "2.00"));
  // Booking 2 is the sole one of 2023, so if it were skipped the year would vanish and the minimum
  // would become 2025.
  w.exec("UPDATE transactions SET is_posted = 0 WHERE id = 2");  // held back: still counted
  EXPECT_EQ(w.get(kList + "/years").body, R"({"years":[2023,2025],"min":2023,"max":2025})");
  EXPECT_EQ(w.get(kList + "/years?company_id=acme").body, R"({"years":[],"min":null,"max":null})");
}
