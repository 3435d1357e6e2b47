#pragma once
// The strict readers of the decimal and date texts that clients send for
// stakeholders and fixed assets, and the lenient reader of stored amounts.
#include <string>
#include <string_view>

#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::annual_report {

// The text exactly as sent, as a "%Y-%m-%d" date that exists; white space
// anywhere refuses it. Validation "Invalid date: {text}".
core::Date parse_date_text(std::string_view text);
// Checks that the text exactly as sent is an exact decimal; callers store
// the text they were given. Validation "Invalid decimal for '{field}': {text}".
void parse_decimal_text(std::string_view text, std::string_view field);
// A stored amount text, trimmed; empty or unreadable text counts as zero.
core::Decimal parse_amount_or_zero(std::string_view text);

}  // namespace morvinta::annual_report
