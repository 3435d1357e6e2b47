// Booking one transaction: numbering, the refusals that leave the books as
// they were, the duplicate warning, and base-currency amounts.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/decimal.hpp"
#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

const std::string kBook = "/api/v1/journals/book";

}  // namespace

TEST(JournalBook, BalancedBookingsGetConsecutiveNumbers) {
  BooksWorld w;
  const auto body = simple_booking("default", "2025-03-14", "100.00");
  const auto first = w.post(kBook, body);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"({"status":"created","id":1,"warnings":[],"approval":{"count":0,"hard_locked":false}})");
  // The same booking again is a look-alike; confirmed, it gets the next number.
  const auto second = w.post(kBook + "?force=true", body);
  EXPECT_EQ(second.body, R"({"status":"created","id":2,"warnings":[],"approval":{"count":0,"hard_locked":false}})");
  // The sequence holds the last number handed out, not the next one.
  EXPECT_EQ(w.text("SELECT value FROM sequences WHERE company_id = 'default' AND name = 'transaction_id'"), "2");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'default'"), 4);

  const auto detail = w.get("/api/v1/transactions/get?id=2");
  // The text is compared whole: fields without a value are sent as null rather than left out, and
  // the lines come in line order.
  EXPECT_EQ(detail.body,
            R"({"company_id":"default","id":2,"journal_id":"MEMO","description":"Boeking","period_number":3,)"
            R"("fiscal_year":2025,"date":"2025-03-14","lines":[)"
            R"({"line_nr":1,"account_id":"4000","doc_ref":null,"effective_date":"2025-03-14","description":"regel",)"
            R"("amount":"100.00","debit_credit":"Debit","relation_id":null,"invoice_ref":null},)"
            R"({"line_nr":2,"account_id":"1100","doc_ref":null,"effective_date":"2025-03-14","description":"regel",)"
            R"("amount":"100.00","debit_credit":"Credit","relation_id":null,"invoice_ref":null}],)"
            R"("review_status":"open","review_note":null,"reviewed_at":null,"reviewed_by":null,"reviewed_by_name":null})");
}

