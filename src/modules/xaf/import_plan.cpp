#include "modules/xaf/import_plan.hpp"

#include <algorithm>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "books/base_amounts.hpp"
#include "books/exchange_rates.hpp"
#include "books/journal_service.hpp"
#include "core/api_error.hpp"
#include "core/text.hpp"
#include "modules/xaf/import_lines.hpp"
#include "modules/xaf/opening_items.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::xaf {

namespace {

using core::ApiError;

// Opening bookings of the company's fiscal year: period 0, or booked in a
// journal whose stored type is Opening.
std::vector<core::Transaction> stored_openings(storage::Lease& conn, const std::string& company_id, std::int32_t year) {
  std::vector<core::Transaction> out;
  storage::CachedQuery q(conn,
                         "SELECT t.id, t.period_number, t.date FROM transactions t LEFT JOIN journals j ON "
                         "j.company_id = t.company_id AND j.id = t.journal_id WHERE t.company_id = ?1 AND "
                         "t.fiscal_year = ?2 AND (t.period_number = 0 OR j.journal_type = 'Opening')");
  q->bind(1, company_id);
  q->bind(2, year);
  while (q->executeStep()) {
    core::Transaction t;
    t.company_id = company_id;
    t.id = q->getColumn(0).getInt64();
    t.fiscal_year = year;
    t.period_number = static_cast<std::uint8_t>(q->getColumn(1).getInt());
    t.date = core::Date::parse(q->getColumn(2).getString());
    out.push_back(std::move(t));
  }
  return out;
}

// The rates of a file whose amounts are in another currency than the base
// currency, for every day it dates a booking: every booking of such a file
// is converted alike, whatever currency its lines state. The file is
// refused, naming both currencies, when a day has none (it is never booked
// as if in the base).
std::optional<Conversion> conversion_of(storage::Lease& lease, const std::string& company_id,
                                        const std::string& currency, const std::string& base,
                                        const std::set<core::Date>& days) {
  if (currency.empty() || currency == base) return std::nullopt;
  Conversion out;
  out.currency = currency;
  for (const auto& day : days) {
    const auto text = day.to_string();
    const auto found = books::find_pair_rate(lease, currency, base, text);
    std::optional<core::Decimal> rate;
    if (found) rate = found->reversed ? books::inverted_rate(found->rate, 8) : std::optional{found->rate};
    if (!rate) {
      const std::string shown = core::excerpt(currency);
      const std::string books = core::excerpt(base);
      throw ApiError::import_error(fmt::format(
          "The audit file's amounts are in {0} and this company's books in {1}, and no exchange rate of {0} to {1} "
          "is known on or before {2}: add the rates of {0} to {1} and import it again, or, while company '{3}' "
          "holds no bookings, give it the base currency {0} first",
          shown, books, text, core::excerpt(company_id)));
    }
    out.rates.emplace(day, *rate);
  }
  return out;
}

}  // namespace

