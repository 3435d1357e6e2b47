/*
 * Compares a backup image with the live database, so that an administrator can judge a restore
 * before making it. preview_backup_image opens the image read-only as a pool of its own and runs
 * the same row counts and yearly debit totals on both sides. A count or total that cannot be made
 * becomes 0 or an empty list, while an image that cannot be measured or opened is an error.
 */
#include "modules/settings/backup_preview.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <map>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"

namespace morvinta::settings {

namespace fs = std::filesystem;
using core::ApiError;

namespace {

// The tables whose rows are counted, in answer order.
constexpr std::array<std::string_view, 10> kPreviewTables = {
    "transactions", "transaction_lines", "ledger_accounts", "relations",      "journals",
    "vat_codes",    "fiscal_periods",    "users",           "approval_rules", "approval_requests"};

// Rows of one table; 0 when it cannot be counted (an older backup lacks it).
std::int64_t count_rows(storage::Pool& pool, std::string_view table) {
  try {
    auto lease = pool.acquire();
    // A table name cannot be bound as a parameter, so it is joined into the SQL. Only the fixed
    // names of kPreviewTables may be passed here.
    SQLite::Statement q(lease.db(), "SELECT COUNT(*) FROM " + std::string(table));
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

FiscalYearTotals fiscal_year_debit_totals(storage::Pool& pool) {
  std::map<std::int32_t, core::Decimal> sums;
  try {
    auto lease = pool.acquire();
    // Amounts are added up as Decimal in the loop and not by SQL's SUM, which would turn the
    // stored text into floating point: 0.10 and 0.20 give exactly 0.30.
    SQLite::Statement q(lease.db(),
                        "SELECT t.fiscal_year, tl.amount FROM transactions t JOIN transaction_lines tl "
                        "ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
                        "WHERE tl.debit_credit = 'Debit'");
    while (q.executeStep()) {
      const auto year = static_cast<std::int32_t>(q.getColumn(0).getInt64());
      const auto amount = core::Decimal::try_parse(core::trim_unicode(q.getColumn(1).getString()));
      // An amount that cannot be parsed adds zero, but its year still appears in the result.
      sums[year] += amount.value_or(core::Decimal{});
    }
  } catch (const std::exception&) {
    // A failure partway drops the sums made so far, so no partial totals are shown.
    return {};
  }
  FiscalYearTotals out;
  out.reserve(sums.size());
  // The map is ordered by key, so the years come out ascending.
  for (const auto& [year, sum] : sums) {
    const std::string text = sum.to_string();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The number counts only if strtod consumed the whole text; otherwise the year shows 0.
    out.emplace_back(year, end != nullptr && *end == '\0' ? value : 0.0);
  }
  return out;
}

BackupPreview preview_backup_image(storage::Pool& live, const fs::path& image_file) {
  BackupPreview out;
  std::error_code ec;
  out.bytes = fs::file_size(image_file, ec);
  if (ec) throw ApiError::storage("temp-file: " + ec.message());
  {
    storage::PoolPtr backup;
    try {
      // Immutable: no locks and no side files on a copy nobody else writes.
      backup = storage::Pool::connect("sqlite:" + image_file.string() + "?mode=ro&immutable=1");
    } catch (const std::exception& e) {
      throw ApiError::storage(std::string("backup open: ") + e.what());
    }
    for (const auto table : kPreviewTables) {
      out.tables.push_back({table, count_rows(*backup, table), count_rows(live, table)});
    }
    out.backup_years = fiscal_year_debit_totals(*backup);
    out.current_years = fiscal_year_debit_totals(live);
  }  // the backup's connections close before the caller removes its copy
  return out;
}

std::optional<std::string> file_modified_utc(const fs::path& file) {
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  // The file clock's epoch is up to the implementation, so the time is converted to the system
  // clock before it is formatted.
  const auto utc =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written));
  return core::format_rfc3339_utc(utc);
}

}  // namespace morvinta::settings