// Sixteen clients booking at once, some of whose bookings fail after their
// header and number were written: each answered booking is stored under
// the number it was answered with, the failed ones leave nothing behind
// (no lines, no number taken), and the numbers run on without gaps.
TEST(JournalBook, ClientsBookingAtOnceEachKeepTheirOwnNumber) {
  BooksWorld w;
  // ABORT makes the insert of a line fail while its header and number are already written in the
  // same transaction, so each failing booking has something to undo. The trigger matches the
  // description, so failing and good bookings run mixed.
  w.exec("CREATE TRIGGER refuse_boom BEFORE INSERT ON transaction_lines WHEN NEW.description = 'boom' "
         "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  // Made once before the threads start and read by all of them afterwards; the world itself is
  // used in the threads just to get a client.
  const auto headers = [&] {
    auto h = w.as_admin();
    h.emplace("Content-Type", "application/json");
    return h;
  }();
  // Each client fails 4 of its 12, as 12 consecutive values of i hold 4 that make c + i divisible
  // by 3: 64 refused and 128 stored out of 192.
  constexpr int kClients = 16;
  constexpr int kEach = 12;
  std::mutex mutex;
  std::map<std::int64_t, std::string> answered;  // number -> amount sent
  int refused = 0;
  std::vector<std::string> unexpected;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const auto http = w.api().client();
      for (int i = 0; i < kEach; ++i) {
        // i stays below 100, so c * 100 + i is different for each request: client 2, booking 5
        // sends 205.25. The amount thus tells whose booking is stored under a number.
        const std::string amount = std::to_string(c * 100 + i) + ".25";
        const bool fails = (c + i) % 3 == 0;
        const Json body = booking("default", "2025-04-14", 2025, 4,
                                  Json::array({line(1, "4000", amount, "Debit", "2025-04-14", fails ? "boom" : "regel"),
                                               line(2, "1100", amount, "Credit")}));
        const auto r = http.request("POST", "/api/v1/journals/book?force=true", body.dump(), headers);
        // Taken after the request has returned: held any earlier, it would make the clients book
        // one by one.
        std::lock_guard lock(mutex);
        if (!fails && r.status == 200) {
          // emplace keeps the first entry, so a number answered twice leaves the map one short,
          // and the sum with refused below comes out under 192.
          answered.emplace(body_of(r)["id"].get<std::int64_t>(), amount);
        } else if (fails && r.status == 500) {
          ++refused;
        } else {
          // Odd answers are gathered here and reported after the join, with status and body,
          // instead of being checked inside a thread.
          unexpected.push_back(std::to_string(r.status) + " " + r.body);
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  // The message is built only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
  const auto stored = static_cast<std::int64_t>(answered.size());
  EXPECT_EQ(stored + refused, kClients * kEach);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'default'"), stored);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'default'"), 2 * stored);
  // Were a failed booking to keep its number, the sequence would stand above the count of stored
  // bookings.
  EXPECT_EQ(w.text("SELECT value FROM sequences WHERE company_id = 'default' AND name = 'transaction_id'"),
            std::to_string(stored));
  // The keys are distinct, so n of them running from 1 to n leave no gap. The assert comes first
  // because begin() and rbegin() need an entry to read.
  ASSERT_FALSE(answered.empty());
  EXPECT_EQ(answered.begin()->first, 1);
  EXPECT_EQ(answered.rbegin()->first, stored);
  for (const auto& [id, amount] : answered) {
    // Both lines of a booking carry the same amount, so client 2's 205.25 must read "205.25
    // 205.25"; lines that landed under another number would show as a wrong or a third amount.
    EXPECT_EQ(w.text("SELECT group_concat(amount, ' ') FROM transaction_lines WHERE company_id = 'default' AND "
                     "transaction_id = ?1",
                     {std::to_string(id)}),
              amount + " " + amount)
        << "booking " << id;
  }
}

TEST(JournalBook, RefusalsLeaveTheBooksAsTheyWere) {
  BooksWorld w;
  w.add_calendar_year("default", 2025);
  w.close_period("default", 2025, 3);
  w.book(simple_booking("default", "2025-04-02", "10.00"));  // the sequence stands at 1
  // The date lies in closed March while the period named is open April; used by the last check of
  // this test.
  const auto in_march = [](Json lines) { return booking("default", "2025-03-14", 2025, 4, std::move(lines)); };
  struct Case {
    std::string name;
    Json body;
    int status;
    std::string key;
    std::string error;
    Json params;
  };
  // Each body breaks one rule and keeps the others, so the error names that rule. The negative
  // lines balance at -5.00 on both sides, else the balance check could answer; the last case is
  // dated in April but names closed period 3.
  const std::vector<Case> cases{
      {"no lines", booking("default", "2025-04-14", 2025, 4, Json::array()), 400, "error.validation",
       "Transaction must have at least one line", Json::object()},
      {"unbalanced",
       booking("default", "2025-04-14", 2025, 4,
               Json::array({line(1, "4000", "100.00", "Debit"), line(2, "1100", "90.00", "Credit")})),
       400, "error.not_balanced", "Transaction not balanced: debit 100.00 != credit 90.00",
       Json{{"debit", "100.00"}, {"credit", "90.00"}}},
      {"blank account",
       booking("default", "2025-04-14", 2025, 4,
               Json::array({line(1, "4000", "5.00", "Debit"), line(2, " \t", "5.00", "Credit")})),
       400, "error.validation", "Line 2 has empty account_id", Json::object()},
      {"negative amount",
       booking("default", "2025-04-14", 2025, 4,
               Json::array({line(1, "4000", "-5.00", "Debit"), line(2, "1100", "-5.00", "Credit")})),
       400, "error.validation", "Line 1 has negative amount -5.00", Json::object()},
      {"named period closed", booking("default", "2025-04-14", 2025, 3,
                                      Json::array({line(1, "4000", "5.00", "Debit"), line(2, "1100", "5.00", "Credit")})),
       403, "error.period_closed", "Period 3 of year 2025 is closed", Json{{"year", 2025}, {"period", 3}}},
  };
  for (const auto& c : cases) {
    // The state is read anew for each case, so a refusal that stored something fails under its own
    // name. force=true takes the duplicate warning out of play.
    const auto before = w.books_state();
    const auto r = w.post(kBook + "?force=true", c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    const auto j = body_of(r);
    EXPECT_EQ(j.value("error_key", ""), c.key) << c.name;
    EXPECT_EQ(j.value("error", ""), c.error) << c.name;
    EXPECT_EQ(j["error_params"], c.params) << c.name;
    EXPECT_EQ(w.books_state(), before) << c.name;
  }
  // A number drawn and then thrown away would show here as 2 or more.
  EXPECT_EQ(w.text("SELECT value FROM sequences WHERE company_id = 'default'"), "1");
  // The lock looks at the period named: open April is taken, though the
  // date lies in closed March (its date is warned of).
  const auto r = w.post(kBook + "?force=true",
                        in_march(Json::array({line(1, "4000", "5.00", "Debit"), line(2, "1100", "5.00", "Credit")})));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE date = '2025-03-14'"), "2025/4");
}

TEST(JournalBook, BodiesThatDoNotFitAreRefusedBeforeAnythingHappens) {
  BooksWorld w;
  auto body = simple_booking("default", "2025-03-14", "1.00");
  // A rate travels as text; a JSON number is refused even though its value would do as a rate.
  body["exchange_rate"] = 1.1;
  auto r = w.post(kBook, body);
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find("exchange_rate: invalid type: floating point `1.1`, expected a Decimal type"),
            std::string::npos)
      << r.body;
  body = simple_booking("default", "2025-03-14", "1.00");
  // One above 255, the highest value the field takes.
  body["period_number"] = 256;
  r = w.post(kBook, body);
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find("period_number: invalid value: integer `256`, expected u8"), std::string::npos) << r.body;
  body = simple_booking("default", "2025-03-14", "1.00");
  // The side is matched by its exact spelling, capital included.
  body["lines"][0]["debit_credit"] = "credit";
  r = w.post(kBook, body);
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find("unknown variant `credit`, expected `Debit` or `Credit`"), std::string::npos) << r.body;
  // A bad query string answers 400 in plain text, where a bad body answers 422.
  r = w.post(kBook + "?force=yes", simple_booking("default", "2025-03-14", "1.00"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Failed to deserialize query string: provided string was not `true` or `false`");
  // The array form: the first eight fields are enough.
  Json array = Json::array({"default", 0, "MEMO", "Kort", 3, 2025, "2025-03-14",
                            Json::array({Json::array({1, "4000", nullptr, "2025-03-14", "r", "1.00", "Debit", nullptr,
                                                      nullptr}),
                                         Json::array({2, "1100", nullptr, "2025-03-14", "r", "1.00", "Credit", nullptr,
                                                      nullptr})})});
  r = w.post(kBook, array);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 1);
}

