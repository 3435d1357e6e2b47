#pragma once
// Writing the semicolon-separated files the exports hand out.
#include <string>
#include <string_view>

namespace morvinta::formats {

// A field as it stands in a file: unchanged unless it holds ";", '"', CR or
// LF, else between double quotes with every double quote doubled.
std::string csv_escape(std::string_view value);

// csv_escape for files a spreadsheet opens from outside data: a field that
// begins with "=", "+", "-", "@", tab or CR would run as a formula, so it
// gets a leading apostrophe, except a plain number ("-12.50") and a lone "-".
std::string csv_escape_formula_safe(std::string_view value);

// The same with the double quotes always around it.
std::string csv_quoted(std::string_view value);

// The UTF-8 byte-order mark spreadsheet programs look for.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace morvinta::formats
