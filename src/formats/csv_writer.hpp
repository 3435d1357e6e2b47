#pragma once
// Writing the semicolon-separated files the exports hand out.
#include <string>
#include <string_view>

namespace morvinta::formats {

// A field as it stands in a file: unchanged unless it holds ";", '"', CR or
// LF, else between double quotes with every double quote doubled.
std::string csv_escape(std::string_view value);

// A text cell of an exported file (CSV or XLSX) as a spreadsheet must show
// it: a text that begins with "=", "+", "-", "@", tab or CR would run as a
// formula, so it gets a leading apostrophe, except a plain number ("-12.50")
// and a lone "-"; so does such a text behind apostrophes of its own ("'=x"
// becomes "''=x"), which keeps the guard reversible. Every text cell of
// every export goes through this guard; cells the export knows to be numbers
// are written as they are.
std::string formula_guarded(std::string_view text);

// The text a guarded cell stood for: the apostrophe formula_guarded adds is
// dropped again, so that an exported file loads back unchanged
// (formula_unguarded(formula_guarded(t)) == t for every t).
std::string formula_unguarded(std::string_view cell);

// csv_escape of formula_guarded: the form of every text cell of a CSV export.
std::string csv_escape_formula_safe(std::string_view value);

// The same with the double quotes always around it.
std::string csv_quoted(std::string_view value);

// The UTF-8 byte-order mark spreadsheet programs look for.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace morvinta::formats