TEST(JournalBook, DuplicateWarningLooksThreeDaysEitherWay) {
  struct Case {
    std::string date;
    std::string amount;
    bool warned;
  };
  // The window is three days on both sides, ends included: around 10 March it runs from 7 to 13
  // March, so the 6th and the 14th fall outside.
  const std::vector<Case> cases{
      {"2025-03-13", "100.00", true},  {"2025-03-07", "100.00", true}, {"2025-03-10", "100.00", true},
      {"2025-03-14", "100.00", false}, {"2025-03-06", "100.00", false},
      {"2025-03-10", "100", false},  // compared as written: 100 is not 100.00
  };
  for (const auto& c : cases) {
    // A new world for each case: the forced booking of an earlier one would otherwise be a
    // candidate too.
    BooksWorld w;
    const auto earlier = w.book(simple_booking("default", "2025-03-10", "100.00"));
    const auto before = w.books_state();
    const auto r = w.post(kBook, simple_booking("default", c.date, c.amount));
    ASSERT_EQ(r.status, 200) << r.body;
    if (c.warned) {
      const Json expected{{"status", "duplicate_warning"},
                          {"candidates", Json::array({Json{{"id", earlier},
                                                           {"date", "2025-03-10"},
                                                           {"description", "Boeking"},
                                                           {"journal_id", "MEMO"},
                                                           {"amount", c.amount}}})},
                          {"message", "Lijkt op een eerdere boeking \xE2\x80\x94 bevestig om toch op te slaan"}};
      EXPECT_EQ(body_of(r), expected) << c.date;
      EXPECT_EQ(w.books_state(), before) << c.date;  // nothing stored, no number used
      const auto forced = w.post(kBook + "?force=true", simple_booking("default", c.date, c.amount));
      EXPECT_EQ(body_of(forced)["id"], 2) << c.date;
    } else {
      EXPECT_EQ(body_of(r)["status"], "created") << c.date;
    }
  }
}

