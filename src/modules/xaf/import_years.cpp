#include "modules/xaf/import_years.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "books/empty_years.hpp"
#include "core/api_error.hpp"
#include "core/text.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::xaf {

namespace {

// The file's periods in order of their days, when they form its year: one
// after the other, day after day, from the first day its header states to
// the last.
std::optional<std::vector<ParsedPeriod>> file_year(const ParsedAuditFile& file) {
  if (file.periods.empty()) return std::nullopt;
  const auto first = core::Date::try_parse(core::trim_unicode(file.header.start_date));
  const auto last = core::Date::try_parse(core::trim_unicode(file.header.end_date));
  if (!first || !last) return std::nullopt;
  std::vector<ParsedPeriod> periods = file.periods;
  std::sort(periods.begin(), periods.end(), [](const ParsedPeriod& a, const ParsedPeriod& b) {
    return a.start_date < b.start_date;
  });
  std::set<std::int32_t> numbers;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const auto& p = periods[i];
    if (p.number < 1 || p.number > 255 || !numbers.insert(p.number).second || p.end_date < p.start_date) {
      return std::nullopt;
    }
    if (i > 0 && periods[i - 1].end_date.add_days(1) != p.start_date) return std::nullopt;
  }
  if (periods.front().start_date != *first || periods.back().end_date != *last) return std::nullopt;
  return periods;
}

bool year_stored(storage::Lease& lease, const std::string& company, std::int32_t year) {
  storage::CachedQuery q(lease, "SELECT 1 FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 LIMIT 1");
  q->bind(1, company);
  q->bind(2, year);
  return q->executeStep();
}

}  // namespace

void lay_file_year(storage::Lease& lease, const std::string& company_id, const ParsedAuditFile& file,
                   unsigned start_month, Written& written) {
  const auto periods = file_year(file);
  if (!periods) return;
  const std::int32_t year = file.header.fiscal_year;
  auto touched = books::stored_years_sharing_days(lease, company_id, periods->front().start_date.to_string(),
                                                 periods->back().end_date.to_string());
  if (year_stored(lease, company_id, year)) {
    touched.insert(year);
  } else if (books::names_a_booking(lease, company_id, year)) {
    return;  // the company's bookings of the year lie in its periods as its plan lays them
  }
  for (const auto y : touched) {
    if (!books::stored_year_holds_nothing(lease, company_id, y)) return;  // it stands
  }
  for (const auto y : touched) {
    for (auto& row : books::period_rows(lease, company_id, y)) written.former_periods.push_back(std::move(row));
    books::remove_year_holding_nothing(lease, company_id, y);
  }
  for (const auto& p : *periods) {
    storage::CachedQuery q(lease,
                           "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
                           "start_date, end_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    q->bind(1, company_id);
    q->bind(2, year);
    q->bind(3, p.number);
    q->bind(4, "Periode " + std::to_string(p.number));
    q->bind(5, p.start_date.to_string());
    q->bind(6, p.end_date.to_string());
    q->exec();
    written.periods.emplace_back(year, p.number);
  }
  // The years that held nothing beside it lie again beside it; one the
  // file's year leaves no day stays unmade, as before it was made.
  touched.erase(year);
  for (const auto y : touched) {
    written.laid_years.push_back(y);
    try {
      storage::generate_fiscal_periods(lease, company_id, y, start_month);
    } catch (const core::ApiError& e) {
      if (e.kind() != core::ApiErrorKind::Validation) throw;
    }
  }
}

}  // namespace morvinta::xaf
