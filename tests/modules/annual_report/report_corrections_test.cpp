// The correction bookings through a real server: inventory to its counted
// balance, a stakeholder's opening capital to its target; each books once.
#include <gtest/gtest.h>

#include <future>

#include "report_world.hpp"

using namespace morvinta;
using namespace morvinta::annual_report_data_test;

namespace {

// Sets up the state both corrections start from: stock of 1500.00 bought during the year, and
// opening capital of 9000.00 on 0600. The account 0610 is linked to Anna as well but has no
// bookings.
void stock_books(ReportWorld& w) {
  using core::AccountType;
  w.account("acme", "3000", "Voorraad", AccountType::Balance);
  w.account("acme", "7000", "Kostprijs verkopen", AccountType::ProfitLoss);
  w.account("acme", "1100", "Bank", AccountType::Balance);
  w.account("acme", "0600", "Kapitaal A", AccountType::Balance);
  w.account("acme", "0610", "Rekening-courant A", AccountType::Balance);
  w.account("acme", "0900", "Correcties", AccountType::Balance);
  w.book("acme", 2024, 3, {{"3000", "1500.00", D}, {"1100", "1500.00", C}});
  w.book("acme", 2024, 0, {{"1100", "9000.00", D}, {"0600", "9000.00", C}}, "BEGIN");
  w.stakeholder("acme", "sh-a", "Anna", "100", "0600", "0610");
}

// Names no period, so the correction falls in the default one, period 12. The target is the
// balance wanted at the end, not the amount to book.
Json inventory(const std::string& target) {
  return Json{{"company_id", "acme"},
              {"fiscal_year", 2024},
              {"voorraad_account_id", "3000"},
              {"kostprijs_account_id", "7000"},
              {"target_closing_balance", target}};
}

// The target is Anna's opening capital. Her account is not named, which leaves the choice of the
// account to correct to the server.
Json capital(const std::string& target) {
  return Json{{"company_id", "acme"},
              {"fiscal_year", 2024},
              {"stakeholder_id", "sh-a"},
              {"target_opening_balance", target},
              {"offset_account_id", "0900"}};
}

}  // namespace

TEST(AnnualReportCorrections, InventoryToItsTargetBooksOnce) {
  ReportWorld w;
  stock_books(w);
  // The stock stands at 1500.00, so reaching 2000 takes a correction of 500.00.
  const auto first = w.post("/capital-mutations/book-voorraadmutation", inventory("2000"));
  ASSERT_EQ(first.status, 200) << first.body;
  const Json booked = Json::parse(first.body);
  EXPECT_EQ(booked["status"], "booked");
  EXPECT_EQ(booked["current_closing_balance_before"], "1500.00");
  EXPECT_EQ(booked["correction_amount"], "500.00");
  const std::string id = std::to_string(booked["transaction_id"].get<std::int64_t>());
  // Raising the stock debits the inventory account and credits the cost of sales. A target below
  // the balance would need the opposite sides.
  EXPECT_EQ(w.text("SELECT debit_credit || ' ' || amount FROM transaction_lines WHERE transaction_id = " + id +
                   " AND account_id = '3000'"),
            "Debit 500.00");
  EXPECT_EQ(w.text("SELECT debit_credit FROM transaction_lines WHERE transaction_id = " + id +
                   " AND account_id = '7000'"),
            "Credit");
  EXPECT_EQ(w.text("SELECT date || ' ' || period_number || ' ' || journal_id FROM transactions WHERE id = " + id),
            "2024-12-31 12 MEMO");
  // The balance is measured again on each request. It now equals the target, so there is nothing
  // left to book.
  const auto again = w.post("/capital-mutations/book-voorraadmutation", inventory("2000"));
  EXPECT_EQ(Json::parse(again.body)["status"], "no-op") << again.body;

  // Two requests at once for a new target: one books, the other finds it.
  auto a = std::async(std::launch::async, [&] { return w.post("/capital-mutations/book-voorraadmutation", inventory("2600")); });
  // Both requests are started before either result is awaited, so they can overlap. The async
  // policy gives each its own thread.
  auto b = std::async(std::launch::async, [&] { return w.post("/capital-mutations/book-voorraadmutation", inventory("2600")); });
  const auto ra = a.get(), rb = b.get();
  ASSERT_EQ(ra.status, 200) << ra.body;
  ASSERT_EQ(rb.status, 200) << rb.body;
  // One booking came from the first correction to 2000, so the pair may add just one more.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'MEMO' AND period_number = 12"), 2);
  // 1500.00 + 500.00 + 600.00 = 2600.00. Had both requests booked their 600.00, the debits would
  // come to 3200.00.
  EXPECT_EQ(w.text("SELECT decimal_sum(amount) FROM transaction_lines WHERE account_id = '3000' AND "
                   "debit_credit = 'Debit'"),
            "2600.00");
}