TEST(JournalBook, DuplicateWarningComparesTheWholeDebitSide) {
  BooksWorld w;
  // Same account and amount, but another debit total: no look-alike.
  w.book(booking("default", "2025-03-10", 2025, 3,
                 Json::array({line(1, "4000", "100.00", "Debit"), line(2, "4100", "50.00", "Debit"),
                              line(3, "1100", "150.00", "Credit")})));
  EXPECT_EQ(body_of(w.post(kBook, simple_booking("default", "2025-03-10", "100.00")))["status"], "created");

  // Two debit lines: the largest is the reference, the total is the amount shown.
  const auto two_lines = booking("default", "2025-05-01", 2025, 5,
                                 Json::array({line(1, "4000", "60.00", "Debit"), line(2, "4100", "61.00", "Debit"),
                                              line(3, "1100", "121.00", "Credit")}));
  w.book(two_lines);
  // The same body is sent again, so the largest line (61.00 on 4100) and the total both match. The
  // date lies weeks after the March bookings, which keeps them out of the list.
  const auto r = body_of(w.post(kBook, two_lines));
  EXPECT_EQ(r["status"], "duplicate_warning");
  EXPECT_EQ(r["candidates"][0]["amount"], "121.00");

  // A booking whose debit side adds up to nothing is never a look-alike.
  const auto zero = booking("default", "2025-06-01", 2025, 6,
                            Json::array({line(1, "4000", "0.00", "Debit"), line(2, "1100", "0.00", "Credit")}));
  // The second request is sent without force and is still created at once, although account,
  // amount and date are the same as here.
  w.book(zero);
  EXPECT_EQ(body_of(w.post(kBook, zero))["status"], "created");
}

TEST(JournalBook, DuplicateWarningListsAtMostThreeLatestFirst) {
  BooksWorld w;
  // All five dates lie within three days of 10 March. The two on the 9th have numbers 2 and 3, so
  // they show the order on equal dates: the higher number first. The list ends after 5, 4 and 3,
  // and numbers 2 and 1 drop off.
  for (const auto* date : {"2025-03-08", "2025-03-09", "2025-03-09", "2025-03-11", "2025-03-12"}) {
    w.book(simple_booking("default", date, "10.00"));
  }
  const auto r = body_of(w.post(kBook, simple_booking("default", "2025-03-10", "10.00")));
  ASSERT_EQ(r["status"], "duplicate_warning");
  std::vector<std::pair<std::int64_t, std::string>> listed;
  for (const auto& c : r["candidates"]) listed.emplace_back(c["id"].get<std::int64_t>(), c["date"].get<std::string>());
  const std::vector<std::pair<std::int64_t, std::string>> expected{
      {5, "2025-03-12"}, {4, "2025-03-11"}, {3, "2025-03-09"}};
  EXPECT_EQ(listed, expected);
}