namespace {

// What the first reading notes of the bookings besides the plan.
struct FirstReading {
  bool file_has_openings = false;
  std::vector<std::pair<BookingDigest, bool>> digests;  // with: an opening booking
  std::set<std::int32_t> date_years;
  std::set<core::Date> days;  // that need a rate of the file's currency
};

// The file read through once, each booking checked and noted, nothing
// kept of it but its digest.
FirstReading read_whole_file(const core::FileRange& bytes, ImportPlan& plan) {
  FirstReading out;
  std::set<std::pair<core::Date, std::int64_t>> dated;  // each booking's date and period number
  StatedAmounts stated;
  BaseCurrencyLines base_lines;
  plan.file = parse_audit_file(bytes, [&](const ParsedJournal& journal, ParsedTransaction&& t) {
    check_parsed_balance(t);
    base_lines.note(journal, t, plan.base_currency);
    stated.note(journal, t, plan.base_currency);
    plan.accounts.note(journal, t);
    for (const auto& line : t.lines) {
      if (line.vat_id && line.vat_percent) plan.vat_rates.emplace(*line.vat_id, line.vat_percent->normalized());
    }
    const bool an_opening = is_opening(journal, t);
    out.file_has_openings = out.file_has_openings || an_opening;
    out.digests.emplace_back(booking_digest(t), an_opening);
    out.date_years.insert(fiscal_year_of(t.date, plan.booked.start_month));
    out.days.insert(t.date);
    dated.emplace(t.date, t.period_number);
  });
  plan.dated = dated;
  // The file's currency is known once the reading ends (its header may
  // follow its bookings).
  plan.file_currency = base_lines.file_currency(plan.file.header.cur_code, plan.base_currency);
  base_lines.refuse(plan.file_currency, plan.base_currency);
  stated.warn(plan.file_currency, plan.base_currency, plan.file.warnings);
  for (const auto& [date, number] : dated) {
    const bool in_its_period = std::any_of(plan.file.periods.begin(), plan.file.periods.end(), [&](const auto& p) {
      return p.number == number && p.start_date <= date && date <= p.end_date;
    });
    if (in_its_period) plan.days_in_their_periods.insert(date);
  }
  return out;
}

// The answer's head, and the years the bookings go to: the header's, or
// the years of their dates where it holds none of them.
void settle_years(const std::string& company_id, const std::string& mode, const FirstReading& reading,
                  ImportPlan& plan, ImportSummary& s) {
  s.company_id = company_id;
  s.company_name = plan.file.company_name;
  s.total_debit = plan.file.total_debit;
  s.total_credit = plan.file.total_credit;
  s.warnings = plan.file.warnings;
  s.mode_applied = mode;
  plan.booked.header_year = plan.file.header.fiscal_year;
  plan.booked.by_dates = !reading.date_years.empty() && reading.date_years.count(plan.booked.header_year) == 0;
  plan.years = {plan.booked.header_year};
  if (plan.booked.by_dates) {
    plan.years = reading.date_years;
    s.warnings.push_back(fmt::format(
        "The header's fiscal year {} holds none of the bookings' dates: each booking is booked in the fiscal year "
        "of its date ({})",
        plan.booked.header_year, fmt::join(reading.date_years, ", ")));
  }
  s.fiscal_year = *plan.years.begin();
}

// The opening booking of the file's opening-balance section, checked.
void read_opening(const ImportOptions& options, FirstReading& reading, ImportPlan& plan, ImportSummary& s) {
  if (plan.file.opening_balance) plan.accounts.note(*plan.file.opening_balance);
  if (plan.file.opening_balance && !plan.file.opening_balance->lines.empty()) {
    OpeningReading how;
    how.with_items = !options.drop_opening_items;
    plan.opening = opening_booking(*plan.file.opening_balance, s.fiscal_year, plan.booked.start_month, how,
                                   s.warnings);
    if (plan.file.opening_balance->dated) plan.opening_file_date = plan.file.opening_balance->date;
    check_parsed_balance(*plan.opening);
    reading.file_has_openings = true;
    reading.days.insert(plan.opening->date);
    // The writing dates it on the file's own day where a company year holds
    // that day (ImportWriter::write_opening): it is converted at that day's
    // rate.
    if (const auto within = opening_within_file_year(plan)) reading.days.insert(*within);
  }
  if (plan.file.opening_balance) s.opening_balance_lines = 0;
}

// What the books hold already: the openings of the years booked, and
// earlier imports of the bookings this one would write (an opening kept
// out under "keep_existing" doubles nothing). Refuses a repeat unless the
// mode is "overwrite", which replaces them.
void compare_with_company(storage::Pool& pool, const core::FileRange& bytes, const std::string& company_id,
                          const std::string& mode, FirstReading& reading, ImportPlan& plan, ImportSummary& s) {
  std::vector<core::Transaction> existing;
  const auto& base_currency = plan.base_currency;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
    plan.accounts.refuse_unknown(lease, company_id, plan.file);
    plan.conversion = conversion_of(lease, company_id, plan.file_currency, base_currency, reading.days);
    if (reading.file_has_openings) {
      for (const auto year : plan.years) {
        for (auto& t : stored_openings(lease, company_id, year)) existing.push_back(std::move(t));
      }
    }
    s.overlap = !existing.empty();
    const bool skipping = s.overlap && mode == "keep_existing";
    auto& keys = plan.keys;
    keys.reserve(reading.digests.size());
    for (const auto& [digest, an_opening] : reading.digests) {
      if (!(skipping && an_opening)) {
        keys.push_back(booking_key(plan.file.company_ident, plan.booked.header_year, digest));
      }
    }
    reading.digests = {};
    std::sort(keys.begin(), keys.end());
    auto& earlier = plan.earlier;
    earlier = earlier_imports(lease, company_id, keys, bytes);
    if (earlier.any() && mode != "overwrite") {
      throw ApiError::import_error(fmt::format(
          "This audit file has already been imported into company '{}' (bookings {} to {}); importing it again "
          "would double every booking. Import it with opening_balance_mode=overwrite to replace those bookings.",
          core::excerpt(company_id), earlier.first_id, earlier.last_id));
    }
    plan.replaced = bookings_of(lease, company_id, earlier);
    if (s.overlap && mode == "overwrite") {
      std::set<std::int64_t> ids;
      for (const auto& t : plan.replaced) ids.insert(t.id);
      for (auto& t : existing) {
        if (ids.insert(t.id).second) {
          plan.replaced_openings.push_back(t.id);
          plan.replaced.push_back(std::move(t));
        }
      }
    }
    read.commit();
  });
}

}  // namespace

ImportPlan plan_import(storage::Pool& pool, const core::FileRange& bytes, const std::string& company_id,
                       const std::string& mode, const ImportOptions& options, ImportSummary& s) {
  ImportPlan plan;
  plan.booked.start_month = storage::fiscal_year_start_month(storage::with_storage_errors(
      [&] { return storage::get_setting(pool, company_id, "fiscal_year_start_month", "1"); }));
  plan.base_currency = storage::company_base_currency(pool, company_id);
  // First pass: read and check everything, write nothing.
  auto reading = read_whole_file(bytes, plan);
  settle_years(company_id, mode, reading, plan, s);
  read_opening(options, reading, plan, s);
  compare_with_company(pool, bytes, company_id, mode, reading, plan, s);
  plan.skip_openings = s.overlap && mode == "keep_existing";
  return plan;
}

// The date the file gives its opening-balance section, when it lies within
// the file's own year (from the header's start to its end): the day the
// file's year begins, whatever the company's years.
std::optional<core::Date> opening_within_file_year(const ImportPlan& plan) {
  if (!plan.opening_file_date) return std::nullopt;
  const auto first = core::Date::try_parse(core::trim_unicode(plan.file.header.start_date));
  const auto last = core::Date::try_parse(core::trim_unicode(plan.file.header.end_date));
  if (!first || !last || *plan.opening_file_date < *first || *last < *plan.opening_file_date) return std::nullopt;
  return plan.opening_file_date;
}

}  // namespace morvinta::xaf
