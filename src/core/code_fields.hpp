#pragma once
// The checks every place that stores a code or an identifier makes, so that
// what is stored can be written into invoices and audit files as their
// standards define them. Pure; safe from any thread.
#include <cstddef>
#include <optional>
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

// A country as a VAT registration names it: checked_country_code, and the
// VAT prefixes "EL" (Greece) and "XI" (Northern Ireland) besides, in upper
// case.
std::string checked_tax_country_code(std::string_view field, std::string_view value);
// The ISO 3166-1 country of such a code (EL is GR, XI is GB), for the files
// whose schemas know ISO codes only; none when it is neither.
std::optional<std::string> iso_country_of_tax_country(std::string_view code);

// True for a C0 control, DEL or a C1 control anywhere in the text.
bool holds_control_character(std::string_view text);
// Validation "{what} '{text}' holds a control character" for such a text.
void refuse_control_characters(std::string_view what, std::string_view text);
// The same for the controls no XML file can carry (C0 but tab, line feed
// and carriage return), for texts such as names, whose line breaks are
// kept.
void refuse_uncarried_characters(std::string_view what, std::string_view text);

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