TEST(JournalBook, BaseAmountsFollowTheRates) {
  struct Case {
    std::string name;
    std::string currency;
    // Without a value the field is left out of the request and the rate is looked up in
    // exchange_rates.
    std::optional<std::string> rate;  // sent with the booking
    std::optional<std::string> own_base;  // sent on line 1
    std::string stored_currency, stored_rate, base1, base2;
    std::string amount = "10.00";
  };
  // 1 / 1.1 = 0.909090..., kept to 8 places as 0.90909091, and 10.00 x that is 9.0909, so 9.09.
  // For GBP the rate of 1 March counts and not the one of 15 March, a day after the booking. A
  // booking in EUR, the base here, drops both the rate 2 and the 5.00 it was sent with.
  const std::vector<Case> cases{
      {"base currency clears everything", "EUR", "2", "5.00", "EUR", "", "", ""},
      {"rate sent", "USD", "0.9", std::nullopt, "USD", "0.9", "9.00", "9.00"},
      {"inverse rate, 8 places", "USD", std::nullopt, std::nullopt, "USD", "0.90909091", "9.09", "9.09"},
      {"direct rate before the date", "GBP", std::nullopt, std::nullopt, "GBP", "1.17", "11.70", "11.70"},
      {"own base amounts kept", "USD", "0.9", "1.23", "USD", "0.9", "1.23", "1.23"},
      // 1 / 8000000 is 0.000000125: the tie goes to the even digit.
      {"inverse rate tie to even", "JPY", std::nullopt, std::nullopt, "JPY", "0.00000012", "0.00", "0.00"},
      // 4.69 x 0.5 is 2.345, a tie: 2.34; 4.71 x 0.5 is 2.355: 2.36.
      {"base amount tie to even down", "USD", "0.5", std::nullopt, "USD", "0.5", "2.34", "2.34", "4.69"},
      {"base amount tie to even up", "USD", "0.5", std::nullopt, "USD", "0.5", "2.36", "2.36", "4.71"},
  };
  for (const auto& c : cases) {
    BooksWorld w;
    // USD is stored just as EUR to USD, so its rate must be inverted; GBP is stored towards EUR
    // and is used as it stands.
    w.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
           "('EUR', 'USD', '1.1', '2025-01-01'), ('GBP', 'EUR', '1.17', '2025-03-01'), "
           "('GBP', 'EUR', '1.50', '2025-03-15'), ('EUR', 'CHF', '0', '2025-01-01'), "
           "('EUR', 'JPY', '8000000', '2025-01-01')");
    auto body = simple_booking("default", "2025-03-14", c.amount);
    body["currency"] = c.currency;
    if (c.rate) body["exchange_rate"] = *c.rate;
    if (c.own_base) {
      // Both lines get the same base amount, as sent base amounts must balance between debit and
      // credit.
      for (auto& l : body["lines"]) l["base_amount"] = *c.own_base;
    }
    const auto id = w.book(body);
    const std::string tid = std::to_string(id);
    EXPECT_EQ(w.text("SELECT currency FROM transactions WHERE id = ?1", {tid}), c.stored_currency) << c.name;
    // The rate used is stored with the booking whether it was sent or looked up; for a booking in
    // the base currency it reads as "".
    EXPECT_EQ(w.text("SELECT exchange_rate FROM transactions WHERE id = ?1", {tid}), c.stored_rate) << c.name;
    EXPECT_EQ(w.text("SELECT base_amount FROM transaction_lines WHERE transaction_id = ?1 AND line_nr = 1", {tid}),
              c.base1)
        << c.name;
    EXPECT_EQ(w.text("SELECT base_amount FROM transaction_lines WHERE transaction_id = ?1 AND line_nr = 2", {tid}),
              c.base2)
        << c.name;
  }
}

