// Every stored booking has a currency the standards know and amounts with
// no more places than that currency has, whatever route it takes.
#include <gtest/gtest.h>

#include "journal_world_test.hpp"

namespace morvinta::journal_test {
namespace {

const std::string kBook = "/api/v1/journals/book?force=true";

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
    const auto r = w.post(kBook, body);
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
}  // namespace morvinta::journal_test
