/*
 * Reads an accountant's workbook without knowing its layout in advance, by recognising texts in
 * the cells. The first sheet becomes a grid; the fiscal year is looked for near the top, then the
 * header row, and only then the account column, because the data rows are counted from the header.
 * Each row with an account in that column gives one record with up to four amounts. A missing
 * header or account column ends the read with an error, while a missing year or amount column just
 * leaves its value empty.
 */
#include "modules/journal/bridge_sheet.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"

namespace morvinta::formats {

namespace {

// Both limits count rows from the top of the grid: the year is looked for in rows 0 to 7, the
// header in rows 0 to 19.
constexpr std::size_t kYearRows = 8;
constexpr std::size_t kHeaderRows = 20;

// One UTF-8 character at `i`: its code point and length (a stray byte
// counts as one character that is no white space).
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  // The caller must pass an index inside the text, since the lead byte is read unchecked.
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  // A character cut off by the end of the text is taken as a single byte, so the loop below never
  // reads past the end.
  if (i + len > s.size()) len = 1;
  if (len == 1) return {lead, 1};
  // The mask keeps the payload bits of the lead byte. For C3 A9 the length is 2 and the mask 1F,
  // giving 3; shifted by six and joined with 29 that is E9.
  std::uint32_t cp = lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, len};
}

