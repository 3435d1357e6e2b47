// Batch booking: one booking per row, VAT split from amounts including
// VAT, bad rows reported beside the good ones.
#include <gtest/gtest.h>

#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

const std::string kBatch = "/api/v1/journals/book-batch";

// Fields without a value are left out of the JSON, not sent as null, so a test can tell an absent
// vat_account_id from a blank one. The defaults book account 4000 against 1600.
Json row(const std::string& date, const std::string& amount, std::optional<int> vat_rate = std::nullopt,
         std::optional<std::string> vat_account = std::nullopt, std::optional<std::string> kind = std::nullopt) {
  Json r{{"date", date},
         {"journal_id", "INK"},
         {"description", "Inkoop"},
         {"expense_account_id", "4000"},
         {"counter_account_id", "1600"},
         {"amount", amount}};
  if (vat_rate) r["vat_rate"] = *vat_rate;
  if (vat_account) r["vat_account_id"] = *vat_account;
  if (kind) r["kind"] = *kind;
  return r;
}

// "account side amount" per line, in line order.
std::vector<std::string> lines_of(BooksWorld& w, std::int64_t id) {
  std::vector<std::string> out;
  for (int nr = 1; nr <= 3; ++nr) {
    const auto t = w.text(
        "SELECT account_id || ' ' || debit_credit || ' ' || amount || ' ' || description FROM transaction_lines "
        "WHERE transaction_id = ?1 AND line_nr = ?2",
        {std::to_string(id), std::to_string(nr)});
    if (t != "<none>") out.push_back(t);
  }
  return out;
}

}  // namespace

TEST(JournalBatch, EmptyBatch) {
  BooksWorld w;
  EXPECT_EQ(w.post(kBatch, Json{{"items", Json::array()}}).body,
            R"({"status":"done","total":0,"success":0,"failed":0,"items":[]})");
}

// The VAT is amount x rate / (100 + rate), rounded to cents, and the net is what remains, so the
// two add up to the amount again. For 10 at 21%: 210 / 121 = 1.7355, so 1.74 VAT and 10 - 1.74 =
// 8.26 net. The counter line keeps the amount as sent, "10" and not "10.00".
TEST(JournalBatch, VatIsSplitFromTheAmount) {
  struct Case {
    Json row;
    std::vector<std::string> lines;
  };
  // Verkoop and SALES turn the sides round; sale does not, and books like a row without a kind.
  // 0.05 at 100% shows which part is rounded: the VAT of 0.025 becomes 0.02 and leaves 0.03, where
  // rounding the net would have given 0.02. A VAT of 0.00 still gets its line, but rate 0 gives
  // two lines and needs no VAT account.
  const std::vector<Case> cases{
      {row("2025-03-14", "121.00", 21, " 1510 "),
       {"4000 Debit 100.00 Inkoop", "1510 Debit 21.00 BTW 21%", "1600 Credit 121.00 Inkoop"}},
      {row("2025-03-14", "121.00", 21, "1510", "Verkoop"),
       {"4000 Credit 100.00 Inkoop", "1510 Credit 21.00 BTW 21%", "1600 Debit 121.00 Inkoop"}},
      {row("2025-03-14", "121.00", 21, "1510", "SALES"),
       {"4000 Credit 100.00 Inkoop", "1510 Credit 21.00 BTW 21%", "1600 Debit 121.00 Inkoop"}},
      {row("2025-03-14", "121.00", 21, "1510", "sale"),
       {"4000 Debit 100.00 Inkoop", "1510 Debit 21.00 BTW 21%", "1600 Credit 121.00 Inkoop"}},
      {row("2025-03-14", "10", 21, "1510"), {"4000 Debit 8.26 Inkoop", "1510 Debit 1.74 BTW 21%", "1600 Credit 10 Inkoop"}},
      // Ties go to the even cent; the net keeps every decimal.
      {row("2025-03-14", "0.05", 100, "1510"),
       {"4000 Debit 0.03 Inkoop", "1510 Debit 0.02 BTW 100%", "1600 Credit 0.05 Inkoop"}},
      {row("2025-03-14", "0.07", 100, "1510"),
       {"4000 Debit 0.03 Inkoop", "1510 Debit 0.04 BTW 100%", "1600 Credit 0.07 Inkoop"}},
      {row("2025-03-14", "0.01", 21, "1510"),
       {"4000 Debit 0.01 Inkoop", "1510 Debit 0.00 BTW 21%", "1600 Credit 0.01 Inkoop"}},
      {row("2025-03-14", "50.00", 0), {"4000 Debit 50.00 Inkoop", "1600 Credit 50.00 Inkoop"}},
  };
  BooksWorld w;
  Json items = Json::array();
  for (const auto& c : cases) items.push_back(c.row);
  const auto r = body_of(w.post(kBatch, Json{{"items", items}}));
  // A failed row would shift the numbers of those after it, so the loop below runs only when all
  // rows were booked.
  ASSERT_EQ(r["success"], cases.size()) << r.dump();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(r["items"][i], (Json{{"index", i}, {"status", "ok"}, {"id", i + 1}, {"date", "2025-03-14"}}));
    EXPECT_EQ(lines_of(w, static_cast<std::int64_t>(i + 1)), cases[i].lines) << i;
  }
}

