// Quick-book: VAT split out of one amount, two or three lines.
#include <gtest/gtest.h>

#include "journal_world_test.hpp"

using namespace morvinta::journal_test;

namespace {

const std::string kQuick = "/api/v1/transactions/quick-book";

// The two accounts are the same for both kinds, so the kind alone decides the sides: income debits
// 1100 and credits 8000, expense debits 8000 and credits 1100. The default date falls in March
// 2025, after the rate period of code 19 has begun.
Json quick(const std::string& kind, const std::string& amount, int rate, const std::string& date = "2025-03-14") {
  return Json{{"kind", kind},          {"amount_inc_vat", amount},   {"vat_rate", rate},
              {"date", date},          {"category_account_id", "8000"}, {"payment_account_id", "1100"}};
}

std::vector<std::string> quick_lines_of(BooksWorld& w, std::int64_t id) {
  std::vector<std::string> out;
  for (int nr = 1; nr <= 3; ++nr) {
    const auto t = w.text("SELECT account_id || ' ' || debit_credit || ' ' || amount FROM transaction_lines "
                          "WHERE transaction_id = ?1 AND line_nr = ?2",
                          {std::to_string(id), std::to_string(nr)});
    if (t != "<none>") out.push_back(t);
  }
  return out;
}

// The three codes cover the ways an account can be found: 21 has one to pay and one to claim, 19
// has one to pay and none to claim, 9 has neither.
struct QuickWorld : BooksWorld {
  QuickWorld() {
    exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) VALUES "
         "('default', '21', 'Hoog', '21', '1500', '1510'), ('default', '19', 'Oud', '19', '1520', NULL), "
         "('default', '9', 'Laag', '9', NULL, NULL)");
    // Code 19 carries 20 % from 2025 on (an open end).
    exec("INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from, valid_to) VALUES "
         "('default', '19', '20', '2025-01-01', NULL)");
  }
};

}  // namespace

// The amount includes VAT, so the VAT is amount * rate / (100 + rate), rounded to cents, and the
// net is the rest: 10.00 at 21 % gives 210 / 121 = 1.7355, so 1.74 and 8.26.
TEST(TransactionQuickBook, SplitsTheVat) {
  struct Case {
    Json body;
    // Starts after the id, because the id depends on the place of the case in the list.
    std::string answer;  // without the id
    std::vector<std::string> lines;
    std::string journal;
  };
  // Income looks for the account to pay and expense for the one to claim. Where none is found the
  // booking has two lines with the full amount, though the answer still reports the split. 0.03 at
  // 20 % is 0.005, a tie that goes to 0.00. In March 2025 both 19 and 20 % lead to account 1520
  // through code 19.
  const std::vector<Case> cases{
      {quick("income", "121.00", 21), R"("vat_amount":"21.00","net_amount":"100.00","vat_account_used":"1500"})",
       {"1100 Debit 121.00", "8000 Credit 100.00", "1500 Credit 21.00"}, "VERKOOP|Inkomst"},
      {quick("expense", "10.00", 21), R"("vat_amount":"1.74","net_amount":"8.26","vat_account_used":"1510"})",
       {"8000 Debit 8.26", "1510 Debit 1.74", "1100 Credit 10.00"}, "INKOOP|Uitgave"},
      // 0.025 is a tie: to the even cent.
      {quick("expense", "0.15", 20), R"("vat_amount":"0.02","net_amount":"0.13","vat_account_used":null})",
       {"8000 Debit 0.15", "1100 Credit 0.15"}, "INKOOP|Uitgave"},
      {quick("expense", "0.03", 20), R"("vat_amount":"0.00","net_amount":"0.03","vat_account_used":null})",
       {"8000 Debit 0.03", "1100 Credit 0.03"}, "INKOOP|Uitgave"},
      {quick("income", "50.00", 0), R"("vat_amount":"0","net_amount":"50.00","vat_account_used":null})",
       {"1100 Debit 50.00", "8000 Credit 50.00"}, "VERKOOP|Inkomst"},
      // A code without an account in the kind's column does not count.
      {quick("income", "109.00", 9), R"("vat_amount":"9.00","net_amount":"100.00","vat_account_used":null})",
       {"1100 Debit 109.00", "8000 Credit 109.00"}, "VERKOOP|Inkomst"},
      {quick("income", "119.00", 19), R"("vat_amount":"19.00","net_amount":"100.00","vat_account_used":"1520"})",
       {"1100 Debit 119.00", "8000 Credit 100.00", "1520 Credit 19.00"}, "VERKOOP|Inkomst"},
      {quick("income", "120.00", 20), R"("vat_amount":"20.00","net_amount":"100.00","vat_account_used":"1520"})",
       {"1100 Debit 120.00", "8000 Credit 100.00", "1520 Credit 20.00"}, "VERKOOP|Inkomst"},
      // Before the rate period, code 19 knows 20 % no more.
      {quick("income", "120.00", 20, "2024-12-31"),
       R"("vat_amount":"20.00","net_amount":"100.00","vat_account_used":null})",
       {"1100 Debit 120.00", "8000 Credit 120.00"}, "VERKOOP|Inkomst"},
  };
  QuickWorld w;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto r = w.post(kQuick, cases[i].body);
    // The cases book into one world in turn, so case 0 gets number 1. A case that fails to book
    // shifts the numbers of those after it, and one fault then shows as several.
    const auto id = static_cast<std::int64_t>(i + 1);
    EXPECT_EQ(r.body, R"({"status":"created","id":)" + std::to_string(id) + "," + cases[i].answer) << i;
    EXPECT_EQ(quick_lines_of(w, id), cases[i].lines) << i;
    EXPECT_EQ(w.text("SELECT journal_id || '|' || description FROM transactions WHERE id = ?1", {std::to_string(id)}),
              cases[i].journal)
        << i;
  }
  // The request names no year or period; both are taken from the date, 2025-03-14.
  EXPECT_EQ(w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE id = 1"), "2025/3");
}

