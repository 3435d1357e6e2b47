#pragma once
// What a backup holds beside the live books: row counts of ten tables in
// both and the debit totals per fiscal year. Nothing is changed; the backup
// is read from a private work copy. No HTTP types.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage-sqlite/pool.hpp"

namespace morvinta::settings {

struct TableCounts {
  std::string_view table;
  std::int64_t backup = 0;   // 0 when it cannot be counted
  std::int64_t current = 0;  // likewise
};

// (fiscal year, sum of all debit amounts of that year over every company),
// in ascending order of year.
using FiscalYearTotals = std::vector<std::pair<std::int32_t, double>>;

struct BackupPreview {
  std::uint64_t bytes = 0;  // of the plain image
  std::vector<TableCounts> tables;
  FiscalYearTotals backup_years;
  FiscalYearTotals current_years;
};

// Compares the plain SQLite image in `image_file` (a private copy nobody
// writes while this runs) with the database of `live`, opening it
// read-only. Throws Storage "temp-file: ..." or "backup open: ...".
BackupPreview preview_backup_image(storage::Pool& live, const std::filesystem::path& image_file);

// Debit amounts summed exactly per fiscal year (amounts trimmed; a text
// that is no decimal counts as zero). Empty when the database cannot be
// queried: it never fails.
FiscalYearTotals fiscal_year_debit_totals(storage::Pool& pool);

// A file's last write time in UTC ("+00:00", shortest fraction); none when
// its metadata cannot be read.
std::optional<std::string> file_modified_utc(const std::filesystem::path& file);

}  // namespace morvinta::settings