TEST(JournalBatch, BadRowsAreReportedAndTheOthersBooked) {
  BooksWorld w;
  w.add_calendar_year("default", 2025);
  w.close_period("default", 2025, 2);
  auto blank_journal = row("2025-03-14", "5.00");
  blank_journal["journal_id"] = "  ";
  auto blank_expense = row("2025-03-14", "5.00");
  blank_expense["expense_account_id"] = "";
  auto blank_counter = row("2025-03-14", "5.00");
  blank_counter["counter_account_id"] = "\t";
  // The checks have an order: the first row has a bad date and a zero amount, and the date is
  // reported. The row at 255% gets past the first checks and is refused on its lines: VAT 0.009 x
  // 255 / 355 = 0.0065 rounds to 0.01, which leaves -0.001 net. Likewise 10.005 has 1.74 VAT and
  // 8.265 net.
  const std::vector<std::pair<Json, std::string>> cases{
      {row("2025-02-30", "0"), "invalid date '2025-02-30': input is out of range"},
      {row("2025-03-14", "abc"), "invalid amount 'abc': Invalid decimal: unknown character"},
      {row("2025-03-14", "0"), "amount must be positive"},
      {row("2025-03-14", "-5"), "amount must be positive"},
      {blank_journal, "journal_id required"},
      {blank_expense, "expense_account_id required"},
      {blank_counter, "counter_account_id required"},
      {row("2025-03-14", "5.00", 21, "  "), "vat_account_id required when vat_rate is set"},
      {row("2025-03-14", "5.00", 21), "vat_account_id required when vat_rate is set"},
      {row("2025-02-10", "5.00"), "Period 2 of year 2025 is closed - no mutations allowed"},
      {row("2025-03-14", "0.009", 255, "1510"), "Validation error: Line 1 has negative amount -0.001"},
      // A euro amount has cents, no parts of one: neither the gross nor its net.
      {row("2025-03-14", "10.005", 21, "1510"), "Validation error: Line 1 amount 8.265 has more decimals than EUR has (2)"},
  };
  // Good rows stand before and after the bad ones, so case i sits at index i + 1, and the last row
  // shows that the batch runs on after a series of failures.
  Json items = Json::array({row("2025-03-14", "1.00")});
  for (const auto& c : cases) items.push_back(c.first);
  items.push_back(row("2025-03-15", "2.00"));
  const auto r = body_of(w.post(kBatch, Json{{"items", items}}));
  EXPECT_EQ(r["status"], "done");
  EXPECT_EQ(r["total"], cases.size() + 2);
  EXPECT_EQ(r["success"], 2);
  EXPECT_EQ(r["failed"], cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(r["items"][i + 1], (Json{{"index", i + 1}, {"status", "failed"}, {"error", cases[i].second}}));
  }
  EXPECT_EQ(r["items"].back()["status"], "ok");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 2);
}

TEST(JournalBatch, PeriodComesFromTheCompanysFiscalPeriods) {
  BooksWorld w;
  // A fiscal year from July: 2025-01-31 lies in period 7 of fiscal year 2024.
  w.add_period("default", 2024, 7, "2025-01-01", "2025-01-31");
  // The last argument closes the period, so the row of 14 February is refused while its neighbours
  // are booked.
  w.add_period("default", 2024, 8, "2025-02-01", "2025-02-28", true);
  auto r = body_of(w.post(kBatch, Json{{"items", Json::array({row("2025-01-31", "1.00"), row("2025-02-14", "1.00"),
                                                             row("2025-05-01", "1.00")})}}));
  EXPECT_EQ(r["success"], 2);
  EXPECT_EQ(r["items"][1]["error"], "Period 8 of year 2024 is closed - no mutations allowed");
  // Numbers follow the stored rows: January is booking 1 and, as the refused February row takes
  // none, May is booking 2.
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE id = 1"), "2024/7");
  // No fiscal period holds May: it takes the period that making its year
  // now would give it, a year that follows on from the stored one on
  // 1 March (period 3), not the calendar month's number.
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE id = 2"), "2025/3");
}

