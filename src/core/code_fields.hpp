#pragma once
// The checks every place that stores a code or an identifier makes, so that
// what is stored can be written into invoices and audit files as their
// standards define them. Pure; safe from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace morvinta::core {

// The longest identifier the audit-file standard carries (accounts,
// journals, relations, VAT codes, bank accounts), in characters.
inline constexpr std::size_t kMaxIdentifierLength = 35;

// The ISO 3166-1 alpha-2 code `value` names ("nl" is "NL"); Validation
// "{field} '{value}' is not an ISO 3166-1 alpha-2 country code" otherwise.
std::string checked_country_code(std::string_view field, std::string_view value);
// The ISO 4217 code `value` names ("eur" is "EUR"); Validation
// "{field} '{value}' is not an ISO 4217 currency code" otherwise.
std::string checked_currency_code(std::string_view field, std::string_view value);

// Validation "{what} '{id}' is longer than 35 characters" for a longer one.
void refuse_long_identifier(std::string_view what, std::string_view id);

// The id of a relation, account, journal or VAT code: refuse_long_identifier,
// then Validation "{what} '{id}' holds a control character" (C0, DEL, C1),
// then "{what} '{id}' begins or ends with a space" (Unicode white space), so
// that two ids a reader cannot tell apart, or an audit file cannot carry,
// are never stored.
void refuse_unfit_identifier(std::string_view what, std::string_view id);

// The text with its blanks (U+0020) dropped: a bank account number is
// written in groups of four, and counted and carried without them.
std::string without_spaces(std::string_view text);

}  // namespace morvinta::core
