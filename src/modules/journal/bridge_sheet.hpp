#pragma once
// The accountant's bridge sheet ("brugstaat"): a trial balance in an XLSX
// workbook, one row per ledger account, with columns for the correction of
// the opening balance, the year-end accruals ("vjp's"), the internal
// balances and the annual accounts. Read into the fiscal year of its title,
// the column of each kind and one AccountRow per account line. Pure: no
// database, no state.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/xlsx_reader.hpp"

namespace morvinta::formats {

// The texts users see when a workbook is no bridge sheet.
struct BridgeSheetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class HeaderKind { correctie, vjp, jaarrekening, interne };

// Column indices count from the sheet's used area.
struct ColumnMapping {
  std::optional<std::uint64_t> account_col;
  std::optional<std::uint64_t> interne_col;
  std::optional<std::uint64_t> correctie_begin_col;
  std::optional<std::uint64_t> vjp_col;
  std::optional<std::uint64_t> jaarrekening_col;
  std::optional<std::uint64_t> header_row;
};

struct AccountRow {
  std::uint64_t source_row = 0;  // 1-based within the used area
  std::string account_id;        // 2 to 8 ASCII digits, leading zeros kept
  std::string description;
  // Exact decimal texts.
  std::optional<std::string> interne;
  std::optional<std::string> correctie_begin;
  std::optional<std::string> vjp;
  std::optional<std::string> jaarrekening;
};

struct BridgeSheet {
  ColumnMapping columns;
  std::vector<AccountRow> rows;
  std::vector<std::string> warnings;
  std::optional<std::int32_t> fiscal_year;
};

// The whole read of an uploaded workbook: the first sheet only. Throws
// BridgeSheetError with "kan xlsx niet openen: ...", "geen sheets in xlsx",
// "kan sheet niet lezen: ..." or one of detect_bridge_layout's texts.
BridgeSheet parse_bridge_sheet(std::string_view xlsx_bytes, const XlsxLimits& limits = {});

// Year, header row, columns and rows of a sheet's used area. Throws
// BridgeSheetError when no header row or no account column is found.
BridgeSheet detect_bridge_layout(const SheetGrid& grid);

// The text a cell shows: numbers without exponent (and without ".0" when
// whole), texts trimmed, "true"/"false"; none for empty texts and for the
// other kinds.
std::optional<std::string> cell_text(const Cell& cell);
// The kind of a lower-cased header text.
std::optional<HeaderKind> classify_header_text(std::string_view lower);
// "1000 Kas" -> ("1000", "Kas").
std::optional<std::pair<std::string, std::string>> parse_account_cell(std::string_view text);
// The amount of a cell as exact decimal text: floats rounded to cents,
// texts in either decimal convention.
std::optional<std::string> normalize_amount_cell(const Cell& cell);

}  // namespace morvinta::formats