TEST(JournalBatch, DatabaseFailuresShowOnlyTheirKey) {
  BooksWorld w;
  w.add_account("default", "SECRET");
  // ABORT undoes the failing statement but leaves the transaction open, so the batch can drop this
  // row and go on to the next. The trigger looks at the account, so the good row passes.
  w.exec("CREATE TRIGGER no_lines BEFORE INSERT ON transaction_lines WHEN NEW.account_id = 'SECRET' "
         "BEGIN SELECT RAISE(ABORT, 'internal detail 42'); END");
  auto bad = row("2025-03-14", "5.00");
  bad["expense_account_id"] = "SECRET";
  const auto r = w.post(kBatch, Json{{"items", Json::array({bad, row("2025-03-14", "6.00")})}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("internal detail"), std::string::npos) << r.body;
  const auto j = body_of(r);
  EXPECT_EQ(j["items"][0]["error"], "error.storage");
  EXPECT_EQ(j["items"][1]["status"], "ok");
}

TEST(JournalBatch, RowsAreReadStrictly) {
  BooksWorld w;
  // A value of the wrong type refuses the whole request with 422, unlike a bad date or amount
  // text, which fails its own row.
  auto numeric = row("2025-03-14", "5.00");
  numeric["amount"] = 5;
  auto r = w.post(kBatch, Json{{"items", Json::array({numeric})}});
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find("items[0].amount: invalid type: integer `5`, expected a string"), std::string::npos) << r.body;
  auto big_rate = row("2025-03-14", "5.00", 300, "1510");
  r = w.post(kBatch, Json{{"items", Json::array({big_rate})}});
  EXPECT_EQ(r.status, 422);
  // The array form of a row may stop after the amount.
  r = w.post(kBatch, Json::array({nullptr, Json::array({Json::array({"2025-03-14", "INK", "x", "4000", "1600", "3.00"})})}));
  EXPECT_EQ(body_of(r)["success"], 1) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 1);
}

TEST(JournalBatch, ABatchWhoseTransactionIsLostLeavesNothing) {
  BooksWorld w;
  // A failure that ends the whole write transaction, as a request killed
  // half-way would: no row of the batch may stay booked, none twice on retry.
  w.exec("CREATE TRIGGER lose_batch BEFORE INSERT ON transactions WHEN NEW.description = 'Kapot' "
         "BEGIN SELECT RAISE(ROLLBACK, 'gone'); END");
  // Two good rows go before the lost one and one after it: the first two must be undone, and the
  // fourth must not be booked in a new transaction once the old one is gone.
  auto lost = row("2025-03-14", "3.00");
  lost["description"] = "Kapot";
  const auto r = w.post(kBatch, Json{{"items", Json::array({row("2025-03-14", "1.00"), row("2025-03-14", "2.00"), lost,
                                                            row("2025-03-14", "4.00")})}});
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(r.body.find("gone"), std::string::npos) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines"), 0);
  // The numbers drawn went with it.
  const auto again = body_of(w.post(kBatch, Json{{"items", Json::array({row("2025-03-14", "1.00")})}}));
  // Number 1 is given out again because the sequence was rolled back with the rows.
  EXPECT_EQ(again["items"][0]["id"], 1) << again.dump();
}

TEST(JournalBatch, ARefusedRowDrawsNoNumberAndTheOthersCommitTogether) {
  BooksWorld w;
  w.add_calendar_year("default", 2025);
  w.close_period("default", 2025, 2);
  const auto r = body_of(w.post(kBatch, Json{{"items", Json::array({row("2025-03-14", "1.00"), row("2025-02-14", "2.00"),
                                                                   row("2025-03-15", "3.00")})}}));
  // Numbers are drawn for stored rows, so the refused middle row leaves no gap: the rows get 1,
  // none and 2. Two lines each make the four counted below.
  EXPECT_EQ(r["items"][0]["id"], 1);
  EXPECT_EQ(r["items"][1]["status"], "failed");
  EXPECT_EQ(r["items"][2]["id"], 2);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 2);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines"), 4);
}

// A batch written in short transactions writes its audit row in the last
// of them: it is there when the answer arrives, and only once.
TEST(JournalBatch, TheAuditRowIsWrittenWithTheLastTransaction) {
  BooksWorld w;
  w.add_calendar_year("default", 2025);
  const auto r = w.post(kBatch, Json{{"items", Json::array({row("2025-03-14", "1.00"), row("2025-03-15", "2.00")})}});
  ASSERT_EQ(body_of(r)["success"], 2) << r.body;
  const std::string rows = "SELECT COUNT(*) FROM audit_log WHERE entity_type = 'journals' AND entity_id = 'book-batch'";
  EXPECT_EQ(w.count(rows), 1);
  // The count before drain shows the row was there with the answer; the one after it would show a
  // second row added later.
  w.api().drain();
  EXPECT_EQ(w.count(rows), 1);
}
