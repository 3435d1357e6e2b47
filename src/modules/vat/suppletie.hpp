#pragma once
// The worksheet of a supplementary VAT return (suppletie) as an A4 PDF:
// what the client computed per rubriek (declared, correct, difference),
// the totals, the conclusion and the advice on whether a separate
// supplementary return is needed (EUR 1.000 or more).
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "modules/vat/records.hpp"

namespace morvinta::vat {

// An amount as people type it: blanks around it ignored; with a decimal
// comma, dots are thousands separators ("1.234,56"); an empty text is 0.
// None when a non-empty text still does not read.
std::optional<core::Decimal> read_worksheet_amount(std::string_view text);

// Two decimals, further ones cut off, with a decimal comma: -3.5 -> "-3,50".
std::string format_amount_nl(const core::Decimal& amount);

// Refuses (Validation "error.suppletie.invalid_amount|row=N&field=F", rows
// counted from 1, the totals as row "totaal") the first amount that does
// not read, before anything is drawn.
void check_worksheet_amounts(const SuppletiePdfBody& body);

// The PDF bytes; amounts are read with read_worksheet_amount (checked
// before by check_worksheet_amounts).
std::string render_suppletie_pdf(const SuppletiePdfBody& body);

}  // namespace morvinta::vat
