// Every stored booking has a currency the standards know and amounts with
// no more places than that currency has, whatever route it takes.
#include <gtest/gtest.h>

#include "journal_world_test.hpp"

namespace morvinta::journal_test {
namespace {

const std::string kForcedBook = "/api/v1/journals/book?force=true";

TEST(BookingCurrencyPlaces, AmountsAndCodesTheCurrencyDoesNotHaveAreRefused) {
  struct Case {
    std::string name, currency, amount;
    std::string reason;  // "" when booked
  };
  const Case cases[] = {
      {"euro cents", "", "12.25", ""},
      {"trailing zeros are no places", "", "12.2500", ""},
      {"a tenth of a cent", "", "10.125", "Line 1 amount 10.125 has more decimals than EUR has (2)"},
      {"yen have no cents", "JPY", "1500.5", "Line 1 amount 1500.5 has more decimals than JPY has (0)"},
      {"whole yen", "JPY", "1500", ""},
      {"lower case", "usd", "10.00", "Currency 'usd' must be written as the ISO 4217 code 'USD'"},
      {"no code", "XYZ", "10.00", "Currency 'XYZ' is not an ISO 4217 currency code"},
  };
  BooksWorld w;
  for (const auto& c : cases) {
    auto body = simple_booking("default", "2025-03-14", c.amount);
    if (!c.currency.empty()) {
      body["currency"] = c.currency;
      body["exchange_rate"] = "0.5";
    }
    const auto before = w.books_state("default");
    const auto r = w.post(kForcedBook, body);
    if (c.reason.empty()) {
      EXPECT_EQ(r.status, 200) << c.name << ": " << r.body;
      continue;
    }
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    EXPECT_EQ(body_of(r).value("error", ""), c.reason) << c.name;
    EXPECT_EQ(w.books_state("default"), before) << c.name;
  }
}

}  // namespace
// A booking an earlier build stored with a part of a cent (written here
// straight into its rows, as that build left them) can still be reversed,
// its amounts mirrored exactly, have its description changed, and be
// corrected to cents; a new amount with a part of a cent is still refused,
// and so is a template holding one, when it is saved rather than at every
// run.
TEST(BookingCurrencyPlaces, AStoredPartOfACentCanBeReversedChangedAndCorrected) {
  BooksWorld w;
  const auto stored = [&] {
    const auto id = w.book(simple_booking("default", "2025-03-14", "10.00"));
    w.exec("UPDATE transaction_lines SET amount = '10.005' WHERE transaction_id = " + std::to_string(id));
    return id;
  };
  const auto change = [&](std::int64_t id, const std::string& amount, const std::string& description) {
    auto body = simple_booking("default", "2025-03-14", amount);
    body["id"] = id;
    body["description"] = description;
    return w.put("/api/v1/transactions/update", body);
  };

  const auto reversed = stored();
  const auto reversal = w.post("/api/v1/transactions/reverse", Json{{"company_id", "default"}, {"id", reversed}});
  ASSERT_EQ(reversal.status, 200) << reversal.body;
  const auto reversal_id = std::to_string(body_of(reversal)["reversal_id"].get<std::int64_t>());
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, ', ') FROM (SELECT * FROM "
                   "transaction_lines WHERE transaction_id = ?1 ORDER BY line_nr)",
                   {reversal_id}),
            "4000 Credit 10.005, 1100 Debit 10.005");

  const auto described = stored();
  const auto kept = change(described, "10.005", "Huur maart, met factuurnummer");
  EXPECT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(w.text("SELECT description FROM transactions WHERE id = ?1", {std::to_string(described)}),
            "Huur maart, met factuurnummer");
  const auto other = change(described, "10.015", "Ander bedrag");
  EXPECT_EQ(other.status, 400) << other.body;
  EXPECT_EQ(body_of(other)["error"], "Line 1 amount 10.015 has more decimals than EUR has (2)");

  const auto corrected = stored();
  const auto in_cents = change(corrected, "10.01", "Gecorrigeerd");
  EXPECT_EQ(in_cents.status, 200) << in_cents.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE amount = '10.01' AND transaction_id = " +
                    std::to_string(corrected)),
            2);

  const Json lines = Json::array(
      {Json{{"account_id", "4000"}, {"description", "Huur"}, {"amount", "10.005"}, {"debit_credit", "Debit"}},
       Json{{"account_id", "1100"}, {"description", "Huur"}, {"amount", "10.005"}, {"debit_credit", "Credit"}}});
  const auto before = w.count("SELECT COUNT(*) FROM booking_templates");
  const auto saved = w.post("/api/v1/templates/",
                            Json{{"company_id", "default"}, {"name", "Huur"}, {"journal_id", "MEMO"}, {"lines", lines}});
  EXPECT_EQ(saved.status, 400) << saved.body;
  EXPECT_EQ(body_of(saved)["error"], "Line 1 amount 10.005 has more decimals than EUR has (2)");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM booking_templates"), before);
}

}  // namespace morvinta::journal_test
