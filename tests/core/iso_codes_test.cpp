// Which texts are currencies and countries, as stored codes and as typed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/iso_codes.hpp"

using namespace morvinta::core;

TEST(IsoCodes, CurrenciesAndTheirMinorDigits) {
  struct Case {
    std::string text;
    std::optional<std::string> code;
    // Compared only in rows that have a code: JPY's 0 is checked, the 0 of a nullopt row never is.
    int digits;
  };
  const Case cases[] = {
      {"EUR", "EUR", 2},   {"USD", "USD", 2}, {"JPY", "JPY", 0},      {"BHD", "BHD", 3},
      {"usd", "USD", 2},   {" eur ", "EUR", 2},
      {"NLG", std::nullopt, 0},  // the guilder is no longer in use
      {"XXQ", std::nullopt, 0},  {"EU", std::nullopt, 0}, {"EURO", std::nullopt, 0}, {"", std::nullopt, 0},
      {"E\xC3\x9CR", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(currency_code_of(c.text), c.code) << c.text;
    if (c.code) {
      // Takes the expected code, not the parsed one: a failed EXPECT_EQ above does not end the
      // loop, and the parsed one could then be empty.
      EXPECT_TRUE(is_currency_code(*c.code));
      EXPECT_EQ(currency_minor_digits(*c.code), c.digits) << c.text;
    }
  }
  EXPECT_FALSE(is_currency_code("usd")) << "a stored code is upper case";
}

TEST(IsoCodes, Countries) {
  struct Case {
    std::string text;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"NL", "NL"}, {"BE", "BE"}, {"DE", "DE"}, {"nl", "NL"}, {" gb", "GB"},
      {"Nederland", std::nullopt}, {"", std::nullopt}, {"N", std::nullopt}, {"QQ", std::nullopt},
      {"NLD", std::nullopt},  // alpha-3 is not what the files carry
  };
  for (const auto& c : cases) EXPECT_EQ(country_code_of(c.text), c.code) << c.text;
  // The same "nl" that country_code_of turns into "NL" above is refused here: case is folded for
  // typed text, while a stored code must already be upper case.
  EXPECT_FALSE(is_country_code("nl"));
}