TEST(AnnualReportCorrections, InventoryRefusals) {
  ReportWorld w;
  stock_books(w);
  // Period 12 is closed for every case. The cases that expect 400 or 404 therefore also show that
  // their checks come before the one on the period.
  w.api.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, status) "
             "VALUES ('acme', 2024, 12, 'December', '2024-12-01', '2024-12-31', 'Closed')");
  Json unknown = inventory("2000");
  unknown["kostprijs_account_id"] = "7999";
  // This body gives the amount of the change directly instead of a target. No balance is needed to
  // work out the correction, and the unknown stock account must still be noticed.
  Json mutation_unknown = inventory("0");
  mutation_unknown.erase("target_closing_balance");
  mutation_unknown["mutation_amount"] = "10";
  mutation_unknown["voorraad_account_id"] = "3999";
  Json late = inventory("2000");
  late["period_number"] = 13;
  struct Case {
    Json body;
    std::string who;
    int status;
    std::string fragment;
  };
  // The last case is a valid request from a permitted user, so the closed period is the only thing
  // that can refuse it.
  const std::vector<Case> cases = {
      {inventory("2000"), w.stranger, 400, "error.permission_denied"},
      {unknown, "", 404, "LedgerAccount"},
      {mutation_unknown, "", 404, "3999"},
      {late, "", 400, "Ongeldige periode/datum: 13/2024"},
      {inventory("abc"), "", 400, "target_closing_balance 'abc' is geen geldig getal"},
      {inventory("2000"), "", 403, ""},  // period 12 is closed
  };
  // The setup has bookings of its own, so the count is taken before the refusals and compared with
  // the count after them.
  const auto bookings = w.api.count("SELECT COUNT(*) FROM transactions");
  for (const auto& c : cases) {
    const auto r = w.post("/capital-mutations/book-voorraadmutation", c.body, c.who);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << ": " << r.body;
    EXPECT_NE(r.body.find(c.fragment), std::string::npos) << r.body;
  }
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions"), bookings);
  // A refusal must not leave the MEMO journal behind either, the one a successful correction books
  // on.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme' AND id = 'MEMO'"), 0);
}

TEST(AnnualReportCorrections, OpeningCapitalToItsTarget) {
  ReportWorld w;
  stock_books(w);
  // The opening capital is 9000.00, so a target of 10000 takes 1000.00 more.
  const auto first = w.post("/capital-mutations/book-correction", capital("10000"));
  ASSERT_EQ(first.status, 200) << first.body;
  const Json booked = Json::parse(first.body);
  EXPECT_EQ(booked["current_opening_balance_before"], "9000.00");
  EXPECT_EQ(booked["correction_amount"], "1000.00");
  // No target account was sent, and the correction goes to the capital account 0600 rather than to
  // the linked 0610.
  EXPECT_EQ(booked["target_account_id"], "0600");
  const std::string id = std::to_string(booked["transaction_id"].get<std::int64_t>());
  // Capital has a credit balance, so raising it means a credit, the reverse of the inventory
  // correction.
  EXPECT_EQ(w.text("SELECT debit_credit || ' ' || amount FROM transaction_lines WHERE transaction_id = " + id +
                   " AND account_id = '0600'"),
            "Credit 1000.00");
  // The correction is dated the first day of the year in period 0, so it becomes part of the
  // opening balance that the next request measures.
  EXPECT_EQ(w.text("SELECT date || ' ' || period_number || ' ' || journal_id FROM transactions WHERE id = " + id),
            "2024-01-01 0 BEGIN");
  EXPECT_EQ(w.text("SELECT journal_type FROM journals WHERE company_id = 'acme' AND id = 'BEGIN'"), "Opening");
  EXPECT_EQ(Json::parse(w.post("/capital-mutations/book-correction", capital("10000")).body)["status"], "no-op");

  // A correction the next measurement would not see could book again and again.
  Json outside = capital("11000");
  outside["target_account_id"] = "0900";
  outside["offset_account_id"] = "1100";
  // Here the offset is Anna's own second account. A debit there would cancel the credit on 0600,
  // her total would stay at 10000.00, and a repeat would book once more.
  Json inside_offset = capital("11000");
  inside_offset["offset_account_id"] = "0610";
  // The stakeholder sh-a belongs to acme. Asked for under beta she must not be found, although the
  // id itself exists.
  Json other_company = capital("11000");
  other_company["company_id"] = "beta";
  // beta has a stakeholder of its own with the same account number, so the 404 is about sh-a and
  // not about a company without stakeholders.
  w.stakeholder("beta", "sh-b", "Bert", "100", "0600", std::nullopt);
  struct Case {
    Json body;
    std::string who;
    int status;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {capital("11000"), w.stranger, 400, "error.permission_denied"},
      {outside, "", 400, "target_account_id"},
      {inside_offset, "", 400, "offset_account_id"},
      {other_company, "", 404, "Stakeholder"},
      {capital("x"), "", 400, "target_opening_balance 'x' is geen geldig getal"},
  };
  // Taken after the successful correction, so the comparison at the end covers the refused
  // requests alone.
  const auto bookings = w.api.count("SELECT COUNT(*) FROM transactions");
  for (const auto& c : cases) {
    const auto r = w.post("/capital-mutations/book-correction", c.body, c.who);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << ": " << r.body;
    EXPECT_NE(r.body.find(c.fragment), std::string::npos) << r.body;
  }
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions"), bookings);
}
