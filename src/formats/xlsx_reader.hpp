#pragma once
// A reader of XLSX workbooks held in memory: the sheet names in workbook
// order and one sheet's used cell area as typed cells. Only what imports
// need: values, not formats (apart from telling dates from numbers).
//
// The input is an upload, so every size is bounded (XlsxLimits); a workbook
// past a bound is refused with an XlsxError that says which bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvinta::formats {

struct XlsxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct XlsxLimits {
  std::size_t max_entries = 10'000;                           // entries in the archive
  std::uint64_t max_total_uncompressed = 128ull * 1024 * 1024;  // all entries together, as declared
  std::uint64_t max_part_bytes = 32ull * 1024 * 1024;         // each part read, as actually inflated
  std::size_t max_cells = 500'000;                            // cells with a value in one sheet
  std::size_t max_shared_strings = 500'000;
};

// Kinds of a cell value. Dates (number cells with a date format, or "d"
// cells), durations and error values carry no value of their own here.
enum class CellKind { Empty, Int, Float, String, Bool, DateTime, Duration, Error };

struct Cell {
  CellKind kind = CellKind::Empty;
  std::int64_t int_value = 0;
  double float_value = 0;
  std::string text;  // String: the text; DateTime from a "d" cell: the ISO text
  bool bool_value = false;

  static Cell integer(std::int64_t v) { return {CellKind::Int, v, 0, {}, false}; }
  static Cell number(double v) { return {CellKind::Float, 0, v, {}, false}; }
  static Cell string(std::string v) { return {CellKind::String, 0, 0, std::move(v), false}; }
  static Cell boolean(bool v) { return {CellKind::Bool, 0, 0, {}, v}; }
  static Cell of_kind(CellKind k) { return {k, 0, 0, {}, false}; }
};

// The used area of a sheet: from the top-left to the bottom-right cell that
// holds a value. Row and column indices count from that area. Rows are kept
// sparse; every row is `width` cells wide, missing cells are Empty.
class SheetGrid {
 public:
  struct Row {
    std::size_t index;                               // within the used area
    std::vector<std::pair<std::size_t, Cell>> cells;  // by column, ascending
  };

  std::size_t height() const noexcept { return height_; }
  std::size_t width() const noexcept { return width_; }
  // The cell, or an Empty cell.
  const Cell& at(std::size_t row, std::size_t column) const;
  // The row with cells, or none.
  const Row* row(std::size_t index) const;
  // Rows that hold at least one cell, in ascending order.
  const std::vector<Row>& rows() const noexcept { return rows_; }

  // Builds a grid from cells at absolute (0-based) positions; the used area
  // starts at the smallest row and column that hold a non-Empty cell.
  static SheetGrid from_cells(std::vector<std::pair<std::pair<std::size_t, std::size_t>, Cell>> cells);

 private:
  std::size_t height_ = 0, width_ = 0;
  std::vector<Row> rows_;
};

class XlsxWorkbook {
 public:
  // Opens the archive and reads the workbook, its relationships, styles and
  // shared strings. `bytes` must outlive the workbook. Throws XlsxError.
  static XlsxWorkbook open(std::string_view bytes, const XlsxLimits& limits = {});

  XlsxWorkbook(XlsxWorkbook&&) noexcept;
  XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;
  ~XlsxWorkbook();

  // In workbook order.
  std::vector<std::string> sheet_names() const;
  // The used area of the sheet at `index` (workbook order). Throws XlsxError.
  SheetGrid read_sheet(std::size_t index) const;

 private:
  struct Impl;
  explicit XlsxWorkbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "B12" -> (11, 1); none for anything that is no cell reference in the
// sheet's bounds (1,048,576 rows, 16,384 columns).
std::optional<std::pair<std::size_t, std::size_t>> parse_cell_reference(std::string_view ref);

}  // namespace morvinta::formats
