/*
 * Turns an uploaded CSV file into rows of text cells and finds columns in its header. The upload
 * reader picks the file part, refuses NUL bytes, repairs the encoding and only then parses, so the
 * parser itself has no failure to report. Cell meaning, trimming and required columns are left to
 * the import that calls it.
 */
#include "modules/ledger/imports_csv.hpp"

#include "http/multipart.hpp"
#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// One pass with a single state flag, quoted; text such as a;"b;""c" gives the cells a and b;"c.
// Rows may differ in length, and a blank line becomes a row with one empty cell.
CsvRows parse_semicolon_csv(std::string_view text) {
  CsvRows rows;
  CsvRow row;
  std::string cell;
  bool quoted = false;
  // Separators and quotes are ASCII, which never occurs inside a multi-byte
  // UTF-8 character, so the text can be walked byte by byte.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;  // the next character follows the unquoted rules
        }
      } else {
        cell += c;
      }
      continue;
    }
    // A line break counts as a row end only here, outside quotes; inside them it was already added
    // to the cell above.
    if (c == '\n') {
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else if (c == '\r') {
      // dropped wherever it stands outside quotes
    } else if (c == ';') {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '"' && cell.empty()) {
      quoted = true;
    } else {
      cell += c;
    }
  }
  // Keeps a last row that has no line break. The row is tested too, so "a;" at the end still
  // yields its empty second cell.
  if (!cell.empty() || !row.empty()) {
    row.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  if (!rows.empty() && !rows.front().empty()) {
    std::string& first = rows.front().front();
    while (first.rfind(kByteOrderMark, 0) == 0) first.erase(0, kByteOrderMark.size());
  }
  return rows;
}

std::optional<std::size_t> find_column(const CsvRow& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (core::iequals_ascii(header[i], name)) return i;
  }
  return std::nullopt;
}

CsvRows read_csv_upload(const Request& request) {
  MultipartReader form(request);
  std::optional<std::string> bytes;
  // Parts with another name are passed over; an empty file part still sets bytes and ends the
  // loop, so it counts as uploaded.
  while (!bytes) {
    std::optional<PartHead> part;
    try {
      part = form.next_part();
    } catch (const MultipartError& e) {
      throw core::ApiError::validation(std::string("multipart: ") + e.what());
    }
    if (!part) break;
    if (part->name != "file") continue;
    try {
      bytes = std::string(form.content());
    } catch (const MultipartError& e) {
      throw core::ApiError::validation(std::string("read file: ") + e.what());
    }
  }
  if (!bytes) throw core::ApiError::validation("error.no_csv_uploaded");
  core::refuse_nul(*bytes);
  return parse_semicolon_csv(core::utf8_lossy(*bytes));
}

}  // namespace morvinta::ledger
