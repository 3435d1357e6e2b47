#pragma once
// The codes of the standards that invoices and audit files speak: ISO 4217
// currencies in use and ISO 3166-1 alpha-2 countries, as ICU knows them.
// Every place that stores or reads such a code checks it here, so one list
// decides what is a currency or a country. Safe to call from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace morvinta::core {

// Exactly three capital letters naming a currency in use ("EUR", "JPY").
bool is_currency_code(std::string_view code);
// Exactly two capital letters naming a country ("NL", "BE").
bool is_country_code(std::string_view code);

// The code a user meant: surrounding white space dropped and letters
// brought to upper case ("usd" becomes "USD"); none when that is no code.
std::optional<std::string> currency_code_of(std::string_view text);
std::optional<std::string> country_code_of(std::string_view text);

// The digits after the decimal point that amounts in the currency have
// (EUR 2, JPY 0, BHD 3). REQUIRES: is_currency_code(code).
int currency_minor_digits(std::string_view code);

}  // namespace morvinta::core