// Lines of a foreign-currency booking that round apart: the cents the
// rounding leaves go on the largest line, so every booking, and the trial
// balance over all of them, balances in the base currency too.
TEST(JournalBook, ForeignBookingsBalanceInTheBaseCurrency) {
  BooksWorld w;
  for (const char* account : {"4000", "4001", "4002", "1100"}) w.add_account("default", account);
  struct Side {
    std::string account, amount, side;
  };
  struct Case {
    std::string name, rate;
    std::vector<Side> lines;
    std::vector<std::string> bases;  // stored, in line order
  };
  // The difference can go either way: thirds at 1.5 raise the largest line by 0.01, thirds of a
  // euro lower it from 1.00 to 0.99. The other lines keep their own rounding.
  const std::vector<Case> cases{
      // 33.33 x 1.5 = 49.995 -> 50.00 twice, 33.34 x 1.5 = 50.01: 150.01 against 150.00.
      {"thirds at 1.5", "1.5",
       {{"4000", "33.33", "Debit"}, {"4001", "33.33", "Debit"}, {"4002", "33.34", "Debit"}, {"1100", "100.00", "Credit"}},
       {"50.00", "50.00", "50.01", "150.01"}},
      // 10.05 x 1.1 = 11.055 -> 11.06 twice against 22.11.
      {"halves rounded up", "1.1",
       {{"4000", "10.05", "Debit"}, {"4001", "10.05", "Debit"}, {"1100", "20.10", "Credit"}},
       {"11.06", "11.06", "22.12"}},
      // 1.00 x 0.33333333 = 0.33 three times against 3.00 -> 1.00: the largest line gives a cent back.
      {"thirds of a euro", "0.33333333",
       {{"4000", "1.00", "Debit"}, {"4001", "1.00", "Debit"}, {"4002", "1.00", "Debit"}, {"1100", "3.00", "Credit"}},
       {"0.33", "0.33", "0.33", "0.99"}},
      // The largest line is a debit line: it takes the difference.
      {"largest on the debit side", "1.5",
       {{"4000", "100.00", "Debit"}, {"1100", "33.33", "Credit"}, {"1100", "33.33", "Credit"}, {"1100", "33.34", "Credit"}},
       {"150.01", "50.00", "50.00", "50.01"}},
      {"nothing to settle", "0.9", {{"4000", "10.00", "Debit"}, {"1100", "10.00", "Credit"}}, {"9.00", "9.00"}},
  };
  // Starts at zero and gathers the expected debit bases of all cases: 150.01 + 22.12 + 0.99 +
  // 150.01 + 9.00 = 332.13, which the trial balance must reach from the stored lines.
  morvinta::core::Decimal total;
  for (const auto& c : cases) {
    Json lines = Json::array();
    // The size is read before the push, so the numbers run from 1, and nr further down finds each
    // line by its place in c.lines.
    for (const auto& l : c.lines) lines.push_back(line(static_cast<std::int64_t>(lines.size()) + 1, l.account, l.amount, l.side));
    auto body = booking("default", "2025-03-14", 2025, 3, std::move(lines), c.name);
    body["currency"] = "USD";
    body["exchange_rate"] = c.rate;
    const auto id = w.book(body);
    std::vector<std::string> stored;
    for (std::size_t nr = 1; nr <= c.lines.size(); ++nr) {
      stored.push_back(w.text("SELECT base_amount FROM transaction_lines WHERE transaction_id = ?1 AND line_nr = ?2",
                              {std::to_string(id), std::to_string(nr)}));
    }
    EXPECT_EQ(stored, c.bases) << c.name;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      if (c.lines[i].side == "Debit") total += morvinta::core::Decimal::parse(c.bases[i]);
    }
  }
  const auto tb = body_of(w.get("/api/v1/reports/trial-balance?company_id=default&fiscal_year=2025"));
  // Equal totals could both be wrong, so the debit total is also held against the sum of the
  // cases.
  EXPECT_EQ(tb["total_debit"], tb["total_credit"]) << tb.dump();
  EXPECT_EQ(morvinta::core::Decimal::parse(tb["total_debit"].get<std::string>()), total) << tb.dump();
}