// The Unicode White_Space property.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The words are views into the given text, which must outlive them. While no word is open, start
// is npos, so runs of white space give no empty words.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    const auto [cp, len] = decode_at(s, i);
    if (is_white_space(cp)) {
      if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

// Unlike std::isdigit this takes negative char values too, so it can be run over the bytes of
// UTF-8 text.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Strips everything but digits from both ends, then wants exactly four digits from 1990 to 2100.
// "(2024)" gives 2024, while "31-12-2024" and "2024/2025" keep their inner signs and are refused.
std::optional<std::int32_t> year_of_word(std::string_view word) {
  std::size_t b = 0, e = word.size();
  while (b < e && !is_ascii_digit(word[b])) ++b;
  while (e > b && !is_ascii_digit(word[e - 1])) --e;
  const std::string_view core_part = word.substr(b, e - b);
  if (core_part.size() != 4 || !std::all_of(core_part.begin(), core_part.end(), is_ascii_digit)) return std::nullopt;
  int value = 0;
  std::from_chars(core_part.data(), core_part.data() + 4, value);
  if (value < 1990 || value > 2100) return std::nullopt;
  return value;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string lower_text(const Cell& cell) {
  const auto text = cell_text(cell);
  return text ? core::unicode_lower(*text) : std::string();
}

std::optional<std::int32_t> find_fiscal_year(const SheetGrid& grid) {
  for (const auto& row : grid.rows()) {
    // Stopping here instead of skipping relies on the rows coming in ascending order.
    if (row.index >= kYearRows) break;
    for (const auto& [column, cell] : row.cells) {
      const auto text = cell_text(cell);
      if (!text) continue;
      for (const auto word : split_white_space(*text)) {
        if (auto year = year_of_word(word)) return year;
      }
    }
  }
  return std::nullopt;
}

// Fills the mapping's value columns from the header starting at row `r`;
// true when it is the header row (a correctie or vjp column found).
bool try_header_row(const SheetGrid& grid, std::size_t r, ColumnMapping& mapping) {
  const SheetGrid::Row* row = grid.row(r);
  if (row == nullptr) return false;
  // One cell must be a header by its own text. Without this test, the row just above the header
  // would pass on the texts joined from below it, and header_row would be one too low.
  const bool candidate = std::any_of(row->cells.begin(), row->cells.end(), [](const auto& c) {
    return classify_header_text(lower_text(c.second)).has_value();
  });
  if (!candidate) return false;
  const bool has_next = r + 1 < grid.height();
  // Indexed by the value of HeaderKind, so a new kind needs a larger array.
  std::array<std::optional<std::uint64_t>, 4> found{};
  for (std::size_t i = 0; i < grid.width(); ++i) {
    std::string header = lower_text(grid.at(r, i));
    if (has_next) {
      const auto below = cell_text(grid.at(r + 1, i));
      // Headers may be spread over two rows: "Correctie" above "beginbalans" is classified as
      // "correctie beginbalans".
      if (below && !below->empty()) header += " " + core::unicode_lower(*below);
    }
    if (header.empty()) continue;
    if (const auto kind = classify_header_text(header)) {
      auto& slot = found[static_cast<std::size_t>(*kind)];
      // The leftmost column of a kind wins; later ones are ignored.
      if (!slot) slot = i;
    }
  }
  const auto& correctie = found[static_cast<std::size_t>(HeaderKind::correctie)];
  const auto& vjp = found[static_cast<std::size_t>(HeaderKind::vjp)];
  // Up to here the mapping is untouched, so a refused row leaves nothing behind for the next
  // attempt.
  if (!correctie && !vjp) return false;
  mapping.correctie_begin_col = correctie;
  mapping.vjp_col = vjp;
  mapping.jaarrekening_col = found[static_cast<std::size_t>(HeaderKind::jaarrekening)];
  mapping.interne_col = found[static_cast<std::size_t>(HeaderKind::interne)];
  mapping.header_row = r;
  return true;
}

// A column that was not found, or lies outside the grid, gives no amount rather than an error.
std::optional<std::string> amount_at(const SheetGrid& grid, std::size_t row, std::optional<std::uint64_t> column) {
  if (!column || *column >= grid.width()) return std::nullopt;
  return normalize_amount_cell(grid.at(row, static_cast<std::size_t>(*column)));
}

}  // namespace

std::optional<std::string> cell_text(const Cell& cell) {
  switch (cell.kind) {
    case CellKind::Int:
      return std::to_string(cell.int_value);
    case CellKind::Float: {
      const double v = cell.float_value;
      if (std::isnan(v)) return "NaN";
      if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
      // Shortest text that reads back as the same number, never with an exponent.
      char buffer[512];
      // Fixed notation of the largest doubles takes some 310 characters and that of the smallest
      // somewhat more, which the buffer holds. A whole number gets no point, so a year stored as
      // 2024.0 reads as "2024".
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
      if (ec != std::errc()) return std::nullopt;
      return std::string(buffer, end);
    }
    case CellKind::String: {
      std::string trimmed = core::trim_unicode(cell.text);
      if (trimmed.empty()) return std::nullopt;
      return trimmed;
    }
    case CellKind::Bool:
      return cell.bool_value ? "true" : "false";
    default:
      return std::nullopt;
  }
}

std::optional<HeaderKind> classify_header_text(std::string_view t) {
  // The order of the tests decides when several match: "correctie interne balans" is a correctie
  // column, not an interne one.
  if (contains(t, "correctie") && (contains(t, "begin") || contains(t, "balans"))) return HeaderKind::correctie;
  if (contains(t, "vjp") || contains(t, "year-end") || contains(t, "jaarend") || contains(t, "nog te ontvangen") ||
      contains(t, "nog te betalen")) {
    return HeaderKind::vjp;
  }
  if (contains(t, "jaarrekening")) return HeaderKind::jaarrekening;
  if (contains(t, "intern") && (contains(t, "saldi") || contains(t, "balans"))) return HeaderKind::interne;
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> parse_account_cell(std::string_view text) {
  const std::string trimmed = core::trim_unicode(text);
  if (trimmed.empty()) return std::nullopt;
  std::size_t i = 0;
  while (i < trimmed.size()) {
    const auto [cp, len] = decode_at(trimmed, i);
    if (is_white_space(cp)) break;
    i += len;
  }
  // A number with nothing after it is no account line, so a cell holding only "1000" is refused.
  if (i >= trimmed.size()) return std::nullopt;
  const std::string_view number = std::string_view(trimmed).substr(0, i);
  const auto [cp, len] = decode_at(trimmed, i);
  // Skips the separator by its full length, as it may be a white space character of several bytes.
  std::string rest = core::trim_unicode(std::string_view(trimmed).substr(i + len));
  if (number.size() < 2 || number.size() > 8 || rest.empty()) return std::nullopt;
  if (!std::all_of(number.begin(), number.end(), is_ascii_digit)) return std::nullopt;
  return std::make_pair(std::string(number), std::move(rest));
}

std::optional<std::string> normalize_amount_cell(const Cell& cell) {
  switch (cell.kind) {
    case CellKind::Int:
      return core::Decimal(cell.int_value).to_string();
    case CellKind::Float: {
      const double v = cell.float_value;
      if (!std::isfinite(v)) return std::nullopt;
      // Rounds before formatting, so the text does not depend on how the formatter treats halves:
      // 0.125 becomes 12.5, then 13, then "0.13".
      const double cents = std::round(v * 100.0) / 100.0;  // half away from zero
      const auto parsed = core::Decimal::try_parse(fmt::format("{:.2f}", cents));
      if (!parsed) return std::nullopt;
      return parsed->to_string();
    }
    case CellKind::String: {
      const std::string trimmed = core::trim_unicode(cell.text);
      if (trimmed.empty()) return std::nullopt;
      std::string s;
      for (const char c : trimmed) {
        if (c != ' ') s.push_back(c);
      }
      const auto last_comma = s.rfind(','), last_dot = s.rfind('.');
      // With both signs present, the last one is the decimal sign and the other groups thousands:
      // "1.234,56" and "1,234.56" both become "1234.56". A comma on its own is read as the decimal
      // sign, so "12,5" becomes "12.5".
      if (last_comma != std::string::npos && last_dot != std::string::npos) {
        if (last_dot > last_comma) {
          std::erase(s, ',');
        } else {
          std::erase(s, '.');
          std::replace(s.begin(), s.end(), ',', '.');
        }
      } else if (last_comma != std::string::npos) {
        std::replace(s.begin(), s.end(), ',', '.');
      }
      const auto parsed = core::Decimal::try_parse(s);
      if (!parsed) return std::nullopt;
      return parsed->to_string();
    }
    default:
      return std::nullopt;
  }
}

BridgeSheet detect_bridge_layout(const SheetGrid& grid) {
  BridgeSheet sheet;
  sheet.fiscal_year = find_fiscal_year(grid);

  bool found = false;
  for (std::size_t r = 0; r < std::min(kHeaderRows, grid.height()) && !found; ++r) {
    found = try_header_row(grid, r, sheet.columns);
  }
  if (!found) {
    throw BridgeSheetError("geen 'correctie beginbalans' of 'vjp's' kolom gevonden — is dit echt een brugstaat?");
  }
  // The row under the header counts as its second line, so with the header in row 4 the data
  // starts at row 6.
  const std::size_t first_data = static_cast<std::size_t>(*sheet.columns.header_row) + 2;

  // The account column is the one with the most cells that read as a number and a description. The
  // map runs from left to right and the comparison is strict, so on equal counts the leftmost
  // column wins.
  std::map<std::size_t, std::size_t> counts;
  for (const auto& row : grid.rows()) {
    if (row.index < first_data) continue;
    for (const auto& [column, cell] : row.cells) {
      const auto text = cell_text(cell);
      if (text && parse_account_cell(*text)) ++counts[column];
    }
  }
  std::size_t best_column = 0, best_count = 0;
  for (const auto& [column, count] : counts) {
    if (count > best_count) {
      best_column = column;
      best_count = count;
    }
  }
  // A single match may be chance, so at least two are needed; this also covers a sheet without a
  // match.
  if (best_count < 2) throw BridgeSheetError("geen kolom met rekeningnummers gevonden");
  sheet.columns.account_col = best_column;

  for (const auto& row : grid.rows()) {
    if (row.index < first_data || best_column >= grid.width()) continue;
    const auto text = cell_text(grid.at(row.index, best_column));
    if (!text) continue;
    auto account = parse_account_cell(*text);
    // Rows without an account in the chosen column, such as blank lines or subtotals, are left
    // out.
    if (!account) continue;
    AccountRow out;
    out.source_row = row.index + 1;
    out.account_id = std::move(account->first);
    out.description = std::move(account->second);
    out.interne = amount_at(grid, row.index, sheet.columns.interne_col);
    out.correctie_begin = amount_at(grid, row.index, sheet.columns.correctie_begin_col);
    out.vjp = amount_at(grid, row.index, sheet.columns.vjp_col);
    out.jaarrekening = amount_at(grid, row.index, sheet.columns.jaarrekening_col);
    sheet.rows.push_back(std::move(out));
  }
  if (sheet.rows.empty()) sheet.warnings.emplace_back("geen data-rijen herkend — is de juiste sheet open?");
  return sheet;
}

BridgeSheet parse_bridge_sheet(std::string_view xlsx_bytes, const XlsxLimits& limits) {
  // Held in an optional so that the workbook can be opened inside the try block and still be used
  // after it.
  std::optional<XlsxWorkbook> workbook;
  try {
    workbook.emplace(XlsxWorkbook::open(xlsx_bytes, limits));
  } catch (const XlsxError& e) {
    // Reader errors are turned into BridgeSheetError, so a caller can show either kind of failure
    // from one type.
    throw BridgeSheetError(std::string("kan xlsx niet openen: ") + e.what());
  }
  if (workbook->sheet_names().empty()) throw BridgeSheetError("geen sheets in xlsx");
  SheetGrid grid;
  try {
    grid = workbook->read_sheet(0);
  } catch (const XlsxError& e) {
    throw BridgeSheetError(std::string("kan sheet niet lezen: ") + e.what());
  }
  return detect_bridge_layout(grid);
}

}  // namespace morvinta::formats
