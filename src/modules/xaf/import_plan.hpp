#pragma once
// The first reading of an audit file to import: the whole file read and
// checked against what the company holds, writing nothing. It settles
// where the bookings go, the opening from the opening-balance section, the
// file's currency and what the import replaces, for the writing
// (import.cpp) to follow.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/file_range.hpp"
#include "modules/xaf/audit_file.hpp"
#include "modules/xaf/import.hpp"
#include "modules/xaf/import_placement.hpp"
#include "modules/xaf/repeat_import.hpp"
#include "modules/xaf/used_accounts.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

// An opening booking of the file: period 0, or in a journal the file types
// Opening.
inline bool is_opening(const ParsedJournal& journal, const ParsedTransaction& booking) {
  return booking.period_number == 0 || journal.journal_type == core::JournalType::Opening;
}

inline std::uint8_t period_of(const core::Date& date, unsigned start_month) {
  return static_cast<std::uint8_t>((static_cast<unsigned>(date.month()) + 12 - start_month) % 12 + 1);
}

// Where the file's bookings go: the header's fiscal year, unless none of
// the bookings is dated in it; then each goes to the year of its date.
struct Booked {
  unsigned start_month = 1;
  bool by_dates = false;
  std::int32_t header_year = 0;

  std::int32_t fiscal_year(const ParsedTransaction& t) const {
    return by_dates ? fiscal_year_of(t.date, start_month) : header_year;
  }
  // Openings stay in period 0; a period the company's twelve do not have
  // (13 for the year's corrections, 300 of a package that numbers days) is
  // the period of the booking's date.
  std::uint8_t period(const ParsedTransaction& t) const {
    if (t.period_number == 0) return 0;
    if (!by_dates && t.period_number >= 1 && t.period_number <= 12) return static_cast<std::uint8_t>(t.period_number);
    return period_of(t.date, start_month);
  }
};

// A file in another currency than the base currency: the rate of each day
// its bookings are dated.
struct Conversion {
  std::string currency;
  std::map<core::Date, core::Decimal> rates;
};

// What the first reading settles: the file's head, where its bookings go,
// the opening from its opening-balance section, its currency, and what the
// import replaces.
struct ImportPlan {
  ParsedAuditFile file;
  Booked booked;
  std::set<std::int32_t> years;
  // The dates of the bookings that lie in the file's own period of their
  // number: the file places those by their dates.
  std::set<core::Date> days_in_their_periods;
  // Each booking's date with its period number in the file (openings aside).
  std::set<std::pair<core::Date, std::int64_t>> dated;
  std::optional<ParsedTransaction> opening;
  // The date the file gives its opening-balance section, when it gives one.
  std::optional<core::Date> opening_file_date;
  std::optional<Conversion> conversion;
  std::vector<BookingKey> keys;  // of the bookings the repeat check compares, sorted
  EarlierImports earlier;
  std::vector<core::Transaction> replaced;
  std::vector<std::int64_t> replaced_openings;  // of `replaced`, besides the earlier imports' bookings
  bool skip_openings = false;
  UsedAccounts accounts;
  std::string base_currency;
  // The currency the file's amounts are in (BaseCurrencyLines).
  std::string file_currency;
  std::map<std::string, core::Decimal> vat_rates;  // by VAT code, as the first line naming it gives it
};

// Reads and checks the whole file and what the company holds, writing
// nothing; refuses a repeat. The answer's head (company, totals, mode,
// overlap, warnings) goes into `s`.
ImportPlan plan_import(storage::Pool& pool, const core::FileRange& bytes, const std::string& company_id,
                       const std::string& mode, const ImportOptions& options, ImportSummary& s);

// The date the file gives its opening-balance section, when it lies within
// the file's own year (from the header's start to its end).
std::optional<core::Date> opening_within_file_year(const ImportPlan& plan);

}  // namespace morvinta::xaf