// Base amounts sent with a booking are kept only when they balance: else
// the booking, new or changed, is refused naming both base totals, and
// nothing is stored.
TEST(JournalBook, SentBaseAmountsThatDoNotBalanceAreRefused) {
  BooksWorld w;
  const auto kept = w.book(simple_booking("default", "2025-03-14", "10.00"));
  const auto sent = [](const char* debit_base, const char* credit_base) {
    auto body = simple_booking("default", "2025-03-14", "100.00");
    body["currency"] = "USD";
    body["exchange_rate"] = "1.5";
    body["lines"][0]["base_amount"] = debit_base;
    if (credit_base) body["lines"][1]["base_amount"] = credit_base;
    return body;
  };
  struct Case {
    std::string name;
    Json body;
    std::string debit, credit;
  };
  const std::vector<Case> cases{
      {"both sent", sent("150.00", "170.00"), "150.00", "170.00"},
      // One sent, the other computed at the rate: 150.00 is no rounding of 120.00.
      {"one sent", sent("120.00", nullptr), "120.00", "150.00"},
  };
  // Read once: none of the four requests may change anything, so the state stays the same through
  // both loops.
  const auto before = w.books_state();
  for (const auto& c : cases) {
    // Both pairs must have the same type for the list to be deduced, hence the std::string around
    // the second path.
    for (const auto& [method, path] : {std::pair{"POST", kBook}, std::pair{"PUT", std::string("/api/v1/transactions/update")}}) {
      Json body = c.body;
      // The update aims at the booking stored first, so books_state would show it changed.
      if (std::string(method) == "PUT") body["id"] = kept;
      const auto r = w.send(method, path, body, w.as_admin());
      EXPECT_EQ(r.status, 400) << c.name << " " << method << ": " << r.body;
      const auto j = body_of(r);
      EXPECT_EQ(j["error_key"], "error.not_balanced_base") << c.name << " " << method;
      EXPECT_EQ(j["error_params"], (Json{{"debit", c.debit}, {"credit", c.credit}})) << c.name << " " << method;
      EXPECT_EQ(w.books_state(), before) << c.name << " " << method;
    }
  }
  // Sent base amounts that balance are kept as sent.
  const auto id = w.book(sent("151.00", "151.00"));
  // 151.00 differs from the 150.00 the rate gives: sent amounts are held against each other, not
  // against the rate.
  EXPECT_EQ(w.text("SELECT group_concat(base_amount, ',') FROM transaction_lines WHERE transaction_id = ?1",
                   {std::to_string(id)}),
            "151.00,151.00");
}

TEST(JournalBook, MissingRateIsRefusedWithCurrencyAndDate) {
  BooksWorld w;
  // The base currency is the company's own where it has one, else the
  // installation's: euro is foreign to books kept in dollars.
  w.exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', 'base_currency', 'USD')");
  // This rate starts on 1 April, after the booking of 14 March, so it helps neither USD in default
  // nor, turned round, EUR in acme.
  w.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('USD', 'EUR', '0.9', '2025-04-01')");
  // A rate that reads as zero or not at all is no rate, in either direction.
  w.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('EUR', 'CHF', '0', '2025-01-01'), "
         "('JPY', 'EUR', 'abc', '2025-01-01'), ('NOK', 'EUR', '0.000', '2025-01-01')");
  // "eur" is looked up as written: it is not taken for the base currency EUR, and the refusal
  // gives it back in lower case.
  for (const auto& [company, currency] : std::vector<std::pair<std::string, std::string>>{
           {"default", "USD"}, {"default", "eur"}, {"acme", "EUR"}, {"default", "CHF"}, {"default", "JPY"},
           {"default", "NOK"}}) {
    auto body = simple_booking(company, "2025-03-14", "10.00");
    body["currency"] = currency;
    const auto before = w.books_state(company);
    const auto r = w.post(kBook, body);
    EXPECT_EQ(r.status, 400) << r.body;
    const auto j = body_of(r);
    EXPECT_EQ(j["error_key"], "error.currency.rate_not_found");
    EXPECT_EQ(j["error_params"], (Json{{"currency", currency}, {"date", "2025-03-14"}}));
    EXPECT_EQ(w.books_state(company), before);
  }
}

TEST(JournalBook, ApiKeysBookInTheirOwnCompanyOnly) {
  BooksWorld w;
  // The key is made for acme. The first booking names acme in the query and lands there; the
  // second keeps that query but names beta in its body, and is refused with 403.
  const auto key = w.key_of(w.robot, "acme");
  auto body = simple_booking("", "2025-03-14", "10.00");
  // An API key names its company in the query string.
  auto r = w.send("POST", kBook + "?company_id=acme", body, key);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 1);
  body["company_id"] = "beta";
  r = w.send("POST", kBook + "?force=true&company_id=acme", body, key);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(error_key(r), "error.access_denied");
  EXPECT_EQ(body_of(r)["error"], "error.access_denied.company");
  // The status tells what was answered, the count that nothing was stored for beta all the same.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'beta'"), 0);
}

