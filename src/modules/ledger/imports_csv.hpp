#pragma once
// Reading an uploaded master-data CSV file: ";"-separated UTF-8 with Dutch
// header names, matched without regard to the case of ASCII letters.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

using CsvRow = std::vector<std::string>;
using CsvRows = std::vector<CsvRow>;

// ";" separates cells, LF ends a row, CR outside quotes is dropped, a cell
// that starts with a double quote is quoted ("" inside is one quote). A
// final line break adds no row; a byte-order mark at the very start is
// removed from the first cell after parsing. Cannot fail.
CsvRows parse_semicolon_csv(std::string_view text);

// The first header cell equal to `name`, letters A-Z compared without case;
// header cells are not trimmed.
std::optional<std::size_t> find_column(const CsvRow& header, std::string_view name);

// The first part named exactly "file" of the multipart body, decoded and
// parsed. Throws Validation "multipart: ...", "read file: ...",
// "error.no_csv_uploaded" or core::kNulRefusal (a NUL anywhere in the file),
// and the 400 refusal of a body that is no multipart/form-data.
CsvRows read_csv_upload(const Request& request);

}  // namespace morvinta::ledger