// An empty description counts as given: it is stored as it is and not replaced by "Inkomst". The
// amount is chosen to get a VAT line, so the count of 3 covers debit, net and VAT.
TEST(TransactionQuickBook, DescriptionAndRelationGoOnEveryLine) {
  QuickWorld w;
  auto body = quick("income", "121.00", 21);
  body["description"] = "";
  body["relation_id"] = "K001";
  w.add_relation("default", "K001");
  ASSERT_EQ(w.post(kQuick, body).status, 200);
  EXPECT_EQ(w.text("SELECT description FROM transactions WHERE id = 1"), "");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE relation_id = 'K001' AND description = '' "
                    "AND effective_date = '2025-03-14'"),
            3);
}

TEST(TransactionQuickBook, Refusals) {
  QuickWorld w;
  w.add_calendar_year("default", 2025);
  // Most of the faulty bodies are dated in this closed month and still get their own error, so
  // kind, amount and rate are checked before the lock. The cases about the lines use open April,
  // where the lock can't answer first.
  w.close_period("default", 2025, 3);
  auto blank_category = quick("expense", "10.00", 21, "2025-04-01");
  blank_category["category_account_id"] = " ";
  struct Case {
    Json body;
    int status;
    std::string error;
  };
  // A negative amount shares the error of zero. 10.005 passes as an amount but cannot balance: the
  // VAT is 1.74 and the net 8.265 goes to the even cent, 8.26, so the credits make 10.00 against a
  // debit of 10.005.
  const std::vector<Case> cases{
      {quick("Income", "10.00", 21), 400, "error.quickbook.invalid_kind"},
      {quick("income", "abc", 21), 400, "error.quickbook.invalid_amount"},
      {quick("income", "0", 21), 400, "error.quickbook.amount_zero"},
      {quick("income", "-5", 21), 400, "error.quickbook.amount_zero"},
      {quick("income", "10.00", 31), 400, "error.quickbook.vat_rate_too_high"},
      {quick("income", "10.00", 21, "2025-02-30"), 400, "error.quickbook.invalid_date"},
      {quick("income", "10.00", 21, "14-03-2025"), 400, "error.quickbook.invalid_date"},
      {quick("income", "10.00", 21, "2025-03-14"), 403, "Period 3 of year 2025 is closed"},
      {blank_category, 400, "Line 1 has empty account_id"},
      {quick("income", "10.005", 21, "2025-04-01"), 400, "Transaction not balanced: debit 10.005 != credit 10.00"},
  };
  for (const auto& c : cases) {
    const auto before = w.books_state();
    const auto r = w.post(kQuick, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    EXPECT_EQ(body_of(r)["error"], c.error) << c.body.dump();
    EXPECT_EQ(w.books_state(), before);
  }
  // A body naming another company than the query is refused before anything else.
  auto other = quick("Income", "10.00", 21);
  other["company_id"] = "beta";
  // The kind "Income" is wrong as well, but the company error must win over it.
  EXPECT_EQ(body_of(w.send("POST", kQuick + "?company_id=acme", other, w.as(w.keeper)))["error"],
            "error.access_denied.company");
  // 30 % is accepted where 31 % was refused, which fixes the limit from both sides. No code
  // carries this rate, and that is no reason to refuse.
  EXPECT_EQ(w.post(kQuick, quick("income", "10.00", 30, "2025-04-01")).status, 200);
  auto numeric = quick("income", "10.00", 21);
  // A number in place of a string fails while the body is being read, so the status is 422 and not
  // the 400 that "abc" gets. March is closed here too, yet the type error comes first.
  numeric["amount_inc_vat"] = 121;
  const auto r = w.post(kQuick, numeric);
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find("amount_inc_vat: invalid type: integer `121`, expected a string"), std::string::npos);
}