TEST(JournalBook, ASavedSettingCountsFromTheNextRequest) {
  BooksWorld w;
  w.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('USD', 'EUR', '0.9', '2025-01-01')");
  auto body = simple_booking("default", "2025-03-14", "10.00");
  body["currency"] = "USD";
  const auto base_of = [&](std::int64_t id) {
    return w.text("SELECT base_amount FROM transaction_lines WHERE transaction_id = ?1 AND line_nr = 1",
                  {std::to_string(id)});
  };
  const auto in_euro = w.book(body);
  EXPECT_EQ(base_of(in_euro), "9.00");
  // A base does not change under bookings: the booking goes first.
  EXPECT_EQ(w.post("/api/v1/settings/", Json{{"key", "base_currency"}, {"value", "USD"}}).status, 400);
  // Deleted straight from the tables, lines as well as header, after which the route takes the
  // change it has just refused with 400.
  w.exec("DELETE FROM transaction_lines WHERE transaction_id = " + std::to_string(in_euro));
  w.exec("DELETE FROM transactions WHERE id = " + std::to_string(in_euro));
  // Saved through the settings route, read by the very next booking.
  const auto saved = w.post("/api/v1/settings/", Json{{"key", "base_currency"}, {"value", "USD"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const auto in_dollar = w.book(body);
  // The same body gives another result: USD is now the base, so the rate and the base amount read
  // as "", where before the base amount was 9.00.
  EXPECT_EQ(w.text("SELECT exchange_rate FROM transactions WHERE id = ?1", {std::to_string(in_dollar)}), "");
  EXPECT_EQ(base_of(in_dollar), "");
  // Changed behind the routes' back on the server's own connections: seen as well.
  w.exec("UPDATE settings SET value = 'EUR' WHERE company_id = 'default' AND key = 'base_currency'");
  // 10.00 x 0.9 = 9.00 again: the base currency must be read afresh for this booking, so a value
  // remembered from the request before would fail here.
  EXPECT_EQ(base_of(w.book(body)), "9.00");
}

// A booking's audit row is written with the booking, in its transaction:
// it is there when the answer arrives. A duplicate warning stores nothing
// and writes no row; a refused booking neither.
TEST(JournalBook, EachStoredBookingHasItsAuditRowAndAWarningNone) {
  BooksWorld w;
  const std::string rows = "SELECT COUNT(*) FROM audit_log WHERE action = 'POST' AND entity_type = 'journals' AND "
                           "entity_id = 'book'";
  w.book(simple_booking("default", "2025-03-10", "100.00"));
  // A row still waiting to be written would be missing here, as drain has not been called yet.
  EXPECT_EQ(w.count(rows), 1) << "the row was not written with the booking";

  // 11 March is a day after the first booking, with the same account and amount, hence the
  // warning.
  const auto warned = w.post(kBook, simple_booking("default", "2025-03-11", "100.00"));
  ASSERT_EQ(body_of(warned)["status"], "duplicate_warning");
  const auto unbalanced = w.post(kBook, booking("default", "2025-03-12", 2025, 3,
                                                Json::array({line(1, "4000", "1.00", "Debit"),
                                                             line(2, "1100", "2.00", "Credit")})));
  ASSERT_EQ(unbalanced.status, 400) << unbalanced.body;
  // Drained before the count, so that a row written late for the warning or the refusal would be
  // seen.
  w.api().drain();
  EXPECT_EQ(w.count(rows), 1);

  const auto forced = w.post(kBook + "?force=true", simple_booking("default", "2025-03-11", "100.00"));
  ASSERT_EQ(body_of(forced)["status"], "created");
  EXPECT_EQ(w.count(rows), 2);
  // The details hold the path with its query, so a forced booking can be told from a plain one.
  EXPECT_EQ(w.text("SELECT company_id || '|' || user_id || '|' || details FROM audit_log WHERE entity_id = 'book' "
                   "ORDER BY id DESC LIMIT 1"),
            "default|" + w.admin + "|POST /api/v1/journals/book?force=true");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 2);
}
